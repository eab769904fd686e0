// Folder selection: the picker's three answers, local paths and URLs, and
// what reaches the agent.
#include <gtest/gtest.h>

#include "gateway_session.hpp"

namespace duvovu::testing {
namespace {

const Json kStatus = {{"connected", true}, {"sources", Json::array()}, {"activity", Json::array()}};
const Json kStatusRequest = {{"method", "status"}, {"value", nullptr}};

Json selected(const std::string& path) {
  return Json::array({{{"method", "selectFolder"}, {"value", {{"path", path}}}}, kStatusRequest});
}

class FolderSelection : public ::testing::Test {
 protected:
  GatewaySession session;
  void SetUp() override { session.script({{"results", {{"status", kStatus}}}}); }
  Result<Json> choose(gateway::FolderAnswer answer) {
    session.shell.folder = std::move(answer);
    return session.call("chooseFolder");
  }
};

TEST_F(FolderSelection, CancelledPickerMarksTheDocumentAndSendsNoFolder) {
  Json expected = with_host_members(kStatus);
  expected["folderPickerCancelled"] = true;
  EXPECT_EQ(choose({gateway::FolderAnswer::Kind::cancelled, {}, {}}).value(), expected);
  EXPECT_EQ(session.received(), Json::array({kStatusRequest}));
  EXPECT_EQ(session.shell.picker_titles, std::vector<std::string>{"Choose a folder"});
}

struct ChoiceCase {
  const char* name;
  gateway::FolderAnswer answer;
  std::string sent;  // the path text the agent receives
};

class FolderChoice : public FolderSelection, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(FolderChoice, SendsThePathAsText) {
  const auto& c = GetParam();
  EXPECT_EQ(choose(c.answer).value(), with_host_members(kStatus)) << "no folderPickerCancelled";
  EXPECT_EQ(session.received(), selected(c.sent));
}

INSTANTIATE_TEST_SUITE_P(
    Gateway, FolderChoice,
    ::testing::Values(
        ChoiceCase{"localPath",
                   {gateway::FolderAnswer::Kind::local_path, std::filesystem::path(u8"/home/ann/Büro \"2024\""), {}},
                   "/home/ann/Büro \"2024\""},
        ChoiceCase{"notUnicode",
                   {gateway::FolderAnswer::Kind::local_path, non_unicode_path(), {}},
                   "/home/ann/caf\xEF\xBF\xBD-\xEF\xBF\xBD\xEF\xBF\xBD"},
#ifdef _WIN32
        ChoiceCase{"fileUrl",
                   {gateway::FolderAnswer::Kind::url, {}, "file:///C:/Users/ann/My%20Files"},
                   "C:/Users/ann/My Files"},
        ChoiceCase{"fileUrlNamingThisComputer",
                   {gateway::FolderAnswer::Kind::url, {}, "file://localhost/D:/share"},
                   "D:/share"}),
#else
        ChoiceCase{
            "fileUrl", {gateway::FolderAnswer::Kind::url, {}, "file:///home/ann/My%20Files"}, "/home/ann/My Files"},
        ChoiceCase{"fileUrlNamingThisComputer",
                   {gateway::FolderAnswer::Kind::url, {}, "file://localhost/srv/share"},
                   "/srv/share"}),
#endif
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderSelection, Refusals) {
  // "file:abc" and, on Windows, a path without a drive are no folder of their own.
  for (const std::string url : {"https://cloud.example/folder", "file://fileserver/share", "file:///tmp/%00x",
                                "not a url", "file:abc", "file:My%20Files/x",
#ifdef _WIN32
                                "file:///Users/ann",
#endif
                                "file:"}) {
    EXPECT_EQ(choose({gateway::FolderAnswer::Kind::url, {}, url}).error(), "Choose a local folder") << url;
  }
  EXPECT_EQ(choose({gateway::FolderAnswer::Kind::stopped, {}, {}}).error(), "Folder selection stopped");
  EXPECT_EQ(session.received(), Json::array());

  session.shell.main_window = false;
  const auto picks = session.shell.picker_titles.size();
  EXPECT_EQ(choose({gateway::FolderAnswer::Kind::local_path, "/tmp", {}}).error(), "Duvovu window is unavailable");
  EXPECT_EQ(session.shell.picker_titles.size(), picks) << "no picker without a main window";
  EXPECT_EQ(session.received(), Json::array());
}

TEST_F(FolderSelection, AgentRefusalComesBackUnchanged) {
  session.script({{"errors", {{"selectFolder", "This folder is already shared."}}}});
  EXPECT_EQ(choose({gateway::FolderAnswer::Kind::local_path, "/home/ann", {}}).error(),
            "This folder is already shared.");
  EXPECT_EQ(session.received(), Json::array({selected("/home/ann")[0]}));
}

}  // namespace
}  // namespace duvovu::testing
