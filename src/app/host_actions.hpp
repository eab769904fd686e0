#pragma once
// What every desktop host does the same way, whatever its toolkit: reading
// "--background", reporting a failed start, and the tray items' actions.
#include <asio/any_io_executor.hpp>
#include <functional>
#include <string_view>

#include "agent/host.hpp"
#include "app/lifecycle.hpp"

namespace duvovu {

// True when any argument after the program is exactly "--background".
bool has_background_argument(int argc, char** argv);

// Writes "Cannot start Corvanta Duvovu: <description>" to the standard error
// stream; returns the process's failure status.
int report_start_failure(std::string_view description);

// The tray item `id` chosen: "open" shows the main window, "pause" starts
// the pause toggle on `executor`, "quit" the quit procedure; others do nothing.
void run_tray_item(std::string_view id, Lifecycle& lifecycle, const Host& host, const asio::any_io_executor& executor,
                   const std::function<void()>& show_main_window);

}  // namespace duvovu
