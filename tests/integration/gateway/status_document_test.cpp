// The status document: the agent's answer under the host's six members, and
// the unavailable document when the agent cannot be asked.
#include "gateway/status_document.hpp"

#include <gtest/gtest.h>

#include "gateway_session.hpp"

namespace duvovu::testing {
namespace {

const Json kStatusRequest = {{"method", "status"}, {"value", nullptr}};

struct AgentAnswerCase {
  const char* name;
  Json script;
  Json document;  // before the host members
};

class StatusDocument : public ::testing::TestWithParam<AgentAnswerCase> {};

TEST_P(StatusDocument, HostMembersOverTheAgentsAnswer) {
  const auto& c = GetParam();
  GatewaySession session;
  session.script(c.script);
  EXPECT_EQ(session.call("status").value(), with_host_members(c.document));
  EXPECT_EQ(session.received(), Json::array({kStatusRequest}));
}

INSTANTIATE_TEST_SUITE_P(
    Gateway, StatusDocument,
    ::testing::Values(
        AgentAnswerCase{"hostMembersWin",
                        Json::parse(R"({"results": {"status": {"connected": false, "sources": [], "activity": [],
                          "mode": "office", "version": "9.9.9", "packaged": false, "startup": true,
                          "startupManaged": true, "updates": "agent text", "unknown": {"a": [null]}}}})"),
                        Json::parse(R"({"connected": false, "sources": [], "activity": [],
                                        "unknown": {"a": [null]}})")},
        AgentAnswerCase{"nullAnswer", Json::object(), Json::object()},
        AgentAnswerCase{"agentError", {{"errors", {{"status", "Storage is locked"}}}},
                        {{"error", "Storage is locked"}}},
        AgentAnswerCase{"arrayAnswer", {{"results", {{"status", {1, 2}}}}}, {{"error", "Invalid agent response"}}},
        AgentAnswerCase{"textAnswer", {{"results", {{"status", "fine"}}}}, {{"error", "Invalid agent response"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusDocumentHost, BeforeTheAgentStarted) {
  GatewaySession session(/*launch=*/false);
  EXPECT_EQ(session.call("status").value(),
            with_host_members({{"error", "Duvovu is starting. If it does not connect, restart the app."}}));
}

TEST(StatusDocumentHost, FailureTextReplacesTheAgent) {
  GatewaySession session;
  *lock_now(session.host.agent_failure()) = "Cannot start the bundled Duvovu agent";
  for (int poll = 0; poll < 2; ++poll) {
    EXPECT_EQ(session.call("status").value(), with_host_members({{"error", "Cannot start the bundled Duvovu agent"}}));
  }
  EXPECT_EQ(session.received(), Json::array()) << "the agent is not asked";
}

TEST(StatusDocumentHost, StartupAndUpdateMessageAreReadEachTime) {
  GatewaySession session;
  session.shell.memory_registration.enabled = true;
  *lock_now(session.host.update_message()) = "Checking for updates…";
  EXPECT_EQ(session.call("status").value(), with_host_members(Json::object(), true, "Checking for updates…"));

  session.shell.memory_registration.readable = false;
  EXPECT_EQ(session.call("status").value().at("startup"), false);
}

TEST(StatusDocumentHost, WaitsForTheFailureTextLock) {
  GatewaySession session;
  // While someone holds the failure text, no document reaches the agent.
  auto held = run(session.pool, session.host.agent_failure().lock());
  gateway::ShellServices services = session.shell.services();
  auto pending = asio::co_spawn(session.pool, gateway::status_document(session.host, services), asio::use_future);
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(session.received(), Json::array());
  held.release();
  EXPECT_EQ(pending.get(), with_host_members(Json::object()));
  EXPECT_EQ(session.received(), Json::array({kStatusRequest}));
}

// The page asks as soon as it loads, often before the agent is ready; the
// status waits for the start and reports how it ended.
TEST(StatusDocumentHost, AStatusDuringTheStartWaitsForItsOutcome) {
  for (const bool started : {true, false}) {
    SCOPED_TRACE(started ? "the agent started" : "the start failed");
    GatewaySession session(/*launch=*/false);
    auto start_under_way = session.host.agent_start().try_lock();
    ASSERT_TRUE(start_under_way.owns());
    gateway::ShellServices services = session.shell.services();
    auto pending = asio::co_spawn(session.pool, gateway::status_document(session.host, services), asio::use_future);
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    if (started) {
      *lock_now(session.host.agent_connection()) = SharedAgent::instance().lend();
    } else {
      *lock_now(session.host.agent_failure()) = "Cannot start the bundled Duvovu agent";
    }
    start_under_way.release();
    EXPECT_EQ(pending.get(), with_host_members(started ? Json::object()
                                                       : Json{{"error", "Cannot start the bundled Duvovu agent"}}));
  }
}

}  // namespace
}  // namespace duvovu::testing
