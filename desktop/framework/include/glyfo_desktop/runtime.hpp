// The async run time: a few worker threads for tasks, and a separate pool for blocking work
// (network requests, file and keychain access), so a slow request never starves the tasks.
// Plain C++, no desktop dependency.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace glyfo_desktop {

// A blocking job that delivered no value: an exception escaped it, or the run time shut
// down before it ran.
struct JoinError {
  std::string message = "The task ended without a result.";
};

namespace detail {

template <class T>
struct TaskState {
  using Outcome = std::expected<T, JoinError>;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool taken = false;
  std::optional<Outcome> outcome;
  std::function<void(Outcome)> continuation;

  // The first completion counts; the outcome goes to the continuation when one is waiting.
  void complete(Outcome value) noexcept {
    std::function<void(Outcome)> next;
    {
      std::lock_guard lock(mutex);
      if (finished) return;
      finished = true;
      if (continuation) {
        next = std::move(continuation);
        taken = true;
      } else {
        outcome.emplace(std::move(value));
      }
    }
    done.notify_all();
    if (next) {
      try {
        next(std::move(value));
      } catch (...) {
        // A continuation that throws has nobody to report to; the job itself has finished.
      }
    }
  }

  // Hands out the outcome once; later takers get an error instead of waiting forever.
  Outcome take_locked() {
    if (taken || !outcome) return std::unexpected(JoinError{"The result was already taken."});
    taken = true;
    Outcome value = std::move(*outcome);
    outcome.reset();
    return value;
  }
};

// One thread pool with a queue; jobs are told whether they run or are being dropped.
class WorkQueue {
 public:
  using Job = std::function<void(bool cancelled)>;
  WorkQueue(std::size_t threads, std::string name);
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  ~WorkQueue();
  // After shutdown, new jobs are dropped at once (called with cancelled = true).
  void push(Job job);
  // Drops the queued jobs (each is called with cancelled = true) and joins the threads.
  void shutdown();

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace detail

// The handle of one blocking job. wait() blocks the caller; then() runs a continuation on
// the thread that finishes the job (or at once, when it has finished). Use one of them.
template <class T>
class JoinHandle {
 public:
  using Outcome = std::expected<T, JoinError>;
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  Outcome wait() {
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [&] { return state_->finished; });
    return state_->take_locked();
  }

  bool is_finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
  }

  void then(std::function<void(Outcome)> continuation) {
    Outcome ready = std::unexpected(JoinError{});
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->finished) {
        state_->continuation = std::move(continuation);
        return;
      }
      ready = state_->take_locked();
    }
    continuation(std::move(ready));
  }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

class AsyncRuntime {
 public:
  explicit AsyncRuntime(std::size_t workers = 2, std::size_t blocking_threads = 8);
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;
  ~AsyncRuntime();

  // Runs a task on a worker thread. An exception that escapes it is logged and dropped.
  void spawn(std::function<void()> task);

  // Runs fn on the blocking pool. Its handle ends with fn's value, or with a JoinError when
  // an exception escaped fn or the run time shut down before fn ran.
  template <class F>
  auto spawn_blocking(F&& fn) -> JoinHandle<std::invoke_result_t<std::decay_t<F>&>> {
    using T = std::invoke_result_t<std::decay_t<F>&>;
    auto state = std::make_shared<detail::TaskState<T>>();
    blocking_.push([state, work = std::forward<F>(fn)](bool cancelled) mutable {
      if (cancelled) {
        state->complete(std::unexpected(JoinError{}));
        return;
      }
      try {
        if constexpr (std::is_void_v<T>) {
          work();
          state->complete({});
        } else {
          state->complete(work());
        }
      } catch (...) {
        state->complete(std::unexpected(JoinError{}));
      }
    });
    return JoinHandle<T>(std::move(state));
  }

  // Stops taking work, drops what is queued (blocking jobs report JoinError) and joins the
  // threads. Called by the destructor; safe to call twice.
  void shutdown();

 private:
  detail::WorkQueue workers_;
  detail::WorkQueue blocking_;
};

}  // namespace glyfo_desktop
