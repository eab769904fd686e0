#include "app/host_runtime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>

#include "app/request_watch.hpp"
#include "app/startup_task.hpp"
#include "core/app_identity.hpp"
#include "core/startup_trace.hpp"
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

}  // namespace

HostRuntime::HostRuntime(DesktopToolkit& toolkit, Host host, HostSettings settings,
                         std::unique_ptr<platform::InstanceLock> instance)
    : toolkit_(toolkit),
      settings_(std::move(settings)),
      instance_(std::move(instance)),
      host_(std::move(host)),
      registration_(platform::make_startup_registration(platform::own_executable().value_or(std::filesystem::path()))),
      services_{toolkit.desktop_shell(), update_check(host_, update_context_), platform::own_executable(),
                registration_.get()},
      lifecycle_(host_, pool_.get_executor(), settings_.shutdown_limit, [this] { end_event_loop(); }) {
  update_context_.restart = [this] { restart(); };
}

ToolkitEvents HostRuntime::events() {
  return {[this] { lifecycle_.quit(); }, [this] { exit_request(); }};
}

Result<int> HostRuntime::run() {
  // The start order: the agent's start is begun before the window is made.
  // It runs on the task thread and in processes of its own (the keyring
  // read, the runtime's start, "initialize"), so it overlaps all the UI
  // thread does next: the window, the web view (the longest step of the
  // start, on Linux the web engine's module with it) and the page's load.
  // A status the page asks for meanwhile waits for the start, and so does a
  // quit. What the window needs to exist at all is checked before, when the
  // toolkit starts, so a host that cannot show its page starts no agent.
  begin_startup_task();
  auto window = toolkit_.create_window({host_, services_, pool_.get_executor()}, !settings_.background);
  if (!window) return fail(window.error());
  // The startup task reaches the window only through the UI queue.
  shell::open_ui_queue();

  auto tray = toolkit_.create_tray([this](std::string_view id) { on_tray_item(id); });
  if (!tray) return fail(tray.error());
  tray_ = std::move(*tray);
  if (!settings_.background) toolkit_.show_at_start();
  trace_point("setup step done");
  return toolkit_.run_loop();
}

void HostRuntime::begin_startup_task() {
  // Marked before any quit can arrive, so a quit during the start waits for it.
  auto start_under_way = lifecycle_.agent_start_under_way();
  std::function<bool()> attended = [this] { return toolkit_.window_attended(); };
  RequestWatchHooks watch{[attended] { return ask_ui_thread(attended); },
                          [this](RequestNotice notice) {
                            shell::post_to_ui([this, notice = std::move(notice)] {
                              if (tray_) tray_->notify(notice.title, notice.body);
                            });
                          }};
  auto start_watch = [executor = pool_.get_executor(), host = host_, poll = settings_.request_poll, watch] {
    asio::co_spawn(executor, watch_runtime_requests(host, poll, watch), asio::detached);
  };
  StartupHooks hooks{[this] { shell::post_to_ui([this] { toolkit_.show_window(); }); },
                     update_check(host_, update_context_), std::move(start_watch)};
  asio::co_spawn(pool_,
                 startup_task(host_, settings_.agent, UpdateSchedule{}, std::move(hooks), std::move(start_under_way)),
                 asio::detached);
}

void HostRuntime::on_tray_item(std::string_view id) {
  if (id == "open") {
    toolkit_.show_window();
  } else if (id == "pause") {
    asio::co_spawn(pool_, pause_toggle(host_), asio::detached);
  } else if (id == "quit") {
    lifecycle_.quit();
  }
}

// The shutdown task is done (on the task thread).
void HostRuntime::end_event_loop() {
  // When the queue is closed the loop is ending already; nothing is left to do.
  shell::post_to_ui([this] {
    toolkit_.quit_finished();
    finish_event_loop();
  });
}

// The loop ends once no dialog holds a nested loop.
void HostRuntime::finish_event_loop() {
  if (!toolkit_.close_dialogs()) {
    // Their nested loops unwind once control returns to them; posting
    // straight back would keep the event queue busy and never let them.
    toolkit_.retry_later([this] { finish_event_loop(); });
    return;
  }
  toolkit_.end_loop();
}

void HostRuntime::exit_request() {
  if (lifecycle_.allow_exit(0)) finish_event_loop();
}

// After an installed update: the ordered quit, then the same program again.
void HostRuntime::restart() {
  restart_requested_ = true;
  lifecycle_.quit();
}

void HostRuntime::tear_down() {
  // Also when the loop ended without the quit: the tray's removal may serve
  // the system's messages (Windows: a session's end) meanwhile.
  toolkit_.quit_finished();
  toolkit_.end_ui();
  shell::close_ui_queue();
  tray_.reset();
  stop_tasks_and_end_agent(pool_, host_);
  toolkit_.release_window();
  // Only now may a new launch become the first instance.
  instance_.reset();
}

}  // namespace duvovu
