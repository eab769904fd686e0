// duvovu-page-harness: the embedded page and the real command gateway on the
// loopback, for browser tests. See README.md for the command line and the
// protocol.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/signal_set.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <csignal>
#include <future>
#include <iostream>
#include <vector>

#include "agent/agent_start.hpp"
#include "app/lifecycle.hpp"
#include "bridge_endpoint.hpp"
#include "core/app_identity.hpp"
#include "core/task_pool.hpp"
#include "gateway/embedded_origin.hpp"
#include "page_files.hpp"
#include "platform/process.hpp"

namespace {

using namespace duvovu;

// Its own storage folder and credential, so a run outside a test session
// never touches an installed Duvovu's data.
constexpr const char* kHarnessIdentifier = "com.quenrich.corvanta.bridge.page-harness";

// The agent gets less time to say goodbye than in the product: nobody waits
// on a test harness.
constexpr auto kHarnessShutdownLimit = std::chrono::seconds(5);

// As the desktop host's startup task: a failed start is what every status
// document reports from then on.
asio::awaitable<void> start_agent(Host host, AgentStartConfig config) {
  auto started = co_await agent_start(host, std::move(config));
  if (started) co_return;
  auto failure = co_await host.agent_failure().lock();
  *failure = std::move(started.error());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  auto options = harness::parse_options(arguments);
  if (!options) {
    std::cerr << "duvovu-page-harness: " << options.error() << "\n" << harness::kUsage;
    return 2;
  }
  if (options->help) {
    std::cout << harness::kUsage;
    return 0;
  }

  TaskPool pool;
  Host host;
  auto registration = platform::make_startup_registration(platform::own_executable().value_or(""));

  asio::ip::tcp::acceptor acceptor(pool);
  try {
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), options->port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
  } catch (const std::system_error& error) {
    std::cerr << "duvovu-page-harness: cannot listen on 127.0.0.1:" << options->port << ": " << error.what() << "\n";
    return 1;
  }

  // The page is offered once the agent start has ended, so its first status
  // already shows how that went.
  const AgentStartConfig config{kHarnessIdentifier, std::string(kVersion), options->install_dir, options->install_dir};
  asio::co_spawn(pool, start_agent(host, config), asio::use_future).get();

  harness::HttpHandler handler = [&](harness::HttpRequest request) -> asio::awaitable<harness::HttpResponse> {
    if (request.method == "POST" && request.target == "/bridge_call") {
      co_return co_await harness::bridge_endpoint(host, *options, *registration, std::move(request));
    }
    if (request.method == "GET") co_return harness::page_file(request.target);
    co_return harness::HttpResponse{};
  };
  asio::co_spawn(pool, harness::serve_http(acceptor, handler), asio::detached);

  std::promise<void> ended;
  Lifecycle lifecycle(host, pool.get_executor(), kHarnessShutdownLimit, [&ended] { ended.set_value(); });
  asio::signal_set signals(pool, SIGTERM, SIGINT);
  signals.async_wait([&lifecycle](std::error_code error, int) {
    if (!error) lifecycle.quit();
  });

  std::cout << "http://" << gateway::kAssetHost << ":" << acceptor.local_endpoint().port() << "/index.html"
            << std::endl;

  ended.get_future().wait();
  asio::post(acceptor.get_executor(), [&acceptor] { acceptor.close(); });
  pool.stop();
  pool.join();
  return 0;
}
