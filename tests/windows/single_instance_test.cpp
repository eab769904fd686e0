// One desktop host per user: claims and hand-overs through the real mutex and pipe.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/single_instance.hpp"

namespace duvovu::testing {
namespace {

using namespace std::chrono_literals;
using platform::InstanceOutcome;

bool reaches(const std::atomic<int>& counter, int value) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (counter.load() < value) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return counter.load() == value;
}

TEST(SingleInstance, LaterLaunchesHandOverUntilTheFirstLetsGo) {
  const std::string identifier = "com.quenrich.corvanta.bridge.test" + std::to_string(std::random_device()());
  std::atomic<int> shown{0};
  auto first = platform::claim_instance(identifier, [&] { ++shown; });
  ASSERT_EQ(first.outcome, InstanceOutcome::first);
  ASSERT_TRUE(first.lock);

  // Many in a row, each taken as soon as the one before it is: every one
  // hands over, none goes on as a second instance.
  constexpr int kLaunches = 200;
  std::atomic<int> wrongly_shown{0};
  for (int launch = 1; launch <= kLaunches; ++launch) {
    auto later = platform::claim_instance(identifier, [&] { ++wrongly_shown; });
    EXPECT_EQ(later.outcome, InstanceOutcome::handed_over);
    EXPECT_FALSE(later.lock);
    EXPECT_TRUE(reaches(shown, launch));
  }
  // Another product identifier is another instance.
  auto other = platform::claim_instance(identifier + ".other", [] {});
  EXPECT_EQ(other.outcome, InstanceOutcome::first);

  first.lock.reset();
  auto next = platform::claim_instance(identifier, [] {});
  EXPECT_EQ(next.outcome, InstanceOutcome::first);
  EXPECT_EQ(shown.load(), kLaunches);
  EXPECT_EQ(wrongly_shown.load(), 0);
}

}  // namespace
}  // namespace duvovu::testing
