#pragma once
// Handing work to the UI thread from the async runtime. Awaiting its result
// there without blocking a task is async_run(ui_thread, work, token).
//
// Work posted before the event loop is ready waits for it; work posted after
// the shell has closed is dropped (an awaiting task then stays suspended
// until the task pool ends: the process is ending).
#include "core/async_run.hpp"
#include "shell/ui_queue.hpp"

namespace duvovu::shell {

// False when the shell has closed and the work was dropped.
bool post_to_ui(UiWork work);

// Called by the application on the UI thread: once the event loop is ready
// (runs what waited), and when it is about to end (drops from then on).
void open_ui_queue();
void close_ui_queue();

// The UI thread as an executor, for async_run.
struct UiThread : StatelessExecutor<UiThread> {
  template <class F>
  void execute(F f) const {
    post_to_ui(std::move(f));
  }
};
inline constexpr UiThread ui_thread{};

}  // namespace duvovu::shell
