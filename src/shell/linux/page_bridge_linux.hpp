#pragma once
// Connects the page's messages to bridge_call: each call runs as its own task
// on the async runtime, and its reply goes back to the page on the UI thread.
#include <asio/any_io_executor.hpp>
#include <string>

#include "agent/host.hpp"
#include "gateway/services.hpp"

namespace duvovu::shell {

class MainWindow;

class PageBridge {
 public:
  PageBridge(Host host, gateway::ShellServices& services, asio::any_io_executor executor);

  // UI thread: a message the page in `window` posted.
  void on_message(MainWindow& window, std::string message);

 private:
  Host host_;
  gateway::ShellServices& services_;
  asio::any_io_executor executor_;
};

}  // namespace duvovu::shell
