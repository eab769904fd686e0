// The UI thread's queue, with a counted wake standing in for the toolkit's:
// work waits for the queue to open, each wake runs one item in order, an item
// posted while another runs (a dialog's nested loop) is served by the next
// wake, and once closed, work is refused and what waited is dropped.
#include "shell/ui_queue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace duvovu::shell {
namespace {

struct CountedWakes {
  int pending = 0;
  UiQueue queue{[this] { ++pending; }};

  // Serves every wake there is, as the event loop would.
  void serve() {
    while (pending > 0) {
      --pending;
      queue.run_one();
    }
  }
};

TEST(UiQueue, WaitsForOpenRunsOneItemPerWakeInOrderAndRefusesOnceClosed) {
  CountedWakes ui;
  std::vector<int> ran;
  auto work = [&](int n) { return [&ran, n] { ran.push_back(n); }; };

  ASSERT_TRUE(ui.queue.post(work(1)));
  ASSERT_TRUE(ui.queue.post(work(2)));
  EXPECT_EQ(ui.pending, 0) << "no wake before the loop is ready";
  ui.queue.open();
  EXPECT_EQ(ui.pending, 2);
  ui.queue.run_one();
  EXPECT_EQ(ran, std::vector<int>{1}) << "one item per wake";
  ui.queue.post(work(3));
  ui.serve();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

  ui.queue.close();
  EXPECT_FALSE(ui.queue.post(work(4)));
  ui.serve();
  EXPECT_EQ(ran.size(), 3u);
}

TEST(UiQueue, WorkPostedWhileAnItemRunsIsServedByANestedLoop) {
  CountedWakes ui;
  std::vector<int> ran;
  ui.queue.open();
  ui.queue.post([&] {
    // A modal dialog: its nested loop serves the wakes that come meanwhile.
    ui.queue.post([&] { ran.push_back(2); });
    ui.serve();
    ran.push_back(1);
  });
  ui.serve();
  EXPECT_EQ(ran, (std::vector<int>{2, 1}));
}

TEST(UiQueue, ClosingDestroysWhatWaitedUnrun) {
  CountedWakes ui;
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  ui.queue.post([owned = std::make_unique<int>(1), alive = std::move(alive)] { *alive = *owned; });
  ui.queue.close();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace duvovu::shell
