// The system-wide keyboard shortcut: its text form ("Control+Shift+Super+E"), parsed into
// an X11 keysym and modifiers, and the service that registers it with the X server.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "glyfo_desktop/types.hpp"

namespace glyfo_desktop {

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct Shortcut {
  Modifiers modifiers;
  std::string key;           // the key name as written, e.g. "E", "F12", "BracketLeft"
  std::uint32_t keysym = 0;  // the X11 keysym of that key
  // The modifiers present in the order Control, Alt, Shift, Super, then the key, joined by "+".
  std::string text() const;
  // Two shortcuts are the same when they press the same keys.
  friend bool operator==(const Shortcut& a, const Shortcut& b) noexcept {
    return a.modifiers == b.modifiers && a.keysym == b.keysym;
  }
};

// Parts separated by "+", white space around each part ignored; every part before the last
// is exactly one of Control, Alt, Shift, Super (case matters); the last is a key name:
// A-Z, 0-9, F1-F20, Up, Down, Left, Right, Home, End, PageUp, PageDown, Tab, Space, Enter,
// Delete, Backspace, Comma, Period, Slash, Semicolon, Quote, Minus, Equal, Backquote,
// Backslash, BracketLeft, BracketRight. Whether a shortcut is a sensible choice (enough
// modifiers) is the caller's rule, not this parser's.
Result<Shortcut> parse_shortcut(std::string_view text);

enum class ShortcutState { Pressed, Released };

class App;
using ShortcutHandler = std::function<void(App&, const Shortcut&, ShortcutState)>;

// Registration talks to the X server on the main thread; calls from other threads are
// forwarded there and wait for the outcome.
class GlobalShortcut {
 public:
  GlobalShortcut() = default;
  GlobalShortcut(const GlobalShortcut&) = delete;
  GlobalShortcut& operator=(const GlobalShortcut&) = delete;
  virtual ~GlobalShortcut() = default;

  Result<Shortcut> parse(std::string_view text) const { return parse_shortcut(text); }
  // Fails when the text does not parse or the X server refuses the grab (another client
  // holds the combination). Registering a shortcut that is already registered succeeds.
  virtual Result<void> register_shortcut(std::string_view text) = 0;
  virtual Result<void> unregister_shortcut(const Shortcut& shortcut) = 0;
  virtual bool is_registered(const Shortcut& shortcut) = 0;
  virtual void unregister_all() = 0;
};

}  // namespace glyfo_desktop
