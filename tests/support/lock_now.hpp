#pragma once
// Reaches a Locked value from a test body, before the test's tasks start or
// after they ended: nobody may hold the lock then, and a holder left behind
// fails the test.
#include <stdexcept>

#include "core/locked.hpp"

namespace duvovu::testing {

template <class T>
typename Locked<T>::Guard lock_now(Locked<T>& locked) {
  auto guard = locked.try_lock();
  if (!guard) throw std::logic_error("the lock is still held");
  return guard;
}

}  // namespace duvovu::testing
