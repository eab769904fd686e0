// The trusted-publisher decision and the tool's command line, as the host
// writes it and the tool reads it back.
#include <gtest/gtest.h>

#include "update/publisher/publisher_identity.hpp"

namespace duvovu {
namespace {

const std::string kPin = "4f0c6e1e0b5d9a6c3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d";
const TrustedPublisher kTrusted{"Quenrich", "Corvanta Duvovu", ""};
const TrustedPublisher kPinned{"Quenrich", "Corvanta Duvovu", kPin};

SignerIdentity signer(std::vector<std::string> o, std::vector<std::string> cn, std::string fingerprint = kPin) {
  return {std::move(o), std::move(cn), std::move(fingerprint)};
}

TEST(PublisherIdentity, OnlyTheSameSubjectAndAnyPinnedFingerprintPass) {
  struct Row {
    const char* name;
    SignerIdentity signer;
    TrustedPublisher trusted;
    bool passes;
  };
  std::string upper_pin = kPin;
  for (char& c : upper_pin) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Row rows[] = {
      {"same subject", signer({"Quenrich"}, {"Corvanta Duvovu"}), kTrusted, true},
      {"renewed: another fingerprint, no pin", signer({"Quenrich"}, {"Corvanta Duvovu"}, std::string(64, '0')),
       kTrusted, true},
      {"pinned and equal", signer({"Quenrich"}, {"Corvanta Duvovu"}), kPinned, true},
      {"pin in upper case", signer({"Quenrich"}, {"Corvanta Duvovu"}), {"Quenrich", "Corvanta Duvovu", upper_pin}, true},
      {"pinned, renewed", signer({"Quenrich"}, {"Corvanta Duvovu"}, std::string(64, '0')), kPinned, false},
      {"organization differs", signer({"Quenrich Labs"}, {"Corvanta Duvovu"}), kTrusted, false},
      {"common name differs in case", signer({"Quenrich"}, {"corvanta duvovu"}), kTrusted, false},
      {"trailing space", signer({"Quenrich "}, {"Corvanta Duvovu"}), kTrusted, false},
      {"no organization", signer({}, {"Corvanta Duvovu"}), kTrusted, false},
      {"no common name", signer({"Quenrich"}, {}), kTrusted, false},
      {"a second organization", signer({"Quenrich", "Other"}, {"Corvanta Duvovu"}), kTrusted, false},
      {"a second common name", signer({"Quenrich"}, {"Corvanta Duvovu", "Corvanta Duvovu"}), kTrusted, false},
      {"O and CN swapped", signer({"Corvanta Duvovu"}, {"Quenrich"}), kTrusted, false},
      {"empty trusted subject", signer({""}, {""}), {"", "", ""}, false},
      {"pin that is no fingerprint", signer({"Quenrich"}, {"Corvanta Duvovu"}, "zz"), {"Quenrich", "Corvanta Duvovu", "zz"},
       false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_trusted_signer(row.signer, row.trusted), row.passes) << row.name;
}

TEST(PublisherIdentity, TheToolReadsBackWhatTheHostWrites) {
  const PublisherToolRequest request{
      {"Quenrich, Inc. \"QA\"", "Corvanta Duvovu -- --fingerprint", kPin}, "C:\\Temp\\--handle x\\setup.exe", "724", ""};
  const auto arguments = publisher_tool_arguments(request);
  const auto read = parse_publisher_tool_arguments(arguments);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->publisher.organization, request.publisher.organization);
  EXPECT_EQ(read->publisher.common_name, request.publisher.common_name);
  EXPECT_EQ(read->publisher.fingerprint, kPin);
  EXPECT_EQ(read->file, request.file);
  EXPECT_EQ(read->handle, "724");
  EXPECT_EQ(read->trust_anchors, "");
}

TEST(PublisherIdentity, CommandLinesTheHostNeverWritesAreRefused) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"--organization", "Q", "--common-name", "C"},                              // no file
      {"--organization", "Q", "--", "setup.exe"},                                  // no common name
      {"--organization", "Q", "--common-name", "C", "--", "a.exe", "b.exe"},       // two files
      {"--organization", "Q", "--common-name", "C", "--pin", "x", "--", "a.exe"},  // unknown option
      {"--organization", "Q", "--organization", "R", "--common-name", "C", "--", "a.exe"},
      {"--organization", "Q", "--common-name", "C", "--fingerprint", "abc", "--", "a.exe"},
      {"--organization", "", "--common-name", "C", "--", "a.exe"},
      {"--organization", "Q", "--common-name", "C", "--", ""},
  };
  for (const auto& line : lines) EXPECT_FALSE(parse_publisher_tool_arguments(line)) << ::testing::PrintToString(line);
}

}  // namespace
}  // namespace duvovu
