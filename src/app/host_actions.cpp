#include "app/host_actions.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <string>

#include "app/command_line.hpp"
#include "core/app_identity.hpp"

namespace duvovu {

bool has_background_argument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--background") return true;
  }
  return false;
}

int report_start_failure(std::string_view description) {
  write_standard_stream(StandardStream::error,
                        "Cannot start " + std::string(kProductName) + ": " + std::string(description) + "\n");
  return 1;
}

void run_tray_item(std::string_view id, Lifecycle& lifecycle, const Host& host, const asio::any_io_executor& executor,
                   const std::function<void()>& show_main_window) {
  if (id == "open") {
    show_main_window();
  } else if (id == "pause") {
    asio::co_spawn(executor, pause_toggle(host), asio::detached);
  } else if (id == "quit") {
    lifecycle.quit();
  }
}

}  // namespace duvovu
