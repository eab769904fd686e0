// The method table against a real agent process: what the agent received,
// what came back, and each refusal's text.
#include <gtest/gtest.h>

#include "gateway_session.hpp"

namespace duvovu::testing {
namespace {

Json J(const char* text) { return Json::parse(text); }

const Json kAgentStatus = J(R"({
  "connected": true, "paused": false, "sources": [], "activity": [],
  "runtimeRequests": [{"id": "rq-1", "digest": "d-1", "scope": "file", "path": "a.txt",
                       "runtimeName": "Ledger", "company": "Acme", "runtimeId": "rt-1", "approved": true}],
  "mode": "office", "packaged": false, "startupManaged": true,
  "laterMember": {"kept": [1, "two", 3.5]}
})");

const Json kAgentScript = {
    {"results",
     {{"status", kAgentStatus},
      {"pair", {{"paired", true}}},
      {"browserProfiles", J(R"({"profiles": [{"id": "Default", "name": "Person 1"}]})")},
      {"browserDevice", J(R"({"deviceId": "dev-7", "paired": true})")},
      {"browserQueue", J(R"({"queued": 1})")},
      {"browserReceipt", J(R"({"receipt": "done", "steps": [1, 2]})")},
      {"browserProfileStart", J(R"({"started": true})")}}}};

enum class Reply { document, agent_result, refused };

struct MethodCase {
  const char* name;
  std::string method;
  Json value;
  Json received;  // requests the agent got, in order
  Reply reply;
  Json expected = nullptr;  // the agent's result, or the refusal text
  Json agent_errors = Json::object();
  std::deque<gateway::DialogAnswer> answers = {};
};

const Json kStatusRequest = J(R"({"method": "status", "value": null})");

Json requests(std::initializer_list<Json> list) { return Json(std::vector<Json>(list)); }
Json request(const char* method, Json value) { return {{"method", method}, {"value", std::move(value)}}; }

const MethodCase kCases[] = {
    {"status", "status", nullptr, requests({kStatusRequest}), Reply::document},
    {"statusIgnoresItsValue", "status", J(R"({"x": 1})"), requests({kStatusRequest}), Reply::document},
    {"pair", "pair", J(R"({"url": "https://corvanta.example", "code": "ABC-123", "name": "Desk"})"),
     requests({request("pair", J(R"({"url": "https://corvanta.example", "code": "ABC-123", "name": "Desk"})")),
               kStatusRequest}),
     Reply::document},
    {"pairRejectedByAgent", "pair", J(R"({"url": "u", "code": "c", "name": "n"})"),
     requests({request("pair", J(R"({"url": "u", "code": "c", "name": "n"})"))}), Reply::refused,
     "This connection code has expired.", J(R"({"pair": "This connection code has expired."})")},
    {"source", "source", J(R"({"id": "src-1", "action": "pause", "paused": true})"),
     requests({request("source", J(R"({"id": "src-1", "action": "pause", "paused": true})")), kStatusRequest}),
     Reply::document},
    {"refresh", "refresh", nullptr, requests({request("refresh", nullptr), kStatusRequest}), Reply::document},
    {"pause", "pause", true, requests({request("pause", true), kStatusRequest}), Reply::document},
    {"pauseWithText", "pause", "true", requests({}), Reply::refused, "Invalid sharing setting"},
    {"pauseWithoutValue", "pause", nullptr, requests({}), Reply::refused, "Invalid sharing setting"},
    {"disconnectSendsNull",
     "disconnect",
     J(R"({"everything": true})"),
     requests({request("disconnect", nullptr), kStatusRequest}),
     Reply::document,
     nullptr,
     Json::object(),
     {gateway::DialogAnswer::ok}},
    {"runtimeConsentRemoval", "runtimeConsent", J(R"({"id": "rq-1", "digest": "d-1", "approved": false})"),
     requests({kStatusRequest, request("runtimeConsent", J(R"({"id": "rq-1", "digest": "d-1", "approved": false})")),
               kStatusRequest}),
     Reply::document},
    {"chooseFolder", "chooseFolder", nullptr,
     requests({request("selectFolder", J(R"({"path": "/home/ann/Ledgers 2024"})")), kStatusRequest}), Reply::document},
    {"startupOn", "startup", true, requests({kStatusRequest}), Reply::document},
    {"startupWithNumber", "startup", 1, requests({}), Reply::refused, "Invalid startup setting"},
    {"startupWithoutValue", "startup", nullptr, requests({}), Reply::refused, "Invalid startup setting"},
    {"update", "update", J(R"("now")"), requests({kStatusRequest}), Reply::document},
    {"cadrelConfigure", "cadrelConfigure", J(R"({"config": {"tenantId": "t-1"}})"),
     requests({request("cadrelConfigure", J(R"({"config": {"tenantId": "t-1"}})")), kStatusRequest}), Reply::document},
    {"cadrelPause", "cadrelPause", true, requests({request("cadrelPause", true), kStatusRequest}), Reply::document},
    {"browserProfiles", "browserProfiles", "chrome", requests({request("browserProfiles", "chrome")}),
     Reply::agent_result, kAgentScript["results"]["browserProfiles"]},
    {"browserDevice", "browserDevice", nullptr, requests({request("browserDevice", nullptr)}), Reply::agent_result,
     kAgentScript["results"]["browserDevice"]},
    {"browserQueue", "browserQueue", J(R"({"kind": "sample", "steps": []})"),
     requests({request("browserQueue", J(R"({"kind": "sample", "steps": []})"))}), Reply::agent_result,
     kAgentScript["results"]["browserQueue"]},
    {"browserQueueRejectedByAgent", "browserQueue", J(R"({"kind": "sample"})"),
     requests({request("browserQueue", J(R"({"kind": "sample"})"))}), Reply::refused, "Pilot is busy",
     J(R"({"browserQueue": "Pilot is busy"})")},
    {"browserRevokeNullResult", "browserRevoke", nullptr, requests({request("browserRevoke", nullptr)}),
     Reply::agent_result, nullptr},
    {"browserReceipt", "browserReceipt", "req-9", requests({request("browserReceipt", "req-9")}), Reply::agent_result,
     kAgentScript["results"]["browserReceipt"]},
    {"browserProfileStartWrapsTheRequest", "browserProfileStart",
     J(R"({"browser": "edge", "mode": "pilot", "profile": "Default", "remember": true, "distribution": "stable", "job": {"id": 4}})"),
     requests({request("browserProfileStart", J(R"({
        "executable": "/opt/Corvanta Duvovu/corvanta-duvovu",
        "request": {"browser": "edge", "mode": "pilot", "profile": "Default", "remember": true,
                    "distribution": "stable", "job": {"id": 4}}})"))}),
     Reply::agent_result, kAgentScript["results"]["browserProfileStart"]},
    {"officeUpdateSettings", "officeUpdateSettings", J(R"({"paused": true})"), requests({}), Reply::refused,
     "Unknown Duvovu operation"},
    {"capitalisedStatus", "Status", nullptr, requests({}), Reply::refused, "Unknown Duvovu operation"},
    {"emptyName", "", nullptr, requests({}), Reply::refused, "Unknown Duvovu operation"},
    {"agentOnlyMethod", "selectFolder", J(R"({"path": "/etc"})"), requests({}), Reply::refused,
     "Unknown Duvovu operation"},
};

class MethodTable : public ::testing::TestWithParam<MethodCase> {};

TEST_P(MethodTable, ForwardsExactlyAndRepliesInShape) {
  const MethodCase& c = GetParam();
  GatewaySession session;
  Json script = kAgentScript;
  script["errors"] = c.agent_errors;
  session.script(script);
  session.shell.answers = c.answers;
  session.shell.folder = {gateway::FolderAnswer::Kind::local_path, "/home/ann/Ledgers 2024", {}};

  const auto reply = session.call(c.method, c.value);

  EXPECT_EQ(session.received(), c.received);
  switch (c.reply) {
    case Reply::document:
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(*reply, with_host_members(kAgentStatus, session.shell.memory_registration.enabled));
      break;
    case Reply::agent_result:
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(*reply, c.expected);
      break;
    case Reply::refused:
      ASSERT_FALSE(reply) << reply->dump();
      EXPECT_EQ(reply.error(), c.expected.get<std::string>());
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Gateway, MethodTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MethodTableHostWork, StartupIsReadBackAndUpdateRunsTheCheck) {
  GatewaySession session;
  session.script(kAgentScript);

  ASSERT_EQ(session.call("startup", true).value().at("startup"), true);
  EXPECT_TRUE(session.shell.memory_registration.enabled);
  ASSERT_EQ(session.call("startup", false).value().at("startup"), false);

  session.shell.memory_registration.refuse = true;
  EXPECT_EQ(session.call("startup", true).error(), "Cannot change the startup setting");

  ASSERT_TRUE(session.call("update"));
  EXPECT_EQ(session.shell.update_checks, 1);
}

TEST(MethodTableHostWork, BrowserProfileStartNeedsTheOwnExecutable) {
  GatewaySession session;
  session.script(kAgentScript);
  const Json start = J(R"({"browser": "chrome"})");

  session.shell.executable.reset();
  EXPECT_EQ(session.call("browserProfileStart", start).error(), "Could not locate personal Duvovu");
  // A path that is not Unicode would reach the agent as some other file name.
  session.shell.executable = non_unicode_path() / "corvanta-duvovu";
  EXPECT_EQ(session.call("browserProfileStart", start).error(), "Could not locate personal Duvovu");
  EXPECT_EQ(session.received(), Json::array());
}

TEST(UpdateGate, OnlyStatusPassesWhileAnUpdateCheckRuns) {
  GatewaySession session;
  session.script(kAgentScript);
  session.shell.answers = {gateway::DialogAnswer::ok};
  session.host.update_check().store(true);

  for (const auto& [method, value] : std::vector<std::pair<std::string, Json>>{
           {"pause", true}, {"chooseFolder", nullptr}, {"update", nullptr}, {"disconnect", nullptr},
           {"browserDevice", nullptr}, {"officeUpdateSettings", nullptr}}) {
    EXPECT_EQ(session.call(method, value).error(), "Duvovu is checking for an update. Please try again shortly.")
        << method;
  }
  EXPECT_EQ(session.received(), Json::array());
  EXPECT_TRUE(session.shell.picker_titles.empty());
  EXPECT_TRUE(session.shell.dialogs.empty());
  EXPECT_EQ(session.shell.update_checks, 0);

  ASSERT_EQ(session.call("status").value(), with_host_members(kAgentStatus));
  EXPECT_EQ(session.received(), requests({kStatusRequest}));
}

struct CallerCase {
  const char* name;
  std::string label;
  std::optional<std::string> url;
  std::optional<std::string> refusal;  // nothing: admitted
};

class CallerCheck : public ::testing::TestWithParam<CallerCase> {};

TEST_P(CallerCheck, AdmitsOnlyTheMainWindowShowingTheEmbeddedPage) {
  const CallerCase& c = GetParam();
  GatewaySession session;
  session.script(kAgentScript);
  session.shell.url = c.url;
  session.shell.answers = {gateway::DialogAnswer::ok};

  // disconnect would show a dialog and reach the agent if the caller were admitted
  const auto reply = session.call("disconnect", nullptr, {c.label, 42});

  if (c.refusal) {
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), *c.refusal);
    EXPECT_EQ(session.received(), Json::array());
    EXPECT_TRUE(session.shell.dialogs.empty());
  } else {
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(session.received(), requests({request("disconnect", nullptr), kStatusRequest}));
  }
  if (c.label != "main") {
    EXPECT_TRUE(session.shell.url_requests.empty()) << "the URL is asked only of \"main\"";
  }
}

const CallerCase kCallers[] = {
    {"otherWindow", "settings", "duvovu://localhost/index.html", "Unknown Duvovu window"},
    {"labelCaseMatters", "Main", "duvovu://localhost/index.html", "Unknown Duvovu window"},
    {"urlUnavailable", "main", std::nullopt, "Unknown Duvovu window"},
    {"assetHostOverHttps", "main", "https://duvovu.localhost/index.html",
     "Only the installed Duvovu window can perform this operation"},
    {"lookAlikeHost", "main", "http://duvovu.localhost.evil.example/index.html",
     "Only the installed Duvovu window can perform this operation"},
    {"userInfoTrick", "main", "http://duvovu.localhost@evil.example/",
     "Only the installed Duvovu window can perform this operation"},
    {"webPage", "main", "https://corvanta.example/", "Only the installed Duvovu window can perform this operation"},
    {"assetScheme", "main", "duvovu://localhost/index.html", std::nullopt},
    {"assetHostOverHttp", "main", "http://duvovu.localhost/index.html", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Gateway, CallerCheck, ::testing::ValuesIn(kCallers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace duvovu::testing
