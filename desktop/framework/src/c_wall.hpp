// Where C calls back into C++ (GLib signals, WebKit handlers, X event filters, D-Bus): no
// exception may cross back into C, so every callback body runs through guarded().
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include <glyfo_core/log.hpp>

namespace glyfo_desktop::detail {

// Runs body; an escaping exception is logged (without its text, which may carry user data)
// and dropped. The second form gives fallback in that case.
template <class F>
  requires std::is_void_v<std::invoke_result_t<F&>>
void guarded(F&& body) noexcept {
  try {
    body();
  } catch (...) {
    glyfo_core::log::error("An error escaped a desktop callback and was dropped.");
  }
}

template <class F, class R>
  requires(!std::is_void_v<std::invoke_result_t<F&>>)
R guarded(F&& body, R fallback) noexcept {
  try {
    return body();
  } catch (...) {
    glyfo_core::log::error("An error escaped a desktop callback and was dropped.");
  }
  return fallback;
}

}  // namespace glyfo_desktop::detail
