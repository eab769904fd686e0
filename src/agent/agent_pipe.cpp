#include "agent/agent_pipe.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>
#include <optional>

#include "agent/request_line.hpp"
#include "core/json_reader.hpp"
#include "core/within.hpp"

namespace duvovu {
namespace {

constexpr std::size_t kInitialRequestCapacity = 128;
// Room for one read; a pipe holds 64 KiB on Linux.
constexpr std::size_t kReadChunk = 64 * 1024;

enum class Outcome { ok, agent_error, breach };
struct Answer {
  Outcome outcome;
  Json result;       // ok
  std::string text;  // agent_error or breach
};
Answer breach(std::string text) { return {Outcome::breach, nullptr, std::move(text)}; }

// Accepts an object carrying the number just sent and exactly one of result and error. For number
// 7, {"id":7,"result":null} is an answer, since a present null counts, while an id of "7" or both
// members together is a breach.
Answer validate(Json& response, std::uint64_t number) {
  if (!response.is_object()) return breach(text::kInvalidResponse);
  auto id = response.find("id");
  if (id == response.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() != number)
    return breach(text::kInvalidResponse);
  auto result = response.find("result");
  auto error = response.find("error");
  const bool has_result = result != response.end();
  const bool has_error = error != response.end();
  if (has_result == has_error) return breach(text::kInvalidResponse);
  if (has_error) {
    if (!error->is_string()) return breach(text::kInvalidResponse);
    return {Outcome::agent_error, nullptr, error->get<std::string>()};
  }
  return {Outcome::ok, std::move(*result), {}};
}

// Passes a cancellation of the calling coroutine (a shorter limit a caller
// put around its request) on to the watchdog's signal, which the read and
// the write listen to instead of the coroutine's own slot. The coroutine
// clears its slot whenever an operation it awaited completes, so each
// operation is bound through bind(), which also sets the slot again.
class Cancellation {
 public:
  Cancellation(asio::cancellation_slot caller, asio::cancellation_signal& signal)
      : caller_(caller), signal_(signal) {}
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;
  ~Cancellation() {
    if (caller_.is_connected()) caller_.clear();
  }

  auto bind() {
    if (caller_.is_connected())
      caller_.assign([&signal = signal_](asio::cancellation_type type) { signal.emit(type); });
    return asio::bind_cancellation_slot(signal_.slot(), kNoThrow);
  }

 private:
  asio::cancellation_slot caller_;
  asio::cancellation_signal& signal_;
};

// The deadline of one exchange, from its start until it ends, however it ends.
class Deadline {
 public:
  explicit Deadline(ExchangeWatchdog& watchdog) : watchdog_(watchdog) { watchdog_.begin(); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() { watchdog_.end(); }

 private:
  ExchangeWatchdog& watchdog_;
};

// Wipes the pipe's request line once the exchange is done with it, however it ends.
class LineInUse {
 public:
  explicit LineInUse(SecureLine& line) : line_(line) {}
  LineInUse(const LineInUse&) = delete;
  LineInUse& operator=(const LineInUse&) = delete;
  ~LineInUse() { line_.clear(); }

