// What the process layer builds on its per-system launch.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "platform/process.hpp"

namespace duvovu::platform {

std::optional<int> run_and_wait(const LaunchSpec& spec) {
  asio::io_context context;
  auto child = launch(context.get_executor(), spec);
  if (!child) return std::nullopt;
  std::optional<int> status;
  auto wait_for_child = [&]() -> asio::awaitable<void> { status = co_await (*child)->wait(); };
  asio::co_spawn(context, wait_for_child(), asio::detached);
  context.run();
  return status;
}

}  // namespace duvovu::platform
