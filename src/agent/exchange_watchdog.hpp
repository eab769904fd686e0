#pragma once
// The time limit of every exchange on one agent pipe, kept by one watchdog
// thread for the pipe instead of a timer raced against each exchange.
//
// An exchange notes its deadline when it begins (a clock reading and an
// atomic store) and clears it when it ends. The thread sleeps until the
// earliest deadline it has seen, and with no time at all while no exchange is
// under way: the limit is the same for every exchange, so a later exchange
// never runs out before that deadline and needs no wake-up of its own. Once
// the exchange under way has run out of time, the thread hands a check to the
// pipe's executor, which marks the exchange expired and emits the
// cancellation signal bound to its read and write there: Asio's cancellation
// slots are not thread-safe. The thread is no work of the event loop, so the
// watchdog never keeps a loop running that has nothing else to do.
#include <asio/any_io_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace duvovu {

class ExchangeWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  ExchangeWatchdog(asio::any_io_executor executor, Clock::duration limit);
  ExchangeWatchdog(const ExchangeWatchdog&) = delete;
  ExchangeWatchdog& operator=(const ExchangeWatchdog&) = delete;
  ~ExchangeWatchdog();

  // On the pipe's executor, around one exchange.
  void begin();
  void end();
  // The exchange under way ran out of time; its read or write was cancelled.
  bool expired() const { return shared_->expired; }
  asio::cancellation_signal& signal() { return shared_->signal; }

 private:
  static constexpr Clock::rep kNoExchange = Clock::duration::max().count();

  struct Shared {
    // The executor's alone.
    asio::cancellation_signal signal;
    bool expired = false;
    // Between the executor and the thread.
    std::atomic<Clock::rep> deadline{kNoExchange};
    std::atomic<bool> waiting_for_change{false};
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;  // under mutex
  };

  void note(Clock::rep deadline);
  static void watch(std::weak_ptr<Shared> weak, Shared& shared, asio::any_io_executor executor);

  asio::any_io_executor executor_;
  Clock::duration limit_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;  // started by the first exchange
};

}  // namespace duvovu
