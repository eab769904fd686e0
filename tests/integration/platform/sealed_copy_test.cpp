// Sealed memory copies: exactly the bytes asked for, and no change once made,
// since what the update starts and the module the host loads are checked in
// them first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "platform/linux/sealed_copy_linux.hpp"
#include "test_system.hpp"

namespace duvovu::testing {
namespace {

using namespace std::string_literals;
using platform::SealedUse;

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  off_t offset = 0;
  for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, offset)) > 0; offset += n) text.append(buffer, n);
  return text;
}

// A file that holds more than is copied from it.
struct SourceFile {
  std::filesystem::path path = temp_root() / ("duvovu-sealed-source-" + std::to_string(::getpid()));
  explicit SourceFile(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  ~SourceFile() { std::filesystem::remove(path); }
};

// What each copy must be: the text, and nothing can change it.
void expect_sealed_copy(int fd, const std::string& text) {
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_all(fd), text);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::fcntl(fd, F_GET_SEALS), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  EXPECT_LT(::pwrite(fd, "X", 1, 0), 0) << "written over";
  EXPECT_LT(::pwrite(fd, "X", 1, static_cast<off_t>(text.size())), 0) << "grown";
  EXPECT_NE(::ftruncate(fd, 1), 0) << "shrunk";
  EXPECT_EQ(read_all(fd), text);
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(SealedCopy, HoldsExactlyWhatWasCopiedAndRefusesEveryChange) {
  const std::string text = "MZ installer\0bytes"s;
  SourceFile source(text + " and what follows it");
  Descriptor source_fd{::open(source.path.c_str(), O_RDONLY | O_CLOEXEC)};
  ASSERT_GE(source_fd.fd, 0);
  {
    SCOPED_TRACE("from bytes");
    Descriptor held{platform::sealed_copy("installer", bytes_of(text))};
    expect_sealed_copy(held.fd, text);
  }
  {
    SCOPED_TRACE("from a file's first bytes");
    Descriptor held{platform::sealed_copy("installer", source_fd.fd, text.size())};
    expect_sealed_copy(held.fd, text);
  }
}

TEST(SealedCopy, CopyForCodeIsSealedAndCanBeMappedToRun) {
  const std::string text(4096, '\xC3');
  Descriptor held{platform::sealed_copy("module", bytes_of(text), SealedUse::code)};
  if (held.fd < 0) GTEST_SKIP() << "this system runs no code from memory files";
  expect_sealed_copy(held.fd, text);
  void* mapped = ::mmap(nullptr, text.size(), PROT_READ | PROT_EXEC, MAP_PRIVATE, held.fd, 0);
  EXPECT_NE(mapped, MAP_FAILED);
  if (mapped != MAP_FAILED) ::munmap(mapped, text.size());
}

}  // namespace
}  // namespace duvovu::testing
