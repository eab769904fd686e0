#pragma once
// async_run(where, work, token): runs `work` on `where` (an executor, or an
// execution context such as a pool) and completes `token` on the caller's own
// executor with what the work returned. It serves both blocking work
// (`blocking_thread`: a thread of its own, so the task thread never waits)
// and hand-offs to the UI thread (the shell's `ui_thread`).
//
// The work may refer to the awaiting coroutine's locals. So a caller's
// context that shuts down (the host's pool at exit) first waits for work
// already running to end, then drops the completions while everything they
// refer to still exists; work that `where` drops without running (a closed
// UI queue) counts as ended. A thread never touches a context that is gone.
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution.hpp>
#include <asio/execution_context.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/is_executor.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace duvovu {

// What an executor without state needs besides its `execute(f)`, which must
// never run `f` inside the call (asio::post requires that).
template <class Executor>
struct StatelessExecutor {
  Executor require(asio::execution::blocking_t::never_t) const noexcept { return static_cast<const Executor&>(*this); }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  friend bool operator==(const Executor&, const Executor&) noexcept { return true; }
  friend bool operator!=(const Executor&, const Executor&) noexcept { return false; }
};

// An executor that runs each function on a new thread of its own, for work
// that blocks (transfers, hashing, file writes, process waits).
struct BlockingThread : StatelessExecutor<BlockingThread> {
  template <class F>
  void execute(F f) const {
    std::thread(std::move(f)).detach();
  }
};
inline constexpr BlockingThread blocking_thread{};

namespace detail {

// The work started from one execution context, and the completions still
// waiting for it.
class RunningWork final : public asio::execution_context::service {
 public:
  struct Completion {
    virtual ~Completion() = default;
  };
  struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    bool open = true;
    std::size_t running = 0;
    std::list<std::unique_ptr<Completion>> waiting;
  };
  using Slot = std::list<std::unique_ptr<Completion>>::iterator;

  static inline asio::execution_context::id id;

  explicit RunningWork(asio::execution_context& context) : service(context) {}
  const std::shared_ptr<Registry>& registry() const { return registry_; }

 private:
  void shutdown() override {
    std::list<std::unique_ptr<Completion>> dropped;
    {
      std::unique_lock lock(registry_->mutex);
      registry_->open = false;
      registry_->ended.wait(lock, [this] { return registry_->running == 0; });
      dropped.swap(registry_->waiting);
    }
    // `dropped` goes here: the awaiting coroutines are destroyed the way the
    // context destroys any operation it never completed.
  }

  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

template <class Handler, class Guard>
struct CompletionFor final : RunningWork::Completion {
  CompletionFor(Handler h, Guard g) : handler(std::move(h)), guard(std::move(g)) {}
  Handler handler;
  Guard guard;  // keeps the caller's context's work count up while the work runs
};

// The work as `where` receives it. Moved, never copied; whichever instance
// still holds the work when it is destroyed, run or not, ends its count.
template <class Work, class Completion>
class RunJob {
 public:
  RunJob(Work work, std::shared_ptr<RunningWork::Registry> registry, RunningWork::Slot slot)
      : work_(std::move(work)), registry_(std::move(registry)), slot_(slot) {}
  RunJob(RunJob&& other) noexcept
      : work_(std::move(other.work_)), registry_(std::move(other.registry_)), slot_(other.slot_) {
    other.work_.reset();
  }
  RunJob& operator=(RunJob&&) = delete;
  ~RunJob() {
    if (!registry_) return;
    work_.reset();
    std::lock_guard lock(registry_->mutex);
    --registry_->running;
    registry_->ended.notify_all();
  }

  void operator()() {
    using R = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<R>) {
      (*work_)();
      complete([](Completion& completion) {
        asio::post(completion.guard.get_executor(), std::move(completion.handler));
      });
    } else {
      R result = (*work_)();
      complete([&result](Completion& completion) {
        asio::post(completion.guard.get_executor(),
                   [handler = std::move(completion.handler), result = std::move(result)]() mutable {
                     std::move(handler)(std::move(result));
                   });
      });
    }
    // The work and its result are gone before the count ends (~RunJob), so
    // before a shutdown waiting for it may go on.
    work_.reset();
  }

 private:
  // Hands the completion back unless the caller's context is shutting down.
  template <class PostCompletion>
  void complete(PostCompletion post_completion) {
    std::unique_ptr<RunningWork::Completion> taken;
    std::lock_guard lock(registry_->mutex);
    if (!registry_->open) return;
    taken = std::move(*slot_);
    registry_->waiting.erase(slot_);
    post_completion(static_cast<Completion&>(*taken));
  }

  std::optional<Work> work_;
  std::shared_ptr<RunningWork::Registry> registry_;
  RunningWork::Slot slot_;
};

template <class Where>
auto executor_of(Where& where) {
  using Plain = std::remove_cv_t<Where>;
  if constexpr (asio::is_executor<Plain>::value || asio::execution::is_executor<Plain>::value)
    return where;
  else
    return where.get_executor();
}

template <class R>
struct CompletionSignature {
  using type = void(R);
};
template <>
struct CompletionSignature<void> {
  using type = void();
};

}  // namespace detail

template <class Where, class Work, class Token>
  requires std::is_invocable_v<Work&>
auto async_run(Where&& where, Work work, Token&& token) {
  using R = std::invoke_result_t<Work&>;
  auto run_on = detail::executor_of(where);
  return asio::async_initiate<Token, typename detail::CompletionSignature<R>::type>(
      [](auto handler, auto run_on, Work work) {
        auto caller = asio::get_associated_executor(handler);
        auto& context = asio::query(caller, asio::execution::context);
        auto registry = asio::use_service<detail::RunningWork>(context).registry();
        auto guard = asio::make_work_guard(caller);
        using Completion = detail::CompletionFor<decltype(handler), decltype(guard)>;

        detail::RunningWork::Slot slot;
        {
          std::lock_guard lock(registry->mutex);
          if (!registry->open) return;  // the caller's context is shutting down: nothing starts
          ++registry->running;
          registry->waiting.push_back(std::make_unique<Completion>(std::move(handler), std::move(guard)));
          slot = std::prev(registry->waiting.end());
        }
        asio::post(run_on, detail::RunJob<Work, Completion>(std::move(work), std::move(registry), slot));
      },
      token, std::move(run_on), std::move(work));
}

}  // namespace duvovu
