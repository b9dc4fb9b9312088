// The async run time's work queues (see glyfo_desktop/runtime.hpp).
#include "glyfo_desktop/runtime.hpp"

#include <glyfo_core/log.hpp>

#include <pthread.h>

namespace glyfo_desktop {

namespace detail {

WorkQueue::WorkQueue(std::size_t threads, std::string name) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { loop(); });
    // Thread names show up in debuggers and crash reports; at most 15 characters.
    pthread_setname_np(threads_.back().native_handle(), name.substr(0, 15).c_str());
  }
}

WorkQueue::~WorkQueue() { shutdown(); }

// Once shutdown has begun, the job is not queued. It runs here on the caller's thread with
// cancelled set to true, so each pushed job is still called.
void WorkQueue::push(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      jobs_.push_back(std::move(job));
      wake_.notify_one();
      return;
    }
  }
  // This runs after the lock is released, so a job that pushes again does not block on the mutex.
  job(true);
}

void WorkQueue::shutdown() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    // Repeated calls, such as the destructor after an explicit shutdown, return here once the
    // threads are cleared.
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  // Queued jobs were moved out under the lock and are cancelled outside it, so none of them runs
  // as normal work.
  for (auto& job : dropped) job(true);
  for (auto& thread : threads_) {
    // A thread cannot join itself. When shutdown is called from a job on one of this queue's
    // threads, that thread is detached instead.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    else if (thread.joinable()) thread.detach();
  }
  std::lock_guard lock(mutex_);
  threads_.clear();
}

void WorkQueue::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // Being woken with nothing queued can only mean stopping, so the thread ends.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Catching here keeps one failing job from ending its worker thread.
    try {
      job(false);
    } catch (...) {
      glyfo_core::log::warn("A background task failed.");
    }
  }
}

}  // namespace detail

// A count of zero becomes one thread, so each queue always has a thread to run its jobs.
AsyncRuntime::AsyncRuntime(std::size_t workers, std::size_t blocking_threads)
    : workers_(workers == 0 ? 1 : workers, "glyfo-worker"),
      blocking_(blocking_threads == 0 ? 1 : blocking_threads, "glyfo-blocking") {}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

void AsyncRuntime::spawn(std::function<void()> task) {
  workers_.push([task = std::move(task)](bool cancelled) {
    // Tasks cancelled at shutdown are dropped without running.
    if (cancelled) return;
    try {
      task();
    } catch (const std::exception&) {
      glyfo_core::log::warn("A background task failed.");
    } catch (...) {
      glyfo_core::log::warn("A background task failed.");
    }
  });
}

void AsyncRuntime::shutdown() {
  // Worker threads are stopped and joined first, then the blocking ones. Each call waits for jobs
  // that are already running.
  workers_.shutdown();
  blocking_.shutdown();
}

}  // namespace glyfo_desktop
