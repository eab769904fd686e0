#pragma once
// A byte buffer for one agent pipe line that never leaves an unwiped copy
// behind: growing it copies into a new block and wipes the old one.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/secure.hpp"

namespace duvovu {

class SecureLine {
 public:
  explicit SecureLine(std::size_t initial_capacity) { reserve(initial_capacity); }
  SecureLine(const SecureLine&) = delete;
  SecureLine& operator=(const SecureLine&) = delete;
  ~SecureLine() { release(); }

  void append(const char* bytes, std::size_t count) {
    if (size_ + count > capacity_) reserve(std::max(capacity_ * 2, size_ + count));
    std::memcpy(data_.get() + size_, bytes, count);
    size_ += count;
  }
  void push_back(char byte) { append(&byte, 1); }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  const char* data() const { return data_.get(); }
  std::string_view view() const { return {data_.get(), size_}; }
  bool ends_with_line_feed() const { return size_ != 0 && data_[size_ - 1] == '\n'; }

  // Wipes the used part, then the whole block, and frees it.
  void release() {
    if (data_) {
      wipe(data_.get(), size_);
      wipe(data_.get(), capacity_);
    }
    data_.reset();
    size_ = capacity_ = 0;
  }

 private:
  void reserve(std::size_t capacity) {
    auto grown = std::make_unique<char[]>(capacity);
    if (data_) {
      std::memcpy(grown.get(), data_.get(), size_);
      wipe(data_.get(), capacity_);
    }
    data_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace duvovu
