#include "shell/linux/page_bridge_linux.hpp"

#include <asio/co_spawn.hpp>

#include "core/startup_trace.hpp"
#include "gateway/bridge_call.hpp"
#include "shell/linux/main_window_linux.hpp"
#include "shell/page_ipc.hpp"
#include "shell/ui_thread.hpp"

namespace duvovu::shell {

PageBridge::PageBridge(Host host, gateway::ShellServices& services, asio::any_io_executor executor)
    : host_(std::move(host)), services_(services), executor_(std::move(executor)) {}

void PageBridge::on_message(MainWindow& window, std::string message) {
  trace_point("page script posted its first message");
  auto request = parse_ipc_message(message);
  if (!request) return;  // nothing to answer

  const auto handle = reinterpret_cast<std::uintptr_t>(&window);
  const bool status = request->call && request->call->method == "status";
  auto answer = [handle, status, id = request->id](Result<Json> reply) {
    post_to_ui([handle, status, script = settle_script(id, reply)] {
      // The window may be gone by now; only the one that asked is answered.
      if (auto* main = find_main_window(); main != nullptr && reinterpret_cast<std::uintptr_t>(main) == handle) {
        main->run_in_page(script);
        if (status) trace_point("first status handed to the page");
      }
    });
  };
  if (!request->call) {
    answer(fail(request->call.error()));
    return;
  }

  gateway::Caller caller{window.GetName().ToStdString(), handle};
  asio::co_spawn(executor_,
                 gateway::bridge_call(host_, services_, std::move(caller), std::move(request->call->method),
                                      std::move(request->call->value)),
                 [answer](std::exception_ptr error, Result<Json> reply) {
                   answer(error ? fail(kActionUnfinished) : std::move(reply));
                 });
}

}  // namespace duvovu::shell
