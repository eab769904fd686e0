#pragma once
// One desktop host per user: a later launch hands over to the running one.
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace duvovu::platform {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;  // stops accepting hand-overs
};

enum class InstanceOutcome { first, handed_over };

struct InstanceClaim {
  InstanceOutcome outcome = InstanceOutcome::first;
  std::unique_ptr<InstanceLock> lock;  // held by the first instance only
};

// Becomes the first instance for `identifier`, or hands over to the running one
// (which then calls its `on_second_launch`, on a background thread). Anything
// that goes wrong on the way counts as being first. `on_quit_request` runs,
// on the same thread, when a later launch asks this instance to quit.
InstanceClaim claim_instance(std::string_view identifier, std::function<void()> on_second_launch,
                             std::function<void()> on_quit_request = {});

enum class QuitOutcome { ended, none_running, failed };

// Asks the running instance to quit (in order, as its tray's Quit does) and
// waits at most `patience` for its process to end. Never becomes an instance
// itself: uninstallers and setup programs use this before replacing files.
QuitOutcome quit_running_instance(std::string_view identifier, std::chrono::milliseconds patience);

}  // namespace duvovu::platform
