// Local confirmations: dialog texts byte for byte, the three answers, and
// what reaches the agent in each case.
#include <gtest/gtest.h>

#include "gateway_session.hpp"

namespace duvovu::testing {
namespace {

// Throws on malformed text. For the constants at namespace scope that ends the program before the
// first test runs.
Json J(const char* text) { return Json::parse(text); }

// The status request as session.received() reports it, with an explicit null value. It appears
// both where the gateway looks up a runtime request and where it fetches the document it returns.
const Json kStatusRequest = J(R"({"method": "status", "value": null})");
// Two name and value pairs in braces make a JSON object, in the same shape as kStatusRequest. The
// comparisons are therefore on method and value alone.
Json request(const char* method, Json value) { return {{"method", method}, {"value", std::move(value)}}; }

// A plain pointer, so the text in front of it must be a std::string for + to join the two.
const char* const kSeparatePermission =
    "This permission is separate from sharing the folder's file list. You can take it back in Duvovu at any time.";

// The agent's current runtime access requests.
const Json kRuntimeStatus = J(R"({
  "connected": true, "sources": [], "activity": [],
  "runtimeRequests": [
    "not a request",
    {"id": 5, "digest": "d-num"},
    {"id": "rq-folder", "digest": "d-1", "scope": "folder", "path": "ignored", "runtimeName": "Ledger Bot",
     "company": "Acme Books", "runtimeId": "rt-ledger"},
    {"id": "rq-file", "digest": "d-2", "scope": "Folder", "path": "2024/march.pdf", "runtimeName": "Audit",
     "company": "Northwind", "runtimeId": "rt-audit"},
    {"id": "rq-bare", "digest": "d-3", "runtimeName": 7}
  ]
})");

// The scripted agent answers status with kRuntimeStatus, so a call that succeeds or is cancelled
// returns document(): that status with the host's own members added. session.received() gives what
// arrived since it was last asked, so each check covers just the calls made after the previous
// one.
class Confirmations : public ::testing::Test {
 protected:
  GatewaySession session;
  void SetUp() override { session.script({{"results", {{"status", kRuntimeStatus}}}}); }
  Json document() const { return with_host_members(kRuntimeStatus); }
};

// id and digest pick one record of kRuntimeStatus; title and message are what the dialog must show
// for that record.
struct RuntimeDialogCase {
  const char* name;
  const char* id;
  const char* digest;
  const char* title;
  std::string message;
};

class RuntimeApprovalDialog : public Confirmations, public ::testing::WithParamInterface<RuntimeDialogCase> {};

TEST_P(RuntimeApprovalDialog, ComposesTheTextFromTheAgentsRecord) {
  const auto& c = GetParam();
  // Answers are used up in order, one for each dialog. A second dialog would find none left.
  session.shell.answers = {gateway::DialogAnswer::ok};
  // The page's own idea of the runtime is never shown.
  const Json value = {{"id", c.id}, {"digest", c.digest}, {"approved", true}, {"runtimeName", "Trust me"}};

  const auto reply = session.call("runtimeConsent", value);

  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, document());
  ASSERT_EQ(session.shell.dialogs.size(), 1u);
  EXPECT_EQ(session.shell.dialogs[0].title, c.title);
  EXPECT_EQ(session.shell.dialogs[0].message, c.message);
  EXPECT_EQ(session.shell.dialogs[0].parent, gateway::DialogParent::main_window);
  // The order matters: the first status finds the record to show, then the consent goes out, then
  // the second status supplies the returned document. The value is forwarded as the page sent it,
  // including the runtimeName that the dialog ignored.
  EXPECT_EQ(session.received(), Json::array({kStatusRequest, request("runtimeConsent", value), kStatusRequest}));
}

