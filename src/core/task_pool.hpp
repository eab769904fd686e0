#pragma once
// The pool that runs the host's tasks: one thread.
//
// Work awaited with a time limit (within(), within.hpp) runs both
// branches on the task executor, and the branch that finishes first signals
// cancellation straight into the other. Asio's cancellation slots are not
// thread-safe, so the two branches must never run on two threads at once;
// with one task thread they cannot. Blocking work (downloads, digests) runs
// on threads of its own and only hands its result back here.
#include <asio/thread_pool.hpp>

namespace duvovu {

class TaskPool : public asio::thread_pool {
 public:
  TaskPool() : asio::thread_pool(1) {}

  // After stop() and join(): destroys the tasks still suspended here, and
  // whatever their frames hold, now rather than with the pool, so that they
  // never outlive what they refer to.
  void destroy_suspended_tasks() { shutdown(); }
};

}  // namespace duvovu
