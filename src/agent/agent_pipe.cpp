#include "agent/agent_pipe.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <variant>

#include "agent/request_line.hpp"
#include "agent/secure_line.hpp"
#include "core/json_reader.hpp"
#include "core/within.hpp"

namespace duvovu {
namespace {

using namespace asio::experimental::awaitable_operators;
constexpr std::size_t kInitialRequestCapacity = 128;

enum class Outcome { ok, agent_error, breach };
struct Answer {
  Outcome outcome;
  Json result;       // ok
  std::string text;  // agent_error or breach
};
Answer breach(std::string text) { return {Outcome::breach, nullptr, std::move(text)}; }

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

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  co_await timer.async_wait(kNoThrow);
}

}  // namespace

AgentPipe::AgentPipe(std::unique_ptr<platform::ChildProcess> process, platform::PipeStream requests,
                     platform::PipeStream responses, std::unique_ptr<platform::Containment> containment,
                     std::chrono::steady_clock::duration exchange_limit)
    : process_(std::move(process)),
      requests_(std::move(requests)),
      responses_(std::move(responses)),
      containment_(std::move(containment)),
      exchange_limit_(exchange_limit) {}

AgentPipe::~AgentPipe() {
  std::error_code ignored;
  requests_.close(ignored);
  responses_.close(ignored);
  process_.reset();  // terminates the agent unless it was waited for
  containment_.reset();  // ends everything the agent started
  wipe(read_buffer_.data(), read_buffer_.size());
}

asio::awaitable<void> AgentPipe::end_agent() {
  if (!process_->waited() && !process_->terminate()) co_return;
  co_await process_->wait();
}

asio::awaitable<Result<Json>> AgentPipe::transact(const SecureLine& line) {
  auto [write_error, written] = co_await asio::async_write(requests_, asio::buffer(line.data(), line.size()), kNoThrow);
  if (write_error) co_return fail(text::kAgentStopped);

  SecureLine collected(read_buffer_.size());
  while (!collected.ends_with_line_feed()) {
    if (buffered_begin_ == buffered_end_) {
      auto [read_error, count] = co_await responses_.async_read_some(asio::buffer(read_buffer_), kNoThrow);
      if (read_error || count == 0) co_return fail(text::kPipeClosed);
      buffered_begin_ = 0;
      buffered_end_ = count;
    }
    const char* start = read_buffer_.data() + buffered_begin_;
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', buffered_end_ - buffered_begin_));
    const std::size_t take = feed ? static_cast<std::size_t>(feed - start) + 1 : buffered_end_ - buffered_begin_;
    if (collected.size() + take > kTransferLimit) co_return fail(text::kResponseTooLarge);
    collected.append(start, take);
    wipe(read_buffer_.data() + buffered_begin_, take);
    buffered_begin_ += take;
  }
  auto response = read_json(collected.view());
  collected.release();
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

  SecureLine line(kInitialRequestCapacity);
  if (auto failure = encode_request_line(line, number, method, value)) {
    under_way.finished();
    co_return fail(*failure);
  }
  line.push_back('\n');

  auto outcome = co_await (pipe.transact(line) || sleep_for(pipe.exchange_limit_));
  line.release();

  Answer answer = breach(text::kTimedOut);
  if (outcome.index() == 0) {
    auto& response = std::get<0>(outcome);
    answer = response ? validate(*response, number) : breach(std::move(response.error()));
  }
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
  wipe(pipe.read_buffer_.data(), pipe.read_buffer_.size());
  pipe.buffered_begin_ = pipe.buffered_end_ = 0;
  co_await pipe.end_agent();
  under_way.finished();
  co_return fail(std::move(answer.text));
}

}  // namespace duvovu
