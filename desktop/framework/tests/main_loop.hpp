// Running the GLib main loop from a test, on the thread the layer was built on.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace glyfo_test {

// Lets the loop run until done() holds or the time is up.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline void pump_for(std::chrono::milliseconds time) {
  pump_until([] { return false; }, time);
}

}  // namespace glyfo_test