 private:
  SecureLine& line_;
};

}  // namespace

AgentPipe::AgentPipe(std::unique_ptr<platform::ChildProcess> process, platform::PipeStream requests,
                     platform::PipeStream responses, std::unique_ptr<platform::Containment> containment,
                     std::chrono::steady_clock::duration exchange_limit)
    : process_(std::move(process)),
      requests_(std::move(requests)),
      responses_(std::move(responses)),
      containment_(std::move(containment)),
      watchdog_(responses_.get_executor(), exchange_limit),
      outgoing_(kInitialRequestCapacity),
      incoming_(kReadChunk) {}

AgentPipe::~AgentPipe() {
  std::error_code ignored;
  requests_.close(ignored);
  responses_.close(ignored);
  process_.reset();  // terminates the agent unless it was waited for
  containment_.reset();  // ends everything the agent started
  // the lines wipe themselves
}

asio::awaitable<void> AgentPipe::end_agent() {
  // When terminating fails there is no wait, because waiting for an agent that still runs could
  // hold the caller indefinitely.
  if (!process_->waited() && !process_->terminate()) co_return;
  co_await process_->wait();
}

asio::awaitable<Result<Json>> AgentPipe::transact(const SecureLine& line) {
  Cancellation cancellation((co_await asio::this_coro::cancellation_state).slot(), watchdog_.signal());

  if (watchdog_.expired()) co_return fail(text::kTimedOut);
  auto [write_error, written] =
      co_await asio::async_write(requests_, asio::buffer(line.data(), line.size()), cancellation.bind());
  if (write_error) co_return fail(text::kAgentStopped);

  // The line is read straight into the pipe's one buffer; bytes that came
  // after its line feed stay there for the next exchange.
  std::size_t scanned = 0;
  const char* feed = nullptr;
  for (;;) {
    feed = static_cast<const char*>(std::memchr(incoming_.data() + scanned, '\n', incoming_.size() - scanned));
    if (feed != nullptr) break;
    if (incoming_.size() >= kTransferLimit) co_return fail(text::kResponseTooLarge);
    scanned = incoming_.size();
    // Ran out between two reads, while nothing listened to the signal.
    if (watchdog_.expired()) co_return fail(text::kTimedOut);
    incoming_.reserve_spare(kReadChunk, kTransferLimit + kReadChunk);
    auto [read_error, count] = co_await responses_.async_read_some(
        asio::buffer(incoming_.spare(), incoming_.spare_size()), cancellation.bind());
    if (read_error || count == 0) co_return fail(text::kPipeClosed);
    incoming_.grow_into_spare(count);
  }
  const auto length = static_cast<std::size_t>(feed - incoming_.data()) + 1;
  if (length > kTransferLimit) co_return fail(text::kResponseTooLarge);
  auto response = read_json({incoming_.data(), length});
  incoming_.erase_front(length);
  if (!response) co_return fail(text::kInvalidResponse);
  co_return std::move(*response);
}

// Marks the pipe abandoned unless the exchange is seen through to its end:
// a caller that gives up (a time limit around the request) unwinds it midway.
class ExchangeUnderWay {
 public:
  explicit ExchangeUnderWay(bool& abandoned) : abandoned_(abandoned) {}
  ExchangeUnderWay(const ExchangeUnderWay&) = delete;
  ExchangeUnderWay& operator=(const ExchangeUnderWay&) = delete;
  ~ExchangeUnderWay() {
    if (!finished_) abandoned_ = true;
  }
  void finished() { finished_ = true; }

 private:
  bool& abandoned_;
  bool finished_ = false;
};

asio::awaitable<Result<Json>> exchange(AgentPipe& pipe, std::string_view method, Json value) {
  if (pipe.abandoned_) co_return fail(text::kAgentStopped);
  ExchangeUnderWay under_way(pipe.abandoned_);
  const std::uint64_t number = ++pipe.counter_;

  SecureLine& line = pipe.outgoing_;
  LineInUse in_use(line);
  if (auto failure = encode_request_line(line, number, method, value)) {
    under_way.finished();
    co_return fail(*failure);
  }
  line.push_back('\n');

  std::optional<Deadline> deadline(std::in_place, pipe.watchdog_);
  Result<Json> response = co_await pipe.transact(line);
  // An answer that came in as the time ran out still counts.
  const bool timed_out = !response && pipe.watchdog_.expired();
  deadline.reset();
  line.clear();

  Answer answer = breach(text::kTimedOut);
  if (!timed_out) answer = response ? validate(*response, number) : breach(std::move(response.error()));
  switch (answer.outcome) {
    case Outcome::ok:
      under_way.finished();
      co_return std::move(answer.result);
    case Outcome::agent_error:
      under_way.finished();
      co_return fail(std::move(answer.text));
    case Outcome::breach:
      break;
  }
  // A partial line may sit in the buffer; nothing of it may reach a later exchange.
  pipe.incoming_.clear();
  co_await pipe.end_agent();
  under_way.finished();
  co_return fail(std::move(answer.text));
}

}  // namespace duvovu
