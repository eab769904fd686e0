#include "app/host_setup.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>

#include "app/request_watch.hpp"
#include "app/startup_task.hpp"
#include "platform/process.hpp"
#include "shell/ui_thread.hpp"

namespace duvovu {
namespace {

std::function<asio::awaitable<void>()> update_check(const Host& host, UpdateContext& update_context) {
  return [&host, &update_context] { return run_update_check(host, update_context); };
}

asio::awaitable<bool> ask_ui_thread(std::function<bool()> question) {
  co_return co_await async_run(shell::ui_thread, std::move(question), asio::use_awaitable);
}

RequestWatchHooks watch_hooks(RequestNoticeShell shell) {
  return {[attended = std::move(shell.window_attended)] { return ask_ui_thread(attended); },
          [notify = std::move(shell.notify)](RequestNotice notice) {
            shell::post_to_ui([notify, notice = std::move(notice)] { notify(notice); });
          }};
}

}  // namespace

HostServices::HostServices(gateway::DesktopShell& desktop, const Host& host, UpdateContext& update_context)
    : registration(platform::make_startup_registration(platform::own_executable().value_or(std::filesystem::path()))),
      for_page{desktop, update_check(host, update_context), platform::own_executable(), registration.get()} {}

void begin_startup_task(const asio::any_io_executor& executor, const Host& host, UpdateContext& update_context,
                        std::function<void()> show_main_window, AsyncMutex::Guard start_under_way,
                        RequestNoticeShell notices, std::chrono::steady_clock::duration request_poll) {
  auto start_watch = [executor, host, request_poll, watch = watch_hooks(std::move(notices))] {
    asio::co_spawn(executor, watch_runtime_requests(host, request_poll, watch), asio::detached);
  };
  StartupHooks hooks{[show = std::move(show_main_window)] { shell::post_to_ui(show); },
                     update_check(host, update_context), std::move(start_watch)};
  asio::co_spawn(executor,
                 startup_task(host, installed_agent_config(), UpdateSchedule{}, std::move(hooks),
                              std::move(start_under_way)),
                 asio::detached);
}

}  // namespace duvovu
