// The UI-thread hand-off on Windows: work waits for the queue to open, runs
// on the thread that opened it, in order, and is refused once it has closed.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "shell/ui_thread.hpp"

namespace duvovu::shell {
namespace {

// Serves the messages this thread has now.
void serve_messages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

// Serves this thread's messages until `done` holds (or a generous limit).
template <class Done>
bool serve_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    serve_messages();
  }
  return done();
}

TEST(WindowsUiThread, WorkWaitsForTheQueueRunsOnTheUiThreadInOrderAndIsRefusedOnceClosed) {
  const DWORD ui_thread = ::GetCurrentThreadId();
  std::vector<int> ran;
  std::vector<DWORD> threads;
  auto work = [&](int n) {
    return [&, n] {
      ran.push_back(n);
      threads.push_back(::GetCurrentThreadId());
    };
  };

  ASSERT_TRUE(post_to_ui(work(1)));  // before the loop is ready
  serve_messages();
  EXPECT_TRUE(ran.empty());

  open_ui_queue();
  std::thread([&] {
    post_to_ui(work(2));
    post_to_ui(work(3));
  }).join();
  ASSERT_TRUE(serve_until([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(threads, (std::vector<DWORD>{ui_thread, ui_thread, ui_thread}));

  close_ui_queue();
  EXPECT_FALSE(post_to_ui(work(4)));
  serve_messages();
  EXPECT_EQ(ran.size(), 3u);
}

}  // namespace
}  // namespace duvovu::shell
