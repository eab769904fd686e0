// A host stand-in for the containment test: launches the agent from the layout
// given as argv[1], lets it start a grandchild, says "ready" and waits to be killed.
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <iostream>
#include <thread>

#include "agent/agent_start.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  asio::thread_pool pool{1};
  duvovu::AgentStartConfig config{"probe", "0.2.0", argv[1], argv[1]};
  auto pipe = duvovu::launch_agent(pool.get_executor(), config);
  if (!pipe) return 3;
  auto answer = asio::co_spawn(pool, duvovu::exchange(**pipe, "status", nullptr), asio::use_future).get();
  if (!answer) return 4;
  std::cout << "ready" << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
