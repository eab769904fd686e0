#pragma once
// One desktop host per user: a later launch hands over to the running one.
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
// that goes wrong on the way counts as being first.
InstanceClaim claim_instance(std::string_view identifier, std::function<void()> on_second_launch);

}  // namespace duvovu::platform
