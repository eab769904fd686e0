// The digests of random artifacts agree with the standard tools, on the short
// path and on the two-thread path large artifacts take (Linux: sha512sum, b2sum).
#include "update/verify/artifact_digest.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace duvovu {
namespace {

std::string tool_digest(const std::string& tool, const std::filesystem::path& file) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((tool + " '" + file.string() + "'").c_str(), "r"), ::pclose);
  char text[129] = {};
  if (!pipe || std::fread(text, 1, 128, pipe.get()) != 128) return {};
  return text;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.pop_back();
  return text;
}

TEST(ArtifactDigest, MatchesSha512sumAndB2sum) {
  auto file = std::filesystem::temp_directory_path() / ("duvovu-digest-" + std::to_string(::getpid()));
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{3} << 20}) {
    std::vector<std::uint8_t> bytes(size);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!bytes.empty()) {
      randombytes_buf(bytes.data(), bytes.size());
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    out.close();
    auto digests = digest_artifact(bytes);
    EXPECT_EQ(hex(digests.sha512), tool_digest("sha512sum", file)) << size;
    EXPECT_EQ(hex(digests.blake2b), tool_digest("b2sum", file)) << size;
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace duvovu