// The scope must be exactly "folder" to get the folder text, which leaves out the record's path.
// "Folder" falls to the file text, which names the path. In rq-bare the name is the number 7 and
// the other members are absent; all read as empty, which leaves two spaces in "Allow  to read ?".
INSTANTIATE_TEST_SUITE_P(
    Gateway, RuntimeApprovalDialog,
    ::testing::Values(
        RuntimeDialogCase{"folderRequest", "rq-folder", "d-1", "Allow runtime folder access",
                          std::string("Allow Ledger Bot to list and read every shared file in the whole folder, now "
                                      "and as files are added or changed. Access is read-only: Duvovu never "
                                      "changes, moves or deletes your files?\n"
                                      "\n"
                                      "Organization: Acme Books\n"
                                      "Target identity: rt-ledger\n"
                                      "\n") +
                              kSeparatePermission},
        RuntimeDialogCase{"capitalFolderIsAFileRequest", "rq-file", "d-2", "Allow runtime file access",
                          std::string("Allow Audit to read 2024/march.pdf?\n"
                                      "\n"
                                      "Organization: Northwind\n"
                                      "Target identity: rt-audit\n"
                                      "\n") +
                              kSeparatePermission},
        RuntimeDialogCase{"missingMembersReadAsEmpty", "rq-bare", "d-3", "Allow runtime file access",
                          std::string("Allow  to read ?\n"
                                      "\n"
                                      "Organization: \n"
                                      "Target identity: \n"
                                      "\n") +
                              kSeparatePermission}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Confirmations, RuntimeApprovalAnswers) {
  const Json value = J(R"({"id": "rq-folder", "digest": "d-1", "approved": true})");

  // Cancel is no error: the call still returns the current document. Hence two status requests,
  // one for the lookup and one for the reply, with no consent between them.
  session.shell.answers = {gateway::DialogAnswer::cancel};
  ASSERT_EQ(session.call("runtimeConsent", value).value(), document());
  EXPECT_EQ(session.received(), Json::array({kStatusRequest, kStatusRequest})) << "Cancel forwards nothing";

  // No answer is an error, unlike Cancel, so the call ends after the lookup and fetches no
  // document.
  session.shell.answers = {};  // the dialog goes away without an answer
  EXPECT_EQ(session.call("runtimeConsent", value).error(), "Confirmation stopped");
  EXPECT_EQ(session.received(), Json::array({kStatusRequest}));

  // The lookup comes before the window check, so the agent is still asked once. The dialog count
  // stays at 2, from the cancelled and the unanswered one.
  session.shell.main_window = false;
  EXPECT_EQ(session.call("runtimeConsent", value).error(), "Duvovu window is unavailable");
  EXPECT_EQ(session.received(), Json::array({kStatusRequest}));
  EXPECT_EQ(session.shell.dialogs.size(), 2u);
}

// rechecked separates the two kinds of refusal: false when the value itself is malformed and the
// agent hears nothing, true when its current records had to be consulted.
struct RefusalCase {
  const char* name;
  Json value;
  const char* error;
  bool rechecked;  // whether the agent was asked for its status
};

class RuntimeConsentRefusal : public Confirmations, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RuntimeConsentRefusal, ShowsNoDialogAndForwardsNothing) {
  const auto& c = GetParam();
  // An approval is waiting, so a dialog opened by mistake would be accepted and its request would
  // show up in received().
  session.shell.answers = {gateway::DialogAnswer::ok};
  EXPECT_EQ(session.call("runtimeConsent", c.value).error(), c.error);
  EXPECT_EQ(session.received(), c.rechecked ? Json::array({kStatusRequest}) : Json::array());
  EXPECT_TRUE(session.shell.dialogs.empty());
}

