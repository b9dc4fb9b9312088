// What the layer's tests under a display share: their short names for the layer and JSON,
// running the GLib main loop from a test on the thread the layer was built on, and the
// check of the application a test program's main built.
#pragma once

#include <glib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "glyfo_desktop/glyfo_desktop.hpp"

namespace glyfo_test {

namespace gd = glyfo_desktop;
using json = nlohmann::json;
using namespace std::chrono_literals;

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

// The application the builder made; none, with the reason on stderr, where it failed.
inline gd::Application* built_application(const gd::Result<std::unique_ptr<gd::Application>>& built) {
  if (built) return built->get();
  std::fprintf(stderr, "the layer did not build: %s\n", built.error().c_str());
  return nullptr;
}

}  // namespace glyfo_test
