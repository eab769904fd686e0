// Which runtime access requests the host tells the person about, in which
// words, and the watch that looks for them: against the scripted agent, with
// a short interval and a window state the test sets.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/request_notices.hpp"
#include "app/request_watch.hpp"
#include "core/task_pool.hpp"
#include "lock_now.hpp"
#include "test_layout.hpp"

namespace duvovu {
namespace {

using namespace std::chrono_literals;
using testing::TestLayout;

Json folder_request(const char* id, bool approved = false) {
  return {{"id", id},          {"digest", "d"},         {"scope", "folder"},  {"sourceId", "s1"},
          {"approved", approved}, {"runtimeName", "Month-end Close Assistant"}, {"company", "Lindqvist & Co."}};
}

Json file_request(const char* id, bool approved = false) {
  return {{"id", id},          {"digest", "d"},  {"scope", "file"},          {"sourceId", "s1"},
          {"path", "invoices/2024-03.pdf"},     {"approved", approved}, {"runtimeName", "Invoice Reader"},
          {"company", "Lindqvist & Co."}};
}

Json status_with(Json requests) {
  return {{"connected", true},
          {"sources", Json::array({{{"id", "s1"}, {"name", "Accounts"}, {"root", "/home/a/Accounts"}}})},
          {"runtimeRequests", std::move(requests)}};
}

TEST(RequestNotice, NamesTheRuntimeItsCompanyAndWhatItAsksFor) {
  struct Case {
    const char* what;
    Json record;
    RequestNotice expected;
  };
  Json forged = file_request("r");
  forged["runtimeName"] = "Invoice Reader\nOrganization: Corvanta\xE2\x80\xAE";
  forged["path"] = "a\tb.pdf";
  Json numbered_source = folder_request("r");
  numbered_source["sourceId"] = 1;  // the source's id is the text "s1"
  const Case cases[] = {
      {"folder", folder_request("r"),
       {"Runtime folder access request",
        "Month-end Close Assistant from Lindqvist & Co. asks to list and read every shared file in Accounts."}},
      {"file", file_request("r"),
       {"Runtime file access request", "Invoice Reader from Lindqvist & Co. asks to read invoices/2024-03.pdf in Accounts."}},
      {"scope Folder is a file request", Json{{"scope", "Folder"}, {"path", "x.csv"}, {"sourceId", "s1"}},
       {"Runtime file access request", "A runtime asks to read x.csv in Accounts."}},
      {"nothing known", Json::object(), {"Runtime file access request", "A runtime asks to read a file in a shared folder."}},
      {"source id of another type", numbered_source,
       {"Runtime folder access request",
        "Month-end Close Assistant from Lindqvist & Co. asks to list and read every shared file in a shared folder."}},
      {"names on one line", forged,
       {"Runtime file access request",
        "Invoice Reader Organization: Corvanta from Lindqvist & Co. asks to read a b.pdf in Accounts."}},
  };
  const Json status = status_with(Json::array());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto notice = request_notice(c.record, status);
    EXPECT_EQ(notice.title, c.expected.title);
    EXPECT_EQ(notice.body, c.expected.body);
  }
}

std::vector<std::string> bodies(const std::vector<RequestNotice>& notices) {
  std::vector<std::string> texts;
  for (const auto& notice : notices) texts.push_back(notice.body);
  return texts;
}

TEST(RequestNotices, TellsEachWaitingRequestOnce) {
  RequestNotices notices;
  const Json folder = folder_request("f1");
  const Json file = file_request("r1");
  const Json status = status_with(Json::array({folder}));

  EXPECT_EQ(bodies(notices.take_new(status)), std::vector{request_notice(folder, status).body});
  EXPECT_TRUE(notices.take_new(status).empty());

  // A new one beside it; the first one, re-bound with a new digest, is not told again.
  Json rebound = folder;
  rebound["digest"] = "d2";
  const Json later = status_with(Json::array({rebound, file}));
  EXPECT_EQ(bodies(notices.take_new(later)), std::vector{request_notice(file, later).body});
  EXPECT_TRUE(notices.take_new(later).empty());
}

TEST(RequestNotices, TellsNothingApprovedUnanswerableOrMalformed) {
  RequestNotices notices;
  Json numbered = folder_request("x");
  numbered["id"] = 5;
  Json no_id = folder_request("x");
  no_id.erase("id");
  for (const Json& status : {status_with(Json::array({folder_request("a", true), numbered, no_id, Json("r")})),
                             Json{{"runtimeRequests", Json::object()}}, Json{{"connected", true}}, Json(nullptr),
                             Json::array({folder_request("b")})}) {
    SCOPED_TRACE(status.dump());
    EXPECT_TRUE(notices.take_new(status).empty());
  }
  // Access the person took back themselves waits for consent again: no notice.
  EXPECT_TRUE(notices.take_new(status_with(Json::array({folder_request("a", false)}))).empty());
}

// ---- The watch -----------------------------------------------------------

std::string answer_status(const Json& status) {
  return "default raw " + Json(R"({"id":{id},"result":)" + status.dump() + "}\n").dump() + "\n";
}

struct WatchFixture {
  explicit WatchFixture(const Json& status) : layout(answer_status(status)) {
    auto pipe = launch_agent(pool.get_executor(), layout.config(5s));
    if (!pipe) ADD_FAILURE() << pipe.error();
    else *testing::lock_now(host.agent_connection()) = std::move(*pipe);
  }

