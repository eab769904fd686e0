#pragma once
// Wiping of sensitive bytes (the storage key, its text, agent pipe lines)
// before their memory is released.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace duvovu {

void wipe(void* data, std::size_t size) noexcept;

// Zeroes the used length and then the whole capacity, so bytes left behind by
// earlier, longer contents are gone too.
void wipe(std::string& text) noexcept;
void wipe(std::vector<char>& bytes) noexcept;
void wipe(std::vector<std::uint8_t>& bytes) noexcept;

// A byte buffer that wipes itself whenever its contents are dropped.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size, 0) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes() { clear(); }

  void clear() noexcept;
  std::span<std::uint8_t> span() noexcept { return bytes_; }
  std::span<const std::uint8_t> span() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A text that wipes itself when dropped (the storage key's base64 form).
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {}
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText() { clear(); }

  void clear() noexcept { wipe(text_); text_.clear(); }
  const std::string& str() const noexcept { return text_; }

 private:
  std::string text_;
};

}  // namespace duvovu
