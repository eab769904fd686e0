// The digests of an artifact, on every system: fixed inputs against their
// known SHA-512 and BLAKE2b, on the short path and on the two-thread path
// large artifacts take, whichever SHA-512 the system provides.
#include "update/verify/artifact_digest.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

namespace duvovu {
namespace {

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.pop_back();
  return text;
}

TEST(ArtifactDigest, KnownDigestsOnBothPaths) {
  struct Case {
    std::size_t size;  // bytes i % 251
    const char* sha512;
    const char* blake2b;
  } cases[] = {
      {0,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
       "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"},
      {1000,
       "5096498d96f50f9a137c4db5b8b0cd38383ad55350fb5a98805fedc31fa1262f1f0cf4d6f12d7ecd8dedd933a4c9126344fe22e937a8ad35fdeae1e876ae698b",
       "c11e1c0340bd7e5a1b275f1230c962fad215ecb1391486e74e31b960a2f2996381a5fad092da06841d5f26e38f6ecfeaf441acbcd1c2de61aef121e7927175f5"},
      {std::size_t{3} << 20,
       "49261ed59d297c0bb0a749f484f8846bf3c11dbb0e33a90670f9d3ac0e60c49167ecafb2ce7116f50175d499ae6ecd7c7fdbfb9358a3814dca47f7eeba770cd8",
       "ec800925cf348ce3c36aca6e1b13f1152dc53b27a96c9e94f141b2d2ad604604ca52e60eee892a9c5217abedcfb5b61f13c68a8a96a9cf5a08097ebde7466ed0"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(c.size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    auto digests = digest_artifact(bytes);
    EXPECT_EQ(hex(digests.sha512), c.sha512) << c.size;
    EXPECT_EQ(hex(digests.blake2b), c.blake2b) << c.size;
  }
}

TEST(ArtifactDigest, PolicyTextIsPaddedStandardBase64) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(sha512_text(digest_artifact(abc)),
            "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==");
}

}  // namespace
}  // namespace duvovu
