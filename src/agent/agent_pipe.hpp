#pragma once
// The agent pipe: one launched agent, its request and response streams, its
// containment and its request counter; and the exchange of one numbered
// request line for one response line.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "agent/exchange_watchdog.hpp"
#include "agent/secure_line.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/process.hpp"

namespace duvovu {

inline constexpr std::size_t kTransferLimit = 4'194'304;
inline constexpr std::chrono::seconds kExchangeLimit{75};

namespace text {
inline constexpr const char* kAgentStarting = "Duvovu is starting. If it does not connect, restart the app.";
inline constexpr const char* kInvalidRequest = "Invalid request";
inline constexpr const char* kRequestTooLarge = "Duvovu request exceeds the transfer limit";
inline constexpr const char* kAgentStopped = "Duvovu agent stopped";
inline constexpr const char* kPipeClosed = "Duvovu pipe closed";
inline constexpr const char* kResponseTooLarge = "Duvovu response exceeds the transfer limit";
inline constexpr const char* kInvalidResponse = "Invalid agent response";
inline constexpr const char* kTimedOut = "Duvovu agent timed out. Restart Duvovu to reconnect.";
}  // namespace text

class AgentPipe {
 public:
  AgentPipe(std::unique_ptr<platform::ChildProcess> process, platform::PipeStream requests,
            platform::PipeStream responses, std::unique_ptr<platform::Containment> containment,
            std::chrono::steady_clock::duration exchange_limit = kExchangeLimit);
  AgentPipe(const AgentPipe&) = delete;
  AgentPipe& operator=(const AgentPipe&) = delete;
  // Releasing terminates the agent unless it was waited for, closes both
  // streams and releases the containment, which ends whatever the agent started.
  ~AgentPipe();

  std::uint64_t requests_numbered() const { return counter_; }
  // An exchange was given up midway: the pipe may hold part of a request or
  // an unread answer, so no later exchange may use it.
  bool abandoned() const { return abandoned_; }
  platform::ChildProcess& process() { return *process_; }

  // Terminates (unless already waited for) and waits for the agent.
  asio::awaitable<void> end_agent();

 private:
  friend asio::awaitable<Result<Json>> exchange(AgentPipe& pipe, std::string_view method, Json value);

  // Writes the request line and collects the response line, parsed; a
  // failure is the breach to report.
  asio::awaitable<Result<Json>> transact(const SecureLine& line);

  std::unique_ptr<platform::ChildProcess> process_;
  platform::PipeStream requests_;
  platform::PipeStream responses_;
  std::unique_ptr<platform::Containment> containment_;
  std::uint64_t counter_ = 0;
  bool abandoned_ = false;
  // The time limit of the exchange under way.
  ExchangeWatchdog watchdog_;
  // The request line being sent; and what the agent sent: the response line
  // being collected and, between exchanges, any bytes that came after the
  // last line. One block each for the pipe's life, kept at its largest size
  // and wiped after each line.
  SecureLine outgoing_;
  SecureLine incoming_;
};

// One exchange on a pipe the caller holds exclusively. Any breach of the
// protocol ends the agent; an error the agent reports is returned unchanged.
// On a pipe whose earlier exchange was abandoned it fails at once with
// "Duvovu agent stopped" and sends nothing.
asio::awaitable<Result<Json>> exchange(AgentPipe& pipe, std::string_view method, Json value);

}  // namespace duvovu
