#pragma once

#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/dispatch/queue.h"

namespace orva {

// Coroutines confined to a serial queue. A service whose operations wait for seconds (screen fit
// pacing its reconfigurations) writes each operation as straight-line code with `co_await` at its
// waits; while one operation waits, the queue runs the others, so whatever it decided before a
// wait is decided again after it.
//
// A member function returning `Async<T>` of a class that has `coroutineQueue()` (a QueueRef) and
// derives from std::enable_shared_from_this runs on that queue and keeps its object alive until it
// ends. A class that is a part of a shared object, and not shared itself, names instead what its
// coroutines hold through `coroutineHolder()` (a std::shared_ptr<const void>): the whole it lives
// in. It starts at once, on the calling thread, which must be the queue's; every `co_await`
// resumes it on the queue. The object it returns may be awaited by several coroutines, or dropped:
// the coroutine runs to its end either way.
//
// A coroutine whose resumption is dropped unrun (its queue went away) is destroyed, and with it
// every coroutine that waits for it, so nothing lingers in memory.

namespace async_detail {

// Holds a suspended coroutine until it is resumed; destroys it if that never happens.
class Resumer {
 public:
  explicit Resumer(std::coroutine_handle<> handle) : handle_(handle) {}
  Resumer(const Resumer&) = delete;
  Resumer& operator=(const Resumer&) = delete;
  ~Resumer() {
    if (handle_) handle_.destroy();
  }
  // Resumes once; later calls do nothing.
  void resume() {
    if (auto handle = std::exchange(handle_, {})) handle.resume();
  }

 private:
  std::coroutine_handle<> handle_;
};
using ResumerRef = std::shared_ptr<Resumer>;

inline Work resumption(std::coroutine_handle<> handle) {
  return [resumer = std::make_shared<Resumer>(handle)] { resumer->resume(); };
}

template <class T>
struct Outcome {
  std::optional<T> value;
  const T& get() const { return *value; }
};
template <>
struct Outcome<void> {
  bool done = false;
  void get() const {}
};

// What the coroutine and everyone awaiting it share.
template <class T>
class State {
 public:
  bool isDone() const {
    std::lock_guard guard(lock_);
    return done_;
  }
  enum class Wait { ready, waiting, abandoned };
  Wait addWaiter(QueueRef queue, std::coroutine_handle<> handle) {
    std::lock_guard guard(lock_);
    if (done_) return Wait::ready;
    if (abandoned_) return Wait::abandoned;
    waiters_.push_back({std::move(queue), std::make_shared<Resumer>(handle)});
    return Wait::waiting;
  }
  template <class... Value>
  void finish(Value&&... value) {
    std::vector<Waiter> waiters;
    {
      std::lock_guard guard(lock_);
      if constexpr (std::is_void_v<T>) {
        outcome_.done = true;
      } else {
        outcome_.value.emplace(std::forward<Value>(value)...);
      }
      done_ = true;
      waiters.swap(waiters_);
    }
    for (auto& waiter : waiters) {
      waiter.queue->async([resumer = std::move(waiter.resumer)] { resumer->resume(); });
    }
  }
  // The coroutine was destroyed before its end: its waiters go with it.
  void abandon() {
    std::vector<Waiter> waiters;
    {
      std::lock_guard guard(lock_);
      if (done_) return;
      abandoned_ = true;
      waiters.swap(waiters_);
    }
  }
  decltype(auto) result() const {
    std::lock_guard guard(lock_);
    if constexpr (std::is_void_v<T>) {
      return;
    } else {
      return T(outcome_.get());
    }
  }

 private:
  struct Waiter {
    QueueRef queue;
    ResumerRef resumer;
  };
  mutable std::mutex lock_;
  bool done_ = false;
  bool abandoned_ = false;  // the coroutine is gone without a result
  Outcome<T> outcome_;
  std::vector<Waiter> waiters_;
};

template <class Owner>
concept SharedOwner = requires(Owner& owner) {
  {owner.shared_from_this()};
};

template <class Owner>
concept PartOfSharedOwner = requires(Owner& owner) {
  { owner.coroutineHolder() } -> std::convertible_to<std::shared_ptr<const void>>;
};

template <class Owner>
concept QueueOwner = requires(Owner& owner) {
  { owner.coroutineQueue() } -> std::convertible_to<QueueRef>;
}
&&(SharedOwner<Owner> || PartOfSharedOwner<Owner>);

// What a member coroutine holds of its object until it ends.
template <QueueOwner Owner>
std::shared_ptr<const void> holderOf(Owner& owner) {
  if constexpr (PartOfSharedOwner<Owner>) {
    return owner.coroutineHolder();
  } else {
    return owner.shared_from_this();
  }
}

class PromiseBase {
 public:
  template <QueueOwner Owner, class... Arguments>
  explicit PromiseBase(Owner& owner, Arguments&... /*arguments*/)
      : queue_(owner.coroutineQueue()), keepAlive_(holderOf(owner)) {}
  // A free coroutine names its queue first.
  template <class... Arguments>
  explicit PromiseBase(const QueueRef& queue, Arguments&... /*arguments*/) : queue_(queue) {}

  const QueueRef& queue() const { return queue_; }
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  // The services that use these do not throw; an escaping exception is a fault of the program.
  void unhandled_exception() noexcept { std::terminate(); }

