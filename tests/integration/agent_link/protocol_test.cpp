// The agent pipe against real child processes started by the real launch code.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <future>

#include "agent/agent_request.hpp"
#include "test_layout.hpp"
#include "core/task_pool.hpp"

namespace duvovu::testing {
namespace {

using namespace std::chrono_literals;

// Exercises the agent pipe over a scripted child process: request numbering, size limits, answer
// shapes, and which failures end the agent. Most tests give Session a scenario text; it writes the
// text into a fresh layout, launches the agent there, and send runs one exchange to its end on the
// pool. Tests then look at the result, at the lines the agent recorded, and at whether the process
// was waited for. The pipe runs on the pool's executor, so the destructor releases the pipe before
// it joins the pool.
struct Session {
  TaskPool pool;
  TestLayout layout;
  std::unique_ptr<AgentPipe> pipe;

  explicit Session(const std::string& scenario, std::chrono::steady_clock::duration limit = kExchangeLimit)
      : layout(scenario) {
    auto launched = launch_agent(pool.get_executor(), layout.config(limit));
    EXPECT_TRUE(launched) << launched.error();
    pipe = std::move(*launched);
  }
  ~Session() {
    pipe.reset();
    pool.join();
  }
  Result<Json> send(std::string method, Json value = nullptr) {
    return run(pool, exchange(*pipe, method, std::move(value)));
  }
  // Indexes differ by one from layout.recorded(): element 0 here is the first request line, which
  // is element 1 there.
  std::vector<Json> requests() const {
    auto lines = layout.recorded();
    lines.erase(lines.begin());  // the start record
    return lines;
  }
};

// Dumping the text as JSON quotes it and escapes its line feeds, so an answer that ends in a line
// feed still fills just one scenario line. The line feed added at the end closes that scenario
// line.
std::string raw(const std::string& text) { return "raw " + Json(text).dump() + "\n"; }

// A request whose JSON text is exactly `size` bytes long.
Json padded_value(std::uint64_t id, std::size_t size) {
  // The id must be the number the pipe will give the request, and the method sent must be "pad",
  // or the size is off. With id 1 the shell takes 34 bytes, so a size of 100 leaves 66 letters; a
  // 'p' needs no escape and stays one byte.
  const std::string shell = R"({"id":)" + std::to_string(id) + R"(,"method":"pad","value":""})";
  return std::string(size - shell.size(), 'p');
}

TEST(AgentPipe, NumbersRequestsFromOneAndARefusedRequestUsesUpItsNumber) {
  Session session("");
  ASSERT_EQ(session.send("initialize", {{"mode", "personal"}}).value(),
            (Json{{"method", "initialize"}, {"value", {{"mode", "personal"}}}}));
  // The JSON text alone fills the limit, so its line feed would be one byte too many. The pipe
  // refuses it before the agent sees anything, yet number 2 is spent: the agent records only 1 and
  // 3.
  EXPECT_EQ(session.send("pad", padded_value(2, kTransferLimit)).error(), text::kRequestTooLarge);
  ASSERT_TRUE(session.send("status"));

  auto requests = session.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].dump(), R"({"id":1,"method":"initialize","value":{"mode":"personal"}})");
  EXPECT_EQ(requests[1].dump(), R"({"id":3,"method":"status","value":null})");
  EXPECT_EQ(session.pipe->requests_numbered(), 3u);
}

TEST(AgentPipe, RequestLimitIsExactAndARefusalLeavesTheAgentRunning) {
  Session session(raw(R"({"id":{id},"result":true})" "\n") + raw(R"({"id":{id},"result":"after"})" "\n"));
  // One byte under the limit leaves just enough room for the line feed.
  ASSERT_EQ(session.send("pad", padded_value(1, kTransferLimit - 1)).value(), true);
  EXPECT_EQ(session.send("pad", padded_value(2, kTransferLimit)).error(), text::kRequestTooLarge);
  EXPECT_FALSE(session.pipe->process().waited());
  EXPECT_EQ(session.send("status").value(), "after");
  EXPECT_EQ(session.layout.recorded()[1].dump().size(), kTransferLimit - 1);
}