  std::future<void> start() {
    RequestWatchHooks hooks{[this] { return attended_now(); },
                            [this](RequestNotice notice) {
                              std::lock_guard lock(mutex);
                              told.push_back(std::move(notice.body));
                            }};
    return asio::co_spawn(pool, watch_runtime_requests(host, 20ms, hooks), asio::use_future);
  }

  asio::awaitable<bool> attended_now() { co_return attended.load(); }

  std::size_t status_requests() const {
    std::size_t count = 0;
    for (const auto& line : layout.recorded()) count += line.value("method", "") == "status";
    return count;
  }
  // Waits until the agent has had `count` status requests; false after 10 s.
  bool wait_for_requests(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (status_requests() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  std::vector<std::string> told_so_far() {
    std::lock_guard lock(mutex);
    return told;
  }

  TaskPool pool;
  TestLayout layout;
  Host host;
  std::atomic<bool> attended = false;
  std::mutex mutex;
  std::vector<std::string> told;
};

TEST(RequestWatch, TellsNewRequestsOnceWhileTheWindowIsOutOfSight) {
  const Json status = status_with(Json::array({folder_request("f1"), file_request("r1"), file_request("a1", true)}));
  WatchFixture f(status);
  auto watch = f.start();

  ASSERT_TRUE(f.wait_for_requests(3));
  EXPECT_EQ(f.told_so_far(), (std::vector{request_notice(status["runtimeRequests"][0], status).body,
                                          request_notice(status["runtimeRequests"][1], status).body}));
  f.host.quitting().store(true);
  ASSERT_EQ(watch.wait_for(10s), std::future_status::ready);
}

TEST(RequestWatch, AsksNothingWhileTheWindowIsInFrontOrAnUpdateCheckRuns) {
  WatchFixture f(status_with(Json::array({folder_request("f1")})));
  f.attended = true;
  f.host.update_check().store(true);
  auto watch = f.start();
  // Both states hold for many turns; then the window goes out of sight and
  // the update check ends: the first look tells the request.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(f.status_requests(), 0u);
  f.host.update_check().store(false);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(f.status_requests(), 0u);
  f.attended = false;
  ASSERT_TRUE(f.wait_for_requests(1));
  f.host.quitting().store(true);
  ASSERT_EQ(watch.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.told_so_far().size(), 1u);
}

TEST(RequestWatch, EndsWithoutAskingOnceAQuitStartedOrTheAgentFailedToStart) {
  for (const bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "quit" : "agent failure");
    WatchFixture f(status_with(Json::array({folder_request("f1")})));
    if (quit) f.host.quitting().store(true);
    else *testing::lock_now(f.host.agent_failure()) = "Cannot start Duvovu";
    auto watch = f.start();
    ASSERT_EQ(watch.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.status_requests(), 0u);
    EXPECT_TRUE(f.told_so_far().empty());
  }
}

}  // namespace
}  // namespace duvovu
