#pragma once
// A byte buffer for one agent pipe line that never leaves an unwiped copy
// behind: growing it copies into a new block and wipes the old one. It can be
// reused: clear() wipes the line and keeps the block at its size.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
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

  // Room for at least `count` more bytes past the line, to be filled in
  // place (spare()) and then taken into the line with grow_into_spare(). The
  // block doubles, but grows past `most` bytes only as far as needed.
  void reserve_spare(std::size_t count, std::size_t most) {
    if (capacity_ - size_ < count) reserve(std::max(std::min(capacity_ * 2, most), size_ + count));
  }
  char* spare() { return data_.get() + size_; }
  std::size_t spare_size() const { return capacity_ - size_; }
  void grow_into_spare(std::size_t count) { size_ += count; }
  // Wipes the first `count` bytes and moves what follows them to the front;
  // nothing of either stays behind past the new end.
  void erase_front(std::size_t count) {
    const std::size_t rest = size_ - count;
    wipe(data_.get(), count);
    if (rest != 0) {
      std::memmove(data_.get(), data_.get() + count, rest);
      wipe(data_.get() + rest, count);
    }
    size_ = rest;
  }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  const char* data() const { return data_.get(); }
  std::string_view view() const { return {data_.get(), size_}; }

  // Wipes the line and keeps the block for the next one.
  void clear() {
    if (data_) wipe(data_.get(), size_);
    size_ = 0;
  }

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
  // Blocks start on a page: the kernel copies a pipe's pages into the line,
  // and on some processors that copy runs at half speed when the line sits a
  // few bytes past a page start, where a large block from malloc lands.
  static constexpr std::align_val_t kBlockAlignment{4096};
  struct AlignedDelete {
    void operator()(char* block) const { ::operator delete[](block, kBlockAlignment); }
  };

  void reserve(std::size_t capacity) {
    // Not zero-filled: only bytes written into it are ever read.
    std::unique_ptr<char[], AlignedDelete> grown(new (kBlockAlignment) char[capacity]);
    if (data_) {
      std::memcpy(grown.get(), data_.get(), size_);
      wipe(data_.get(), capacity_);
    }
    data_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<char[], AlignedDelete> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace duvovu