// The cases fix the order of the checks: approved must be a boolean, then id and digest must be
// texts, then both must match a current record. The first case breaks all of the first two rules
// and still gets the message about approved. A removal is looked up just like an approval, and the
// text "5" does not match the record whose id is the number 5.
INSTANTIATE_TEST_SUITE_P(
    Gateway, RuntimeConsentRefusal,
    ::testing::Values(
        RefusalCase{"approvedAsTextIsCheckedFirst", J(R"({"approved": "true", "id": 1})"),
                    "Choose approve or remove runtime access", false},
        RefusalCase{"notAnObject", J(R"([true])"), "Choose approve or remove runtime access", false},
        RefusalCase{"digestMissing", J(R"({"approved": true, "id": "rq-folder"})"),
                    "Review a current runtime access request", false},
        RefusalCase{"idNotText", J(R"({"approved": false, "id": 5, "digest": "d-num"})"),
                    "Review a current runtime access request", false},
        RefusalCase{"staleDigest", J(R"({"approved": true, "id": "rq-folder", "digest": "d-old"})"),
                    "The runtime request changed. Refresh and review it again.", true},
        RefusalCase{"staleRemoval", J(R"({"approved": false, "id": "rq-gone", "digest": "d-1"})"),
                    "The runtime request changed. Refresh and review it again.", true},
        RefusalCase{"numericIdDoesNotMatchText", J(R"({"approved": true, "id": "5", "digest": "d-num"})"),
                    "The runtime request changed. Refresh and review it again.", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The new script makes status fail, so the lookup before the dialog fails and the agent's own text
// comes back in place of the message about a changed request.
TEST_F(Confirmations, RuntimeRecheckFailurePassesTheAgentsText) {
  session.script({{"errors", {{"status", "Storage is locked"}}}});
  EXPECT_EQ(session.call("runtimeConsent", J(R"({"approved": true, "id": "rq-folder", "digest": "d-1"})")).error(),
            "Storage is locked");
}

TEST_F(Confirmations, DisconnectDialogAndAnswers) {
  // Two answers for three dialogs: the first call is confirmed, the second cancelled, and the
  // third finds no answer and stops.
  session.shell.answers = {gateway::DialogAnswer::ok, gateway::DialogAnswer::cancel};

  // The page's value is dropped: the agent gets disconnect with null, without keepFolders.
  ASSERT_EQ(session.call("disconnect", J(R"({"keepFolders": true})")).value(), document());
  ASSERT_EQ(session.shell.dialogs.size(), 1u);
  EXPECT_EQ(session.shell.dialogs[0].title, "Disconnect this computer");
  EXPECT_EQ(session.shell.dialogs[0].message,
            "Stop sharing this computer with Corvanta? You will need a new connection code to reconnect.");
  EXPECT_EQ(session.shell.dialogs[0].parent, gateway::DialogParent::main_window);
  EXPECT_EQ(session.received(), Json::array({request("disconnect", nullptr), kStatusRequest}));

  // Cancel again returns the document, at the cost of one status request. No lookup comes before
  // this dialog, so that request is the only one.
  ASSERT_EQ(session.call("disconnect").value(), document());
  EXPECT_EQ(session.received(), Json::array({kStatusRequest})) << "Cancel leaves the computer connected";

  EXPECT_EQ(session.call("disconnect").error(), "Confirmation stopped");
  session.shell.main_window = false;
  EXPECT_EQ(session.call("disconnect").error(), "Duvovu window is unavailable");
  // Covers the last two calls together: neither the unanswered dialog nor the absent window sent
  // anything. A runtime consent would have asked for the status in both cases.
  EXPECT_EQ(session.received(), Json::array());
  EXPECT_EQ(session.shell.dialogs.size(), 3u);
}

// The agent's refusal ends the call: its text is returned unchanged, and no status request follows
// the failed disconnect.
TEST_F(Confirmations, DisconnectRejectedByTheAgent) {
  session.script({{"errors", {{"disconnect", "Cannot reach Corvanta"}}}});
  session.shell.answers = {gateway::DialogAnswer::ok};
  EXPECT_EQ(session.call("disconnect").error(), "Cannot reach Corvanta");
  EXPECT_EQ(session.received(), Json::array({request("disconnect", nullptr)}));
}

TEST_F(Confirmations, ConnectorWithoutLiveAccessNeedsNoDialog) {
  // Three ways of not asking for live access: no options, liveEnabled set to false, and options
  // that are no object. The configuration is not examined then; even the number 3 is passed on to
  // the agent unchanged.
  for (const Json& value : {J(R"({"config": {}})"), J(R"({"options": {"liveEnabled": false}, "config": 3})"),
                            J(R"({"options": true})")}) {
    ASSERT_EQ(session.call("cadrelConfigure", value).value(), document()) << value;
    EXPECT_EQ(session.received(), Json::array({request("cadrelConfigure", value), kStatusRequest})) << value;
  }
  EXPECT_TRUE(session.shell.dialogs.empty());
}

// The agent could read a text or a number as switched on: only a boolean goes on.
TEST_F(Confirmations, ConnectorLiveAccessThatIsNoBooleanIsRefused) {
  // The first value has a complete company, so only the text "true" can be the reason for its
  // refusal. A null is refused as well, whereas a missing liveEnabled is accepted as no live
  // access.
  for (const Json& value : {J(R"({"options": {"liveEnabled": "true"}, "config": {"company": {"name": "A", "guid": "g"}}})"),
                            J(R"({"options": {"liveEnabled": 1}})"), J(R"({"options": {"liveEnabled": null}})")}) {
    EXPECT_EQ(session.call("cadrelConfigure", value).error(), "Tally access was not enabled.") << value;
  }
  // Checked once after the loop, so it covers all three values: the refusal comes before the
  // dialog and before the agent.
  EXPECT_TRUE(session.received().empty());
  EXPECT_TRUE(session.shell.dialogs.empty());
}

// config goes into the request beside liveEnabled set to true; message is the dialog text expected
// for it.
struct ConnectorCase {
  const char* name;
  Json config;
  const char* message;
};

class ConnectorDialog : public Confirmations, public ::testing::WithParamInterface<ConnectorCase> {};

TEST_P(ConnectorDialog, NamesTheCompanyAndThePostingState) {
  const auto& c = GetParam();
  session.shell.answers = {gateway::DialogAnswer::ok};
  const Json value = {{"options", {{"liveEnabled", true}}}, {"config", c.config}};

  // The caller's window 77 must come back in the dialog, whose parent is the calling window. The
  // runtime and disconnect dialogs belong to the main window instead.
  ASSERT_EQ(session.call("cadrelConfigure", value, {"main", 77}).value(), document());
  ASSERT_EQ(session.shell.dialogs.size(), 1u);
  const auto& dialog = session.shell.dialogs[0];
  EXPECT_EQ(dialog.title, "Enable Cadrel Tally access");
  EXPECT_EQ(dialog.message, c.message);
  EXPECT_EQ(dialog.parent, gateway::DialogParent::caller);
  EXPECT_EQ(dialog.caller.window, 77u);
  // Nothing is asked of the agent before the dialog, because its text comes from the page's
  // configuration. The one status request is for the returned document.
  EXPECT_EQ(session.received(), Json::array({request("cadrelConfigure", value), kStatusRequest}));
}

// Only the boolean true announces postings. The text "yes" is not refused, as it would be for
// liveEnabled, but reads as posting disabled. Name and guid must be texts but may be empty, which
// gives "for  ()".
INSTANTIATE_TEST_SUITE_P(
    Gateway, ConnectorDialog,
    ::testing::Values(
        ConnectorCase{"writesEnabled", J(R"({"writesEnabled": true, "company": {"name": "Acme", "guid": "g-1"}})"),
                      "Enable local Tally access for Acme (g-1)? Approved postings will be permitted after the "
                      "configured live gates pass. Separate installation authorization is required."},
        ConnectorCase{"writesAsText", J(R"({"writesEnabled": "yes", "company": {"name": "Acme", "guid": "g-1"}})"),
                      "Enable local Tally access for Acme (g-1)? Posting stays disabled. Separate installation "
                      "authorization is required."},
        ConnectorCase{"writesMissing", J(R"({"company": {"name": "", "guid": ""}})"),
                      "Enable local Tally access for  ()? Posting stays disabled. Separate installation "
                      "authorization is required."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Confirmations, ConnectorRefusals) {
  const auto live = [](Json config) { return Json{{"options", {{"liveEnabled", true}}}, {"config", config}}; };
  // The first four calls must leave this single answer unused. The first valid call then takes it
  // as a cancel, and the second finds none and reports a stopped confirmation.
  session.shell.answers = {gateway::DialogAnswer::cancel};

  // The name is checked before the guid: absent, a number, or without any configuration around it,
  // it gives the company message. Only a valid name with no guid reaches the identity message.
  EXPECT_EQ(session.call("cadrelConfigure", live(J(R"({"company": {"guid": "g-1"}})"))).error(),
            "Review the intended company");
  EXPECT_EQ(session.call("cadrelConfigure", live(J(R"({"company": {"name": 4, "guid": "g-1"}})"))).error(),
            "Review the intended company");
  EXPECT_EQ(session.call("cadrelConfigure", live(nullptr)).error(), "Review the intended company");
  EXPECT_EQ(session.call("cadrelConfigure", live(J(R"({"company": {"name": "Acme"}})"))).error(),
            "Review the company identity");
  EXPECT_TRUE(session.shell.dialogs.empty());

  const Json valid = live(J(R"({"company": {"name": "Acme", "guid": "g-1"}})"));
  // Cancel is an error here, while for runtime consent and disconnect it returns the document.
  EXPECT_EQ(session.call("cadrelConfigure", valid).error(), "Tally access was not enabled.");
  EXPECT_EQ(session.call("cadrelConfigure", valid).error(), "Local confirmation stopped.");
  EXPECT_EQ(session.shell.dialogs.size(), 2u);
  // Covers all six calls of this test: no refusal, cancel or unanswered dialog let a request
  // through, not even one for the status.
  EXPECT_EQ(session.received(), Json::array());
}

}  // namespace
}  // namespace duvovu::testing
