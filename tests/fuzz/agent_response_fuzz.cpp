// One response line through the real exchange: the line arrives on a pipe,
// our reader reads it and the exchange judges its shape. Its verdict must be
// the one nlohmann's reading of the same line gives: the result or the
// agent's error text for a well-formed answer to request 1, "Invalid agent
// response" for anything else.
#include <fcntl.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>

#include "agent/agent_pipe.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace duvovu;

// The agent is a pair of pipes; there is no process to end or contain.
class NoProcess : public platform::ChildProcess {
 public:
  bool terminate() override { return true; }
  asio::awaitable<std::optional<int>> wait() override { co_return 0; }
  bool waited() const override { return true; }
  void let_go() override {}
  std::optional<platform::PipeStream> take_stdin() override { return std::nullopt; }
  std::optional<platform::PipeStream> take_stdout() override { return std::nullopt; }
  std::optional<platform::PipeStream> take_stderr() override { return std::nullopt; }
};

// nlohmann's verdict on the line: the result or the agent's error text (which
// may be empty), nothing for a line that is no valid answer.
std::optional<Result<Json>> expected_outcome(std::string_view line) {
  const Json response = Json::parse(line, nullptr, false);
  if (!response.is_object()) return std::nullopt;
  const auto id = response.find("id");
  if (id == response.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() != 1) return std::nullopt;
  const auto found_result = response.find("result");
  const auto found_error = response.find("error");
  if ((found_result == response.end()) == (found_error == response.end())) return std::nullopt;
  if (found_error != response.end()) {
    if (!found_error->is_string()) return std::nullopt;
    return Result<Json>(std::unexpect, found_error->get<std::string>());
  }
  return Result<Json>(*found_result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto line = fuzz::as_text(data, size);
  line = line.substr(0, line.find('\n'));  // the first line is the answer
  // Each line goes whole into a pipe buffer, so no writer thread is needed.
  if (line.size() > 60'000) return 0;

  int requests[2], responses[2];
  if (::pipe2(requests, O_CLOEXEC) != 0) fuzz::broken("pipe");
  if (::pipe2(responses, O_CLOEXEC) != 0) fuzz::broken("pipe");
  std::string written(line);
  written += '\n';
  if (::write(responses[1], written.data(), written.size()) != static_cast<ssize_t>(written.size()))
    fuzz::broken("cannot fill the pipe");
  ::close(responses[1]);

  asio::io_context io;
  AgentPipe pipe(std::make_unique<NoProcess>(), platform::PipeStream(io, requests[1]),
                 platform::PipeStream(io, responses[0]), nullptr);
  auto outcome = asio::co_spawn(io, exchange(pipe, "status", nullptr), asio::use_future);
  // Only until the answer: what the pipe may still keep pending while it
  // lives (a time limit's timer) is no part of this input's verdict.
  while (outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
  ::close(requests[0]);
  const Result<Json> answer = outcome.get();

  const bool has_nul = line.find('\0') != std::string_view::npos || line.starts_with("\xEF\xBB\xBF");
  const auto expected = has_nul ? std::nullopt : expected_outcome(line);
  if (!expected) {
    if (answer) fuzz::broken("an answer nlohmann refuses was accepted");
    return 0;
  }
  if (expected->has_value()) {
    if (answer && *answer != **expected) fuzz::broken("the result differs from nlohmann's");
    // Where our reader refuses what nlohmann reads (the json_reader target
    // tells those cases apart), the exchange reports an invalid response.
    if (!answer && answer.error() != text::kInvalidResponse) fuzz::broken("a valid answer failed otherwise");
  } else if (answer || (answer.error() != expected->error() && answer.error() != text::kInvalidResponse)) {
    fuzz::broken("the agent's error text did not come through unchanged");
  }
  return 0;
}
