#pragma once
// A toolkit without a display, for the desktop host's sequence on either
// system: it writes down each step the host asks of it, with what it found
// there, and its event loop serves the UI queue on the thread that runs the
// sequence (fake_toolkit.cpp stands in for the toolkit's wake). What the
// person or the system does once the loop runs is `while_running`.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop_toolkit.hpp"
#include "scripted_shell.hpp"

namespace duvovu::testing {

class FakeToolkit final : public DesktopToolkit {
 public:
  explicit FakeToolkit(Host host) : host_(std::move(host)) {}

  // Set beforehand.
  std::optional<std::string> start_failure;
  std::optional<std::string> window_failure;
  // How many times close_dialogs() finds a dialog still open.
  int dialogs_left_open = 0;
  // Runs on the UI thread once the loop has begun.
  std::function<void(FakeToolkit&)> while_running;
  // Runs on a thread of its own once the loop has begun (a person or another
  // program, who reaches the UI thread through the UI queue); the loop's end
  // waits for it.
  std::function<void(FakeToolkit&)> meanwhile;
  // The loop gives up (returning -1) after this long without end_loop().
  std::chrono::seconds loop_limit{60};

  // Recorded.
  std::vector<std::string> steps;
  ToolkitEvents events;
  std::function<void(std::string_view id)> tray_item;
  // What a check run at a step found; see check_at().
  std::vector<std::string> findings;
  ScriptedShell shell;

  // `check` runs when the step named `step` is taken; what it returns goes
  // into `findings`.
  void check_at(std::string step, std::function<std::string()> check) {
    checks_.push_back({std::move(step), std::move(check)});
  }

  gateway::DesktopShell& desktop_shell() override { return shell; }
  Status start(ToolkitEvents given) override;
  int refuse_beside_elevated_host() override;
  Status create_window(PageLink page, bool shown_at_start) override;
  Result<std::unique_ptr<shell::Tray>> create_tray(std::function<void(std::string_view id)> on_item) override;
  void show_at_start() override { step("show at start"); }
  void show_window() override { step("show window"); }
  bool window_shown() override { return false; }
  bool window_attended() override { return false; }
  void quit_finished() override { step("quit finished"); }
  int run_loop() override;
  void end_loop() override;
  bool close_dialogs() override;
  void retry_later(std::function<void()> work) override;
  void end_ui() override { step("end ui"); }
  void release_window() override { step("release window"); }
  void finish() override { step("finish"); }
  void start_again() override { step("start again"); }

  // Whether the agent's start holds its lock now.
  bool agent_starting() const { return !host_.agent_start().try_lock().owns(); }

 private:
  struct Check {
    std::string step;
    std::function<std::string()> check;
  };
  void step(std::string name);

  Host host_;
  std::vector<Check> checks_;
  bool loop_ended_ = false;
  std::vector<std::function<void()>> retries_;
};

}  // namespace duvovu::testing