TEST(AgentPipe, ResponseLimitCountsTheLineFeed) {
  Session session("big 4194304\nbig 4194305\n");
  auto accepted = session.send("status");
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(session.send("status").error(), text::kResponseTooLarge);
  // An oversized answer ends the agent, whereas a refused oversized request leaves it running.
  EXPECT_TRUE(session.pipe->process().waited());
}

struct ResponseCase {
  const char* name;
  std::string answer;  // written for request 1
  Result<Json> expected;
};

class ResponseShapes : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ResponseShapes, AreAcceptedOrEndTheAgent) {
  const auto& example = GetParam();
  Session session(raw(example.answer));
  auto outcome = session.send("status");
  EXPECT_EQ(outcome, example.expected);
  // An error text sent by the agent is also a failed result, but a well-formed answer. With "Wrong
  // connection code" breach is false and the process must still be running; only an invalid
  // response ends it.
  const bool breach = !example.expected && example.expected.error() == text::kInvalidResponse;
  EXPECT_EQ(session.pipe->process().waited(), breach);
}

INSTANTIATE_TEST_SUITE_P(
    AgentPipe, ResponseShapes,
    ::testing::Values(
        ResponseCase{"Result", R"({"id":{id},"result":{"a":[1,2]}})" "\n", Json{{"a", {1, 2}}}},
        ResponseCase{"CarriageReturnLineFeed", R"({"id":{id},"result":1})" "\r\n", Json(1)},
        ResponseCase{"NullResult", R"({"id":{id},"result":null})" "\n", Json(nullptr)},
        ResponseCase{"ExtraMembersIgnored", R"({"id":{id},"result":2,"note":"x"})" "\n", Json(2)},
        ResponseCase{"AgentError", R"({"id":{id},"error":"Wrong connection code"})" "\n",
                     fail("Wrong connection code")},
        ResponseCase{"EmptyAgentError", R"({"id":{id},"error":""})" "\n", fail("")},
        ResponseCase{"IdWithFraction", R"({"id":{id}.0,"result":1})" "\n", fail(text::kInvalidResponse)},
        ResponseCase{"NegativeId", R"({"id":-{id},"result":1})" "\n", fail(text::kInvalidResponse)},
        ResponseCase{"IdAsText", R"({"id":"{id}","result":1})" "\n", fail(text::kInvalidResponse)},
        ResponseCase{"OtherId", R"({"id":9,"result":1})" "\n", fail(text::kInvalidResponse)},
        ResponseCase{"ResultAndError", R"({"id":{id},"result":1,"error":"x"})" "\n", fail(text::kInvalidResponse)},
        ResponseCase{"NeitherResultNorError", R"({"id":{id}})" "\n", fail(text::kInvalidResponse)},
        ResponseCase{"ErrorAsNumber", R"({"id":{id},"error":5})" "\n", fail(text::kInvalidResponse)},
        ResponseCase{"OnlyALineFeed", "\n", fail(text::kInvalidResponse)},
        ResponseCase{"NotJson", "hello\n", fail(text::kInvalidResponse)},
        ResponseCase{"NotAnObject", "[1]\n", fail(text::kInvalidResponse)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AgentPipe, SecondLineOfOneReadAnswersTheNextExchange) {
  // The first request brings two lines, the second already numbered 2. The next exchange takes
  // that line from the buffer, which is why its answer still names the method "first".
  Session session("twice\nsilent\n");
  EXPECT_TRUE(session.send("first"));
  auto buffered = session.send("second");  // the agent stays silent: the buffered line answers
  ASSERT_TRUE(buffered) << buffered.error();
  EXPECT_EQ((*buffered)["method"], "first");
  EXPECT_TRUE(session.send("third"));
}

TEST(AgentPipe, BufferedLineForAnEarlierNumberIsRejected) {
  Session session("twice\n");
  EXPECT_TRUE(session.send("first"));
  // The refusal spends number 2 without reading anything, so the request after it is number 3 and
  // no longer matches the buffered line.
  EXPECT_EQ(session.send("pad", padded_value(2, kTransferLimit)).error(), text::kRequestTooLarge);
  EXPECT_EQ(session.send("third").error(), text::kInvalidResponse);  // buffered answer carries 2
}

TEST(AgentPipe, AgentClosingMidLineIsAClosedPipe) {
  Session session("cut " + Json(R"({"id":1,"res)").dump() + "\n");
  EXPECT_EQ(session.send("status").error(), text::kPipeClosed);
  EXPECT_TRUE(session.pipe->process().waited());
}

TEST(AgentPipe, SilenceTimesOutAndLaterRequestsFailAtOnce) {
  Session session("silent\n", 300ms);
  EXPECT_EQ(session.send("status").error(), text::kTimedOut);
  EXPECT_TRUE(session.pipe->process().waited());
  // The timeout has already ended the agent, so this request fails with its own text instead of
  // waiting out another limit.
  EXPECT_EQ(session.send("status").error(), text::kAgentStopped);
}

// The limit runs from each exchange's own start, not from that of an earlier
// one, however the pipe keeps it.
TEST(AgentPipe, EachExchangeHasTheWholeLimit) {
  constexpr auto kLimit = 400ms;
  Session session("echo\nsilent\n", kLimit);
  ASSERT_TRUE(session.send("status"));
  std::this_thread::sleep_for(kLimit * 2 / 3);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(session.send("status").error(), text::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - started, kLimit);
}

// The limit ends a write the agent never takes, too.
TEST(AgentPipe, AWriteTheAgentNeverReadsTimesOut) {
  Session session("deaf\n", 300ms);
  EXPECT_EQ(session.send("pad", padded_value(1, 1 << 20)).error(), text::kTimedOut);
  EXPECT_TRUE(session.pipe->process().waited());
}

// The limit of an exchange is nothing its loop waits for once the exchange is
// over: a loop run until it has no more work ends with the answer.
TEST(AgentPipe, AnAnsweredExchangeLeavesNoWorkOnItsLoop) {
  asio::io_context io;
  TestLayout layout("echo\n");
  auto pipe = launch_agent(io.get_executor(), layout.config(kExchangeLimit));
  ASSERT_TRUE(pipe) << pipe.error();
  auto answer = asio::co_spawn(io, exchange(**pipe, "status", nullptr), asio::use_future);
  io.run_for(30s);  // returns at once when nothing is left
  EXPECT_TRUE(io.stopped()) << "work left after the exchange";
  ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
  EXPECT_TRUE(answer.get());
}

// The line buffer is reused: a short line after a long one is read alone.
TEST(AgentPipe, AShortLineAfterALongOneIsReadAlone) {
  Session session("big 1048576\necho\n");
  ASSERT_TRUE(session.send("status"));
  EXPECT_EQ(session.send("after").value(), (Json{{"method", "after"}, {"value", nullptr}}));
}

TEST(AgentPipe, UnencodableRequestIsRefusedWithoutTouchingTheAgent) {
  Session session("");
  // These bytes are not valid UTF-8, so no JSON text can carry them. The refusal comes before
  // anything is written, and the next request succeeds on the same agent.
  EXPECT_EQ(session.send("status", std::string("\xff\xfe")).error(), text::kInvalidRequest);
  EXPECT_TRUE(session.send("status"));
}

TEST(AgentRequest, EmptyConnectionMeansStarting) {
  asio::thread_pool pool{1};
  Host host;
  EXPECT_EQ(run(pool, agent_request(host, "status", nullptr)).error(), text::kAgentStarting);
}

}  // namespace
}  // namespace duvovu::testing
