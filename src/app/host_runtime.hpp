#pragma once
// Everything the desktop host owns beside its toolkit, from the instance
// lock to the task pool, and what it does with them on the UI thread: the
// setup step, the end of the event loop once the quit is done, and the
// tear-down in order. desktop_host.cpp runs them in sequence.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "agent/agent_start.hpp"
#include "agent/host.hpp"
#include "app/desktop_toolkit.hpp"
#include "app/lifecycle.hpp"
#include "core/result.hpp"
#include "core/task_pool.hpp"
#include "gateway/services.hpp"
#include "platform/single_instance.hpp"
#include "platform/startup_registration.hpp"
#include "shell/tray.hpp"
#include "update/update_check.hpp"

namespace duvovu {

struct HostSettings {
  // The instance claimed, and the name of the agent's storage and credential.
  std::string identifier;
  // How long the agent gets to answer "shutdown" when the host quits.
  std::chrono::steady_clock::duration shutdown_limit;
  // How often the host looks for runtime requests while the window is out of sight.
  std::chrono::steady_clock::duration request_poll;
  // Started with "--background": the window stays hidden at start.
  bool background = false;
  AgentStartConfig agent;
};

class HostRuntime {
 public:
  HostRuntime(DesktopToolkit& toolkit, Host host, HostSettings settings, std::unique_ptr<platform::InstanceLock> instance);
  HostRuntime(const HostRuntime&) = delete;
  HostRuntime& operator=(const HostRuntime&) = delete;

  // What the toolkit reports from the system.
  ToolkitEvents events();

  // The setup step, then the event loop: the loop's exit code, or why the
  // window or the tray could not be made.
  Result<int> run();
  // After the loop, or after a failed setup step: from here on nothing new
  // reaches the UI thread, and no task runs.
  void tear_down();

  // The quit procedure (the tray's Quit, "--quit" from another launch).
  void quit() { lifecycle_.quit(); }
  bool restart_requested() const { return restart_requested_.load(); }
  DesktopToolkit& toolkit() { return toolkit_; }

 private:
  void begin_startup_task();
  void on_tray_item(std::string_view id);
  void end_event_loop();
  void finish_event_loop();
  void exit_request();
  void restart();

  DesktopToolkit& toolkit_;
  const HostSettings settings_;
  std::unique_ptr<platform::InstanceLock> instance_;
  Host host_;
  UpdateContext update_context_;
  std::unique_ptr<platform::StartupRegistration> registration_;
  gateway::ShellServices services_;
  std::atomic<bool> restart_requested_ = false;
  std::unique_ptr<shell::Tray> tray_;
  TaskPool pool_;
  Lifecycle lifecycle_;
};

}  // namespace duvovu
