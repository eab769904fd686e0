// What the shell gives the page: its files under the embedded-asset scheme,
// and the messages of its IPC channel.
#include <gtest/gtest.h>

#include "embedded_assets.hpp"
#include "shell/embedded_page.hpp"
#include "shell/page_ipc.hpp"

namespace duvovu::shell {
namespace {

TEST(PageFiles, TheNineFilesAreServedAndNothingElse) {
  for (auto key : ui::asset_keys()) {
    SCOPED_TRACE(std::string(key));
    auto response = serve_page_file(key);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.mime, ui::find_asset(key)->mime);
    EXPECT_EQ(response.body.size(), ui::find_asset(key)->size);
  }
  EXPECT_EQ(ui::asset_keys().size(), 9u);
  EXPECT_TRUE(serve_page_file("/index.html").body.starts_with("<!doctype html>"));

  // No fallback to the index page, no case folding, nothing outside the list.
  for (auto path : {"/", "", "index.html", "/INDEX.HTML", "/missing.js", "/../index.html", "/index.html/"}) {
    SCOPED_TRACE(path);
    auto response = serve_page_file(path);
    EXPECT_EQ(response.status, 404);
    EXPECT_TRUE(response.body.empty());
  }
}

TEST(PageMessages, BridgeCallsAreReadAndEverythingElseRefused) {
  struct Case {
    const char* message;
    bool answered;           // has a usable id
    const char* method;      // nullptr: refused
    const char* refusal;     // for refused calls
    const char* value = "null";
  };
  const Case cases[] = {
      {R"({"id":7,"cmd":"bridge_call","args":{"method":"pause","value":true}})", true, "pause", nullptr, "true"},
      {R"({"id":8,"cmd":"bridge_call","args":{"method":"status"}})", true, "status", nullptr},
      {R"({"id":9,"cmd":"bridge_call","args":{"method":"pair","value":{"code":"1"}}})", true, "pair", nullptr,
       R"({"code":"1"})"},
      {R"({"id":1,"cmd":"plugin:shell|open","args":{}})", true, nullptr, "Unknown Duvovu command"},
      {R"({"id":1,"args":{"method":"status"}})", true, nullptr, "Unknown Duvovu command"},
      {R"({"id":1,"cmd":"bridge_call","args":"status"})", true, nullptr, "Invalid Duvovu request"},
      {R"({"id":1,"cmd":"bridge_call"})", true, nullptr, "Invalid Duvovu request"},
      {R"({"id":1,"cmd":"bridge_call","args":{"method":5}})", true, nullptr, "Invalid Duvovu request"},
      {R"({"cmd":"bridge_call","args":{"method":"status"}})", false, nullptr, nullptr},
      {R"({"id":-1,"cmd":"bridge_call","args":{"method":"status"}})", false, nullptr, nullptr},
      {R"({"id":1.5,"cmd":"bridge_call","args":{"method":"status"}})", false, nullptr, nullptr},
      {R"({"id":"1","cmd":"bridge_call","args":{"method":"status"}})", false, nullptr, nullptr},
      {R"([1,"bridge_call"])", false, nullptr, nullptr},
      {R"(not json)", false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto request = parse_ipc_message(c.message);
    ASSERT_EQ(request.has_value(), c.answered);
    if (!request) continue;
    if (c.method == nullptr) {
      ASSERT_FALSE(request->call.has_value());
      EXPECT_EQ(request->call.error(), c.refusal);
      continue;
    }
    ASSERT_TRUE(request->call.has_value());
    EXPECT_EQ(request->call->method, c.method);
    EXPECT_EQ(request->call->value, Json::parse(c.value));
  }
}

TEST(PageMessages, RepliesSettleThePromiseWithSafeScriptLiterals) {
  EXPECT_EQ(settle_script(7, Json::object({{"b", 1}, {"a", "x"}})),
            R"(window.__DUVOVU_IPC_SETTLE__(7,true,{"a":"x","b":1});)");
  EXPECT_EQ(settle_script(8, fail("Unknown Duvovu operation")),
            R"(window.__DUVOVU_IPC_SETTLE__(8,false,"Unknown Duvovu operation");)");
  // Line separators, quotes and non-ASCII text cannot break out of the literal;
  // bytes that are not UTF-8 cannot fail the reply.
  EXPECT_EQ(settle_script(9, Json("a\u2028b\"</script>é")),
            R"(window.__DUVOVU_IPC_SETTLE__(9,true,"a\u2028b\"</script>\u00e9");)");
  EXPECT_EQ(settle_script(10, Json(std::string("x\xff"))), R"(window.__DUVOVU_IPC_SETTLE__(10,true,"x\ufffd");)");
}

}  // namespace
}  // namespace duvovu::shell
