#include "update/verify/semver.hpp"

#include <gtest/gtest.h>

namespace duvovu {
namespace {

TEST(SemanticVersion, AcceptsOnlyTheStrictForm) {
  for (const char* valid : {"0.2.0", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x-y.7",
                            "1.0.0+build.5", "1.0.0-rc.1+sha.5114f85", "99999999999999999999999.0.0"})
    EXPECT_TRUE(SemanticVersion::parse(valid)) << valid;
  for (const char* invalid : {"", "v0.3.0", "0.3.0 ", " 0.3.0", "0.3", "0.3.0.1", "01.2.3", "1.02.3", "1.2.03",
                              "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3-a_b", "1.2.-3", "a.b.c"})
    EXPECT_FALSE(SemanticVersion::parse(invalid)) << '"' << invalid << '"';
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each version ranks strictly above the one before it.
  const char* ascending[] = {"0.2.0",       "0.2.1",         "0.3.0-alpha",  "0.3.0-alpha.1",
                             "0.3.0-alpha.beta", "0.3.0-beta", "0.3.0-beta.2", "0.3.0-beta.11",
                             "0.3.0-rc.1",  "0.3.0",         "0.10.0",       "2.0.0",
                             "10.0.0",      "99999999999999999999999.0.0"};
  for (std::size_t i = 1; i < std::size(ascending); ++i) {
    auto lower = *SemanticVersion::parse(ascending[i - 1]);
    auto higher = *SemanticVersion::parse(ascending[i]);
    EXPECT_LT(lower, higher) << ascending[i - 1] << " < " << ascending[i];
    EXPECT_GT(higher, lower) << ascending[i] << " > " << ascending[i - 1];
  }
  EXPECT_EQ(*SemanticVersion::parse("1.0.0+build.1") <=> *SemanticVersion::parse("1.0.0+build.2"),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace duvovu
