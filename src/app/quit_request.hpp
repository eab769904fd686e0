#pragma once
// A quit request from another launch ("--quit"), answered on the thread that
// serves hand-overs: the UI thread reads whether the window is shown and
// starts the quit procedure in one step, so the answer is the window's state
// at the moment the quit began. Both desktop hosts use it.
#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "platform/single_instance.hpp"
#include "shell/ui_thread.hpp"

namespace duvovu {

inline platform::WindowState quit_on_request(std::function<bool()> shown_then_quit) {
  using platform::WindowState;
  auto answer = std::make_shared<std::promise<bool>>();
  auto shown = answer->get_future();
  // Not taken: the host is ending already, and its window with it.
  if (!shell::post_to_ui([answer, shown_then_quit = std::move(shown_then_quit)] { answer->set_value(shown_then_quit()); }))
    return WindowState::hidden;
  if (shown.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return WindowState::hidden;
  try {
    return shown.get() ? WindowState::shown : WindowState::hidden;
  } catch (const std::future_error&) {  // dropped as the UI thread closed
    return WindowState::hidden;
  }
}

}  // namespace duvovu
