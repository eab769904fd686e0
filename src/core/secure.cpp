#include "core/secure.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sodium.h>
#endif

namespace duvovu {

void wipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
  // Both write through volatile access, so the compiler cannot drop the
  // zeroing as a store to memory about to be freed.
#ifdef _WIN32
  SecureZeroMemory(data, size);
#else
  sodium_memzero(data, size);
#endif
}

void wipe(std::string& text) noexcept {
  // The spare capacity counts too; resize() would zero it but may reallocate,
  // so wipe through the raw buffer instead.
  wipe(text.data(), text.capacity());
}

void wipe(std::vector<char>& bytes) noexcept { wipe(bytes.data(), bytes.capacity()); }
void wipe(std::vector<std::uint8_t>& bytes) noexcept { wipe(bytes.data(), bytes.capacity()); }

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

void SecretBytes::clear() noexcept {
  wipe(bytes_);
  bytes_.clear();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    clear();
    text_ = std::move(other.text_);
  }
  return *this;
}

}  // namespace duvovu
