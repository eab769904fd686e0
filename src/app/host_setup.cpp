#include "app/host_setup.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/startup_task.hpp"
#include "platform/process.hpp"
#include "shell/ui_thread.hpp"

namespace duvovu {
namespace {

std::function<asio::awaitable<void>()> update_check(const Host& host, UpdateContext& update_context) {
  return [&host, &update_context] { return run_update_check(host, update_context); };
}

}  // namespace

HostServices::HostServices(DesktopShell& desktop, const Host& host, UpdateContext& update_context)
    : registration(platform::make_startup_registration(platform::own_executable().value_or(std::filesystem::path()))),
      for_page{desktop, update_check(host, update_context), platform::own_executable(), registration.get()} {}

void begin_startup_task(const asio::any_io_executor& executor, const Host& host, UpdateContext& update_context,
                        std::function<void()> show_main_window, AsyncMutex::Guard start_under_way) {
  StartupHooks hooks{[show = std::move(show_main_window)] { shell::post_to_ui(show); },
                     update_check(host, update_context)};
  asio::co_spawn(executor,
                 startup_task(host, installed_agent_config(), UpdateSchedule{}, std::move(hooks),
                              std::move(start_under_way)),
                 asio::detached);
}

}  // namespace duvovu
