// A window of the application, found by its label. Every operation may be called from any
// thread: off the main thread it is forwarded to the main loop and waits for the outcome.
// A handle outlives its window; operations on a closed window fail with an error text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "glyfo_desktop/types.hpp"

namespace glyfo_desktop {

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  // Asks the window to close: the window-event handler sees CloseRequested and may refuse.
  virtual Result<void> close() = 0;
  // Closes the window without asking anyone.
  virtual Result<void> destroy() = 0;

  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<void> set_position(PhysicalPosition position) = 0;
  virtual Result<double> scale_factor() = 0;

  // Sends an event to this window's page only (App::emit sends to every window).
  virtual Result<void> emit(std::string_view event, const nlohmann::json& payload) = 0;
  // The same with ready JSON text (key order kept); fails when the text is not JSON. This
  // default reads the text and sends the value.
  virtual Result<void> emit_json(std::string_view event, std::string json_text);
  // Begins a window-move drag with the pointer, as a title bar would.
  virtual Result<void> start_dragging() = 0;
  // Has a screen reader say a short text at once, as a notification from this window,
  // wherever its focus is. `page_keys` counts the key presses the page had handled since the
  // window was last focused when it made the text: fewer than the window has given it, and
  // the text answers keys a later one has overtaken, so it is left unsaid. This default says
  // nothing.
  virtual Result<void> announce(std::string_view text, std::int64_t page_keys);
};

enum class WindowEventKind { CloseRequested, Focused, Unfocused, Moved, Resized, Destroyed };

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) noexcept : kind_(kind) {}
  WindowEventKind kind() const noexcept { return kind_; }
  // Only meaningful for CloseRequested: the window stays open.
  void prevent_close() noexcept { close_prevented_ = true; }
  bool close_prevented() const noexcept { return close_prevented_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

}  // namespace glyfo_desktop
