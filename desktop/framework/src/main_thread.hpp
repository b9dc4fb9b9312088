// The main loop is the one thread that may touch GTK, WebKit and X. Work from other threads
// is posted there; calls that need an answer wait for it, with a time limit so that a loop
// that has already ended cannot hang the caller.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

#include "glyfo_desktop/types.hpp"

namespace glyfo_desktop::detail {

// Called once by the thread that builds the application and runs its loop.
void mark_main_thread() noexcept;
bool on_main_thread() noexcept;

// Queues fn on the main loop; returns at once. Order is kept among posted functions.
void post_to_main(std::function<void()> fn);

inline constexpr std::chrono::seconds main_call_limit{10};

// Runs fn on the main loop and gives its Result; at once when already there.
template <class F>
auto call_on_main(F fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post_to_main([promise, fn = std::move(fn)]() mutable {
    try {
      promise->set_value(fn());
    } catch (...) {
      promise->set_value(std::unexpected(std::string("The desktop operation failed.")));
    }
  });
  if (future.wait_for(main_call_limit) != std::future_status::ready) {
    return std::unexpected(std::string("The main loop did not answer."));
  }
  return future.get();
}

}  // namespace glyfo_desktop::detail
