#include "agent/agent_request.hpp"

namespace duvovu {

asio::awaitable<Result<Json>> agent_request(const Host& host, std::string_view method, Json value) {
  auto connection = host.agent_connection;  // keeps the cell alive for the whole exchange
  auto guard = co_await connection->mutex.lock();
  if (!connection->value) co_return fail(text::kAgentStarting);
  co_return co_await exchange(*connection->value, method, std::move(value));
}

}  // namespace duvovu
