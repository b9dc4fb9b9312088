// A GLib timeout that runs once: at most one pending at a time, gone with its owner. The
// layer's later looks (a focus change that has to settle, a key grab whose release never
// came) each keep one.
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

#include "c_wall.hpp"

namespace glyfo_desktop::detail {

class Timeout {
 public:
  Timeout() = default;
  Timeout(const Timeout&) = delete;
  Timeout& operator=(const Timeout&) = delete;
  ~Timeout() { cancel(); }

  // Runs fn on the main loop after delay_ms, in place of any pending run. Main thread.
  void start(guint delay_ms, std::function<void()> fn) {
    cancel();
    fn_ = std::move(fn);
    source_ = g_timeout_add(delay_ms, &Timeout::fire, this);
  }

  bool pending() const noexcept { return source_ != 0; }

  void cancel() noexcept {
    if (source_ != 0) g_source_remove(std::exchange(source_, 0));
    fn_ = nullptr;
  }

 private:
  static gboolean fire(gpointer data) {
    guarded([&] {
      auto& timeout = *static_cast<Timeout*>(data);
      timeout.source_ = 0;
      // Taken out first: the run may end the timeout's owner.
      auto fn = std::exchange(timeout.fn_, nullptr);
      fn();
    });
    return G_SOURCE_REMOVE;
  }

  guint source_ = 0;
  std::function<void()> fn_;
};

}  // namespace glyfo_desktop::detail
