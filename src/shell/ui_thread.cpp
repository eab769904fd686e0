#include "shell/ui_thread.hpp"

#include "shell/ui_wake.hpp"

namespace duvovu::shell {
namespace {

UiQueue& queue() {
  static UiQueue instance(wake_ui_thread);
  return instance;
}

}  // namespace

bool post_to_ui(UiWork work) { return queue().post(std::move(work)); }

void open_ui_queue() {
  prepare_ui_wake();
  queue().open();
}

void close_ui_queue() {
  queue().close();
  end_ui_wake();
}

void run_queued_ui_work() { queue().run_one(); }

}  // namespace duvovu::shell