 private:
  QueueRef queue_;
  std::shared_ptr<const void> keepAlive_;
};

template <class Promise>
concept HasQueue = requires(Promise& promise) {
  { promise.queue() } -> std::convertible_to<QueueRef>;
};

}  // namespace async_detail

template <class T = void>
class [[nodiscard]] Async {
 public:
  using State = async_detail::State<T>;

  class PromiseCommon : public async_detail::PromiseBase {
   public:
    using PromiseBase::PromiseBase;
    PromiseCommon(const PromiseCommon&) = delete;
    PromiseCommon& operator=(const PromiseCommon&) = delete;
    ~PromiseCommon() { state_->abandon(); }
    Async get_return_object() { return Async(state_); }

   protected:
    std::shared_ptr<State> state_ = std::make_shared<State>();
  };
  struct ValuePromise : PromiseCommon {
    using PromiseCommon::PromiseCommon;
    template <class Value>
    void return_value(Value&& value) {
      this->state_->finish(std::forward<Value>(value));
    }
  };
  struct VoidPromise : PromiseCommon {
    using PromiseCommon::PromiseCommon;
    void return_void() { this->state_->finish(); }
  };
  using promise_type = std::conditional_t<std::is_void_v<T>, VoidPromise, ValuePromise>;

  Async() = default;
  bool valid() const { return state_ != nullptr; }
  bool isDone() const { return state_ && state_->isDone(); }
  // The result, once done.
  decltype(auto) result() const { return state_->result(); }
  // Lets the coroutine run on alone; says so where a result is not wanted.
  void detach() && { state_.reset(); }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const { return state->isDone(); }
    template <async_detail::HasQueue Promise>
    bool await_suspend(std::coroutine_handle<Promise> waiter) {
      switch (state->addWaiter(waiter.promise().queue(), waiter)) {
        case State::Wait::ready: return false;
        case State::Wait::waiting: return true;
        case State::Wait::abandoned:
          // Nothing will ever resume it: it goes the way of what it waited for. The awaiter
          // lives in the frame, so nothing of it is touched after this.
          waiter.destroy();
          return true;
      }
      return true;
    }
    decltype(auto) await_resume() const { return state->result(); }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  explicit Async(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// `co_await nextTurn()`: the coroutine goes on once the work already posted to its queue has run,
// as a task started rather than called.
struct nextTurn {
  bool await_ready() const { return false; }
  template <async_detail::HasQueue Promise>
  void await_suspend(std::coroutine_handle<Promise> waiter) const {
    waiter.promise().queue()->async(async_detail::resumption(waiter));
  }
  void await_resume() const {}
};

// `co_await after(delay)`: the coroutine goes on after `delay` of uptime on its queue's clock.
// Nothing cuts the wait short.
struct after {
  explicit after(Duration delay) : delay(delay) {}
  Duration delay;
  bool await_ready() const { return false; }
  template <async_detail::HasQueue Promise>
  void await_suspend(std::coroutine_handle<Promise> waiter) const {
    const QueueRef& queue = waiter.promise().queue();
    queue->asyncAfter(delay, async_detail::resumption(waiter), ClockKind::uptime);
  }
  void await_resume() const {}
};

namespace async_detail {

template <class Job>
class OnQueue {
 public:
  using Result = std::invoke_result_t<Job&>;
  OnQueue(QueueRef target, Job job) : target_(std::move(target)), job_(std::move(job)) {}

  bool await_ready() const { return false; }
  template <HasQueue Promise>
  void await_suspend(std::coroutine_handle<Promise> waiter) {
    // The awaiter lives in the suspended frame, which the resumption owns: while the hop is
    // under way, `this` is there.
    target_->async([this, home = waiter.promise().queue(), resume = resumption(waiter)] {
      if constexpr (std::is_void_v<Result>) {
        job_();
      } else {
        result_.emplace(job_());
      }
      home->async(resume);
    });
  }
  Result await_resume() {
    if constexpr (!std::is_void_v<Result>) return std::move(*result_);
  }

 private:
  QueueRef target_;
  Job job_;
  std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result_{};
};

}  // namespace async_detail

// `co_await onQueue(queue, job)`: runs `job` on another queue (or later on this one) and goes on
// with its result back on the coroutine's own queue.
//
// Name the job before the co_await and move it in: g++ 12 destroys a lambda written inside a
// co_await expression twice, which frees what it captured twice.
template <class Job>
async_detail::OnQueue<Job> onQueue(QueueRef queue, Job job) {
  return {std::move(queue), std::move(job)};
}

namespace async_detail {

template <class T, class Start>
class UntilCalled {
 public:
  explicit UntilCalled(Start start) : start_(std::move(start)) {}

  bool await_ready() const { return false; }
  template <HasQueue Promise>
  void await_suspend(std::coroutine_handle<Promise> waiter) {
    // Like a hop, the callback reaches back into the suspended frame, which its resumption owns.
    start_([this, home = waiter.promise().queue(), resume = resumption(waiter)](T value) {
      result_.emplace(std::move(value));
      home->async(resume);
    });
  }
  T await_resume() { return std::move(*result_); }

 private:
  Start start_;
  std::optional<T> result_;
};

}  // namespace async_detail

// `co_await untilCalled<T>(start)`: calls `start` with a callback taking a T, and goes on with
// that T on the coroutine's own queue once something calls the callback, exactly once, on any
// thread. A callback dropped uncalled takes the coroutine down with it. Name `start` first, as
// for onQueue.
template <class T, class Start>
async_detail::UntilCalled<T, Start> untilCalled(Start start) {
  return async_detail::UntilCalled<T, Start>(std::move(start));
}

}  // namespace orva
