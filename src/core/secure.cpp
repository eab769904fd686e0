#include "core/secure.hpp"

#include <sodium.h>

namespace duvovu {

void wipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
  // Writes through volatile access (SecureZeroMemory on Windows), so the
  // compiler cannot drop the zeroing as a store to memory about to be freed.
  sodium_memzero(data, size);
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
