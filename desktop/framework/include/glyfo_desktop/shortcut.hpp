// The system-wide keyboard shortcut: its text form ("Control+Shift+Super+E"), parsed into
// an X11 keysym and modifiers, and the service that registers it: a key grab on the X
// server, or on Wayland the desktop's GlobalShortcuts portal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
// is exactly one of the modifiers Control, Alt, Shift, Super (case matters); the last is a
// key name: A-Z, 0-9, F1-F20 or one of the named keys of core's shortcut table
// (glyfo_core/shortcut.hpp). Whether a shortcut is a sensible choice (enough modifiers) is
// the caller's rule, not this parser's.
Result<Shortcut> parse_shortcut(std::string_view text);

enum class ShortcutState { Pressed, Released };

class App;
// Runs on the main thread. A window it shows and focuses before it returns gets the keyboard
// even where the compositor grants it only with the token the desktop gave for the press.
using ShortcutHandler = std::function<void(App&, const Shortcut&, ShortcutState)>;

// What the desktop made of a registration that it settles later. Through the portal the
// desktop may ask the user first, and may bind other keys than the ones asked for: those
// are the keys that work, so `keys` describes them.
struct ShortcutBinding {
  std::string requested;  // the shortcut text that was registered
  bool bound = false;     // false: the desktop refused, or offers no global shortcuts here
  // The desktop's own description of the keys that fire it (empty when it gave none), and
  // the same as a shortcut text when it reads as one.
  std::string keys;
  std::optional<std::string> keys_as_shortcut;
  std::string reason;  // why it is not bound, for the log
  // Not bound because the desktop offers no global shortcuts at all (no portal for them, no
  // session bus), as opposed to a refusal: that stays so until the desktop itself changes.
  bool unavailable = false;
};
// Called on the main thread for the latest registration each time the desktop settles it
// or changes its keys; never for a registration that a newer one replaced.
using ShortcutBindingHandler = std::function<void(App&, const ShortcutBinding&)>;

// Registration runs on the main thread; calls from other threads are forwarded there and
// wait for the outcome. The X11 key grab answers at once and never calls the binding
// handler. The portal holds one shortcut (registering another replaces it): its answer only
// says the text parsed, and the desktop's verdict comes later through the binding handler.
class GlobalShortcut {
 public:
  GlobalShortcut() = default;
  GlobalShortcut(const GlobalShortcut&) = delete;
  GlobalShortcut& operator=(const GlobalShortcut&) = delete;
  virtual ~GlobalShortcut() = default;

  Result<Shortcut> parse(std::string_view text) const { return parse_shortcut(text); }
  // Fails when the text does not parse or the X server refuses the grab (another client
  // holds the combination). Registering a shortcut that is already registered succeeds
  // (through the portal it asks the desktop again).
  virtual Result<void> register_shortcut(std::string_view text) = 0;
  virtual Result<void> unregister_shortcut(const Shortcut& shortcut) = 0;
  virtual bool is_registered(const Shortcut& shortcut) = 0;
  virtual void unregister_all() = 0;
};

}  // namespace glyfo_desktop
