#pragma once
// One desktop host per user: a later launch hands over to the running one, and
// never becomes a second host beside it, whatever happens on the channel.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace duvovu::platform {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;  // stops accepting hand-overs
};

enum class InstanceOutcome {
  first,             // this process is the instance; `lock` holds it
  handed_over,       // the running instance took this launch over
  refused,           // this launch must end without a host; `reason` says why
  running_elevated,  // Windows: the running instance runs as administrator and cannot be reached
};

struct InstanceClaim {
  InstanceOutcome outcome = InstanceOutcome::first;
  std::unique_ptr<InstanceLock> lock;  // held by the first instance only
  std::string reason;                  // for `refused`
};

// Why a launch that found the instance running ended without an answer.
inline constexpr std::string_view kNoAnswer = "it is already running but did not answer; try again in a moment";

// What the running instance's window was when a quit request reached it.
enum class WindowState { hidden, shown };

// Becomes the first instance for `identifier`, or hands over to the running
// one (which then calls its `on_second_launch`, on a background thread). The
// lock decides who is first: a launch that finds it held and gets no answer,
// or cannot tell, is refused rather than run as a second host.
// `on_quit_request` runs, on a background thread, when a later launch asks
// this instance to quit; it starts the quit and reports the window's state.
InstanceClaim claim_instance(std::string_view identifier, std::function<void()> on_second_launch,
                             std::function<WindowState()> on_quit_request = {});

enum class QuitOutcome {
  ended_hidden,  // the running instance has ended; its window was hidden
  ended_shown,   // the running instance has ended; its window was shown
  none_running,
  failed,
};

// Asks the running instance to quit (in order, as its tray's Quit does) and
// waits at most `patience` for its process to end. Never becomes an instance
// itself: uninstallers and setup programs use this before replacing files.
QuitOutcome quit_running_instance(std::string_view identifier, std::chrono::milliseconds patience);

}  // namespace duvovu::platform
