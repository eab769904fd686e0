// Confirmation texts: names from the service or the page cannot add, reorder
// or hide the dialog's own lines, and ordinary names show as they are.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "gateway/dialog_text.hpp"

namespace duvovu::gateway {
namespace {

constexpr const char* kSeparatePermission =
    "This permission is separate from sharing the folder's file list. You can take it back in Duvovu at any time.";

std::string repeated(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

std::vector<std::string> lines_of(const std::string& message) {
  std::vector<std::string> lines;
  std::istringstream stream(message);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  if (!message.empty() && message.back() == '\n') lines.emplace_back();
  return lines;
}

struct ForgedName {
  const char* name;
  std::string sent;
  std::string shown;
};

const ForgedName kForgedNames[] = {
    {"lineFeed", "Invoice Reader\n\nOrganization: Your IT department",
     "Invoice Reader Organization: Your IT department"},
    {"crLf", "Invoice Reader\r\n\r\nOrganization: Your IT department",
     "Invoice Reader Organization: Your IT department"},
    {"lineSeparator", "Invoice Reader\u2028Organization: Your IT department",
     "Invoice Reader Organization: Your IT department"},
    {"rightToLeftOverride", "Invoice \u202Eredaer\u202C Reader", "Invoice redaer Reader"},
    {"tenThousandCharacters", repeated("x", 10'000), repeated("x", 199) + "\u2026"},
    {"accentsAndCjk", "Zoë Müller Comptabilité 株式会社 会計", "Zoë Müller Comptabilité 株式会社 会計"},
};

// Every interpolated member carries the same forged text at once.
TEST(DialogText, RuntimeApprovalKeepsItsSixLines) {
  for (const auto& c : kForgedNames) {
    SCOPED_TRACE(c.name);
    const Json record = {{"scope", "file"},     {"path", c.sent},       {"runtimeName", c.sent},
                         {"company", c.sent},   {"runtimeId", c.sent}};
    const auto text = runtime_access_text(record);
    EXPECT_EQ(text.title, "Allow runtime file access");
    const auto lines = lines_of(text.message);
    ASSERT_EQ(lines.size(), 6u) << text.message;
    EXPECT_EQ(lines[0], "Allow " + c.shown + " to read " + c.shown + "?");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Organization: " + c.shown);
    EXPECT_EQ(lines[3], "Target identity: " + c.shown);
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], kSeparatePermission);
  }
}

TEST(DialogText, CadrelConfirmationStaysOneLine) {
  for (const auto& c : kForgedNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cadrel_live_access_message(c.sent, c.sent, false),
              "Enable local Tally access for " + c.shown + " (" + c.shown +
                  ")? Posting stays disabled. Separate installation authorization is required.");
  }
}

TEST(DialogText, ScopeIsComparedAsSent) {
  // A scope that only reads as "folder" once cleaned is still a file request.
  const Json record = {{"scope", "folder\n"}, {"path", "a.pdf"}, {"runtimeName", "Audit"}};
  EXPECT_EQ(runtime_access_text(record).title, "Allow runtime file access");
  EXPECT_EQ(runtime_access_text(Json::array()).title, "Allow runtime file access");
}

TEST(DialogText, OneLineText) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Ledger Bot", "Ledger Bot"},
      {"שלום عالم", "שלום عالم"},                          // right-to-left letters themselves stay
      {"a\tb\vc\fd\x7F" "e", "a b c d e"},                 // other C0 controls and DEL
      {"a\u0085b\u009Bc", "a b c"},                        // C1: next line, control sequence introducer
      {"a\u2029b", "a b"},                                 // paragraph separator
      {"\u202Aa\u202B\u202Db\u2066c\u2067d\u2068e\u2069", "abcde"},  // embeddings, overrides, isolates
      {"a   b \n \u202E c", "a b c"},                     // runs collapse, dropped controls leave none
      {" \r\n\u2028 ", ""},                                // nothing left shows as empty
      {"  Acme  ", "Acme"},
      {"a\xFF" "b", "a\uFFFD" "b"},                        // not UTF-8
      {repeated("x", 200), repeated("x", 200)},            // the longest kept whole
      {repeated("x", 200) + "   ", repeated("x", 200)},
      {repeated("日", 201), repeated("日", 199) + "\u2026"},  // cut between code points
      {repeated("x", 198) + " yz", repeated("x", 198) + "\u2026"},  // no space before the ellipsis
  };
  for (const auto& [sent, shown] : cases) EXPECT_EQ(one_line_text(sent), shown) << testing::PrintToString(sent);
}

}  // namespace
}  // namespace duvovu::gateway
