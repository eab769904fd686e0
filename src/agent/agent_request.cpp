/*
 * Holds the connection lock across the whole exchange; an empty connection fails at once and sends
 * nothing.
 */
#include "agent/agent_request.hpp"

namespace duvovu {

asio::awaitable<Result<Json>> agent_request(Host host, std::string_view method, Json value) {
  auto connection = co_await host.agent_connection().lock();
  if (!*connection) co_return fail(text::kAgentStarting);
  co_return co_await exchange(**connection, method, std::move(value));
}

}  // namespace duvovu
