#pragma once
// How the UI thread is woken for queued work: one file per toolkit.
namespace duvovu::shell {

void prepare_ui_wake();  // on the UI thread, before the queue opens
void wake_ui_thread();   // any thread; the UI thread then runs one queued item
void end_ui_wake();      // on the UI thread, after the queue has closed

// Runs one queued item: what a wake ends in on the UI thread.
void run_queued_ui_work();

}  // namespace duvovu::shell
