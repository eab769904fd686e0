#pragma once
// Small COM pieces the WebView2 code shares: an owning interface pointer,
// strings the runtime allocates for us, and event handlers made from lambdas.
#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace duvovu::shell::windows {

// Owns one reference to an interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.pointer_, nullptr));
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes a new reference to `pointer`.
  static ComPtr share(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    ComPtr owner;
    owner.pointer_ = pointer;
    return owner;
  }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For an out-parameter: releases what is held first.
  T** put() {
    reset();
    return &pointer_;
  }
  void reset(T* pointer = nullptr) {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = pointer;
  }

 private:
  T* pointer_ = nullptr;
};

// A string the runtime allocated with CoTaskMemAlloc, freed on the way out.
// Nothing when the pointer is null or the text is not valid UTF-16.
std::optional<std::string> take_text(wchar_t* text);

// A COM object implementing one handler interface `Interface` (whose only own
// method is Invoke(Args...)) by calling `invoke`. Starts with one reference,
// held by the caller.
template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> invoke) : iid_(iid), invoke_(std::move(invoke)) {}

  HRESULT __stdcall QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return ++references_; }
  ULONG __stdcall Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT __stdcall Invoke(Args... args) override { return invoke_(args...); }

 private:
  ~Handler() = default;

  IID iid_;
  std::function<HRESULT(Args...)> invoke_;
  std::atomic<ULONG> references_{1};
};

template <class Interface, class... Args, class Invoke>
ComPtr<Interface> make_handler(const IID& iid, Invoke invoke) {
  ComPtr<Interface> handler;
  *handler.put() = new Handler<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::move(invoke)));
  return handler;
}

}  // namespace duvovu::shell::windows
