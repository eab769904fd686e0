#include "shell/windows/shell_services_windows.hpp"

#include <asio/use_awaitable.hpp>

#include "platform/process.hpp"
#include "shell/ui_thread.hpp"
#include "shell/windows/dialogs_windows.hpp"

namespace duvovu::shell::windows {
namespace {

// One page call's view of the services: the URL the call came with, and
// everything else from the shell's own services.
class CallServices final : public ShellServices {
 public:
  CallServices(ShellServices& shell, std::optional<std::string> page_url)
      : shell_(shell), page_url_(std::move(page_url)) {}

  asio::awaitable<std::optional<std::string>> page_url(const Caller&) override { co_return page_url_; }
  bool has_main_window() override { return shell_.has_main_window(); }
  asio::awaitable<DialogAnswer> confirm(ConfirmRequest request) override {
    co_return co_await shell_.confirm(std::move(request));
  }
  asio::awaitable<FolderAnswer> pick_folder(std::string title) override {
    co_return co_await shell_.pick_folder(std::move(title));
  }
  asio::awaitable<void> check_for_update() override { co_await shell_.check_for_update(); }
  std::optional<std::filesystem::path> own_executable() override { return shell_.own_executable(); }
  platform::StartupRegistration& startup_registration() override { return shell_.startup_registration(); }

 private:
  ShellServices& shell_;
  std::optional<std::string> page_url_;
};

// The window a caller handle names, if it still exists.
HWND window_for(std::uintptr_t handle) {
  auto window = reinterpret_cast<HWND>(handle);
  return window != nullptr && ::IsWindow(window) ? window : nullptr;
}

}  // namespace

WindowsShellServices::WindowsShellServices(Hooks hooks)
    : hooks_(std::move(hooks)),
      registration_(platform::make_startup_registration(platform::own_executable().value_or(std::filesystem::path()))) {}

WindowsShellServices::~WindowsShellServices() = default;

asio::awaitable<std::optional<std::string>> WindowsShellServices::page_url(const Caller&) { co_return std::nullopt; }

bool WindowsShellServices::has_main_window() { return main_window_.load() != nullptr; }

asio::awaitable<DialogAnswer> WindowsShellServices::confirm(ConfirmRequest request) {
  auto ask = [this, request = std::move(request)]() -> DialogAnswer {
    if (hooks_.quitting && hooks_.quitting()) return DialogAnswer::stopped;
    HWND parent = request.parent == DialogParent::main_window ? main_window_.load() : window_for(request.caller.window);
    ++open_dialogs_;
    const DialogAnswer answer = show_confirmation(parent, request.title, request.message);
    --open_dialogs_;
    return answer;
  };
  co_return co_await async_run(ui_thread, std::move(ask), asio::use_awaitable);
}

asio::awaitable<FolderAnswer> WindowsShellServices::pick_folder(std::string title) {
  auto pick = [this, title = std::move(title)]() -> FolderAnswer {
    if (hooks_.quitting && hooks_.quitting()) return {};
    ++open_dialogs_;
    FolderAnswer answer = windows::pick_folder(main_window_.load(), title);
    --open_dialogs_;
    return answer;
  };
  co_return co_await async_run(ui_thread, std::move(pick), asio::use_awaitable);
}

asio::awaitable<void> WindowsShellServices::check_for_update() {
  if (hooks_.check_for_update) co_await hooks_.check_for_update();
}

std::optional<std::filesystem::path> WindowsShellServices::own_executable() { return platform::own_executable(); }

platform::StartupRegistration& WindowsShellServices::startup_registration() { return *registration_; }

bool WindowsShellServices::close_dialogs() {
  if (open_dialogs_ == 0) return true;
  end_open_dialogs();
  return false;
}

std::shared_ptr<ShellServices> WindowsShellServices::services_for_call(std::optional<std::string> page_url) {
  return std::make_shared<CallServices>(*this, std::move(page_url));
}

}  // namespace duvovu::shell::windows
