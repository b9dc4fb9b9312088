// The global shortcut as key grabs on the X server's root window.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <fmt/format.h>
#include <glyfo_core/expected.hpp>
#include <glyfo_core/log.hpp>

#include <algorithm>
#include <array>
#include <vector>

#include "c_wall.hpp"
#include "gtk_app.hpp"
#include "main_thread.hpp"

namespace glyfo_desktop::detail {

namespace {

// Key grabs on the root window: the X server reports the key to us whichever window has
// the focus, and refuses (BadAccess) a combination another client grabbed first.
class X11Shortcuts final : public GlobalShortcut {
 public:
  // Takes Alt's and Super's masks from the current keyboard map, falling back to Mod1 and Mod4,
  // then starts filtering root-window events and following layout changes.
  X11Shortcuts(AppImpl& app, ShortcutHandler handler) : app_(app), handler_(std::move(handler)) {
    display_ = gdk_display_get_default();
    xdisplay_ = GDK_DISPLAY_XDISPLAY(display_);
    root_ = gdk_get_default_root_window();
    // Held keys repeat as presses only, so one press of the shortcut is one Pressed.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(xdisplay_, True, &supported);
    alt_ = modifier_for(XK_Alt_L, Mod1Mask);
    super_ = modifier_for(XK_Super_L, Mod4Mask);
    unsigned num_lock = modifier_for(XK_Num_Lock, 0);
    unsigned scroll_lock = modifier_for(XK_Scroll_Lock, 0);
    // Caps Lock, Num Lock and Scroll Lock must not keep the shortcut from firing: each
    // combination of them is grabbed alongside.
    std::array<unsigned, 3> locks{LockMask, num_lock, scroll_lock};
    // Each lock doubles the list, and the size is read before the pass so new entries are not
    // reused in it: three locks give 1, 2, 4, 8 combinations. A lock with no modifier (0) is
    // skipped, so with no Scroll Lock mask there are four.
    lock_combinations_ = {0};
    for (unsigned lock : locks) {
      if (lock == 0) continue;
      auto count = lock_combinations_.size();
      for (std::size_t i = 0; i < count; ++i) lock_combinations_.push_back(lock_combinations_[i] | lock);
    }
    // on_event masks key states with this, so lock bits never decide a match.
    relevant_ = ShiftMask | ControlMask | alt_ | super_;
    gdk_window_add_filter(root_, &X11Shortcuts::filter, this);
    keymap_ = gdk_keymap_get_for_display(display_);
    keys_changed_ = g_signal_connect(keymap_, "keys-changed", G_CALLBACK(&X11Shortcuts::on_keys_changed), this);
  }

  // The signal and the filter go before the ungrab, so neither calls back into an object being
  // destroyed.
  ~X11Shortcuts() override {
    if (keys_changed_ != 0) g_signal_handler_disconnect(keymap_, keys_changed_);
    gdk_window_remove_filter(root_, &X11Shortcuts::filter, this);
    ungrab_everything();
  }

  // Runs on the main thread; the text is copied so the lambda owns it. A shortcut already grabbed
  // succeeds without grabbing twice.
  Result<void> register_shortcut(std::string_view text) override {
    return call_on_main([this, text = std::string(text)]() -> Result<void> {
      auto parsed = parse_shortcut(text);
      GLYFO_RETURN_IF_ERROR(parsed);
      if (find(*parsed) != grabs_.end()) return {};
      Grab grab{*parsed, 0, mask_of(parsed->modifiers), false};
      if (auto grabbed = grab_keys(grab); !grabbed) return grabbed;
      grabs_.push_back(std::move(grab));
      return {};
    });
  }

  Result<void> unregister_shortcut(const Shortcut& shortcut) override {
    return call_on_main([this, shortcut]() -> Result<void> {
      auto found = find(shortcut);
      // Asking to drop a shortcut that was never registered, or was dropped after a layout change,
      // is an error.
      if (found == grabs_.end()) return std::unexpected(std::string("That shortcut is not registered."));
      ungrab(*found);
      grabs_.erase(found);
      return {};
    });
  }

  bool is_registered(const Shortcut& shortcut) override {
    auto answer = call_on_main([this, shortcut]() -> Result<bool> { return find(shortcut) != grabs_.end(); });
    // A call that could not run reads as not registered.
    return answer && *answer;
  }

  void unregister_all() override {
    (void)call_on_main([this]() -> Result<void> {
      ungrab_everything();
      return {};
    });
  }

 private:
  // keycode stays 0 until grab_keys finds a key; mask holds the shortcut's modifiers without any
  // lock; held is true from a press until its release.
  struct Grab {
    Shortcut shortcut;
    KeyCode keycode;
    unsigned mask;
    bool held;
  };

  // The key that carries the symbol on the current layout, unshifted where there is a choice.
  KeyCode keycode_for(std::uint32_t keysym) const {
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    KeyCode best = 0;
    // Lowest group, then lowest level wins. For example, group 0 level 1 ranks 1 and group 1 level
    // 0 ranks 4, so the first group's unshifted key is chosen.
    int best_rank = 1 << 30;
    if (gdk_keymap_get_entries_for_keyval(keymap_, keysym, &keys, &count)) {
      for (gint i = 0; i < count; ++i) {
        int rank = keys[i].group * 4 + keys[i].level;
        // Core X key codes fit in a byte, so larger ones are passed over.
        if (rank < best_rank && keys[i].keycode <= 255) {
          best_rank = rank;
          best = static_cast<KeyCode>(keys[i].keycode);
        }
      }
      g_free(keys);
    }
    return best;
  }

  Result<void> grab_keys(Grab& grab) {
    grab.keycode = keycode_for(grab.shortcut.keysym);
    if (grab.keycode == 0) return std::unexpected(fmt::format("This keyboard has no key {}.", grab.shortcut.key));
    gdk_x11_display_error_trap_push(display_);
    for (unsigned extra : lock_combinations_) {
      XGrabKey(xdisplay_, grab.keycode, grab.mask | extra, GDK_WINDOW_XID(root_), False, GrabModeAsync, GrabModeAsync);
    }
    // Errors from the grabs arrive only once the server has answered; XSync makes them land inside
    // the trap.
    XSync(xdisplay_, False);
    int failure = gdk_x11_display_error_trap_pop(display_);
    if (failure == 0) return {};
    // Some lock combinations may have been grabbed before one failed; all are released.
    ungrab(grab);
    if (failure == BadAccess) return std::unexpected(std::string("Another program holds this shortcut."));
    return std::unexpected(fmt::format("The X server refused the shortcut (error {}).", failure));
  }

  // A new keyboard layout can put a symbol on another key: grab the keys again.
  static void on_keys_changed(GdkKeymap*, gpointer self) {
    guarded([&] { static_cast<X11Shortcuts*>(self)->grab_again(); });
  }

  // Only shortcuts whose key moved are grabbed again. A shortcut whose grab now fails is dropped
  // from grabs_ with a warning, so is_registered then reports false.
  void grab_again() {
    for (auto it = grabs_.begin(); it != grabs_.end();) {
      auto old = it->keycode;
      if (keycode_for(it->shortcut.keysym) == old) {
        ++it;
        continue;
      }
      ungrab(*it);
      // The old key's release will no longer match, so the held state starts over.
      it->held = false;
      if (auto grabbed = grab_keys(*it); !grabbed) {
        glyfo_core::log::warn(
            fmt::format("The shortcut {} no longer works with this keyboard layout.", it->shortcut.text()));
        it = grabs_.erase(it);
        continue;
      }
      ++it;
    }
  }

  unsigned modifier_for(KeySym sym, unsigned fallback) const {
    // Yields 0 when the keysym is on no modifier, and then the fallback is used.
    unsigned mask = XkbKeysymToModifiers(xdisplay_, sym);
    return mask != 0 ? mask : fallback;
  }

  unsigned mask_of(const Modifiers& modifiers) const {
    unsigned mask = 0;
    if (modifiers.control) mask |= ControlMask;
    if (modifiers.alt) mask |= alt_;
    if (modifiers.shift) mask |= ShiftMask;
    if (modifiers.super) mask |= super_;
    return mask;
  }

  std::vector<Grab>::iterator find(const Shortcut& shortcut) {
    return std::ranges::find_if(grabs_, [&](const Grab& g) { return g.shortcut == shortcut; });
  }

  // Grabs that never existed raise errors; they are synced into the trap and ignored.
  void ungrab(const Grab& grab) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned extra : lock_combinations_) {
      XUngrabKey(xdisplay_, grab.keycode, grab.mask | extra, GDK_WINDOW_XID(root_));
    }
    XSync(xdisplay_, False);
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  void ungrab_everything() {
    for (const auto& grab : grabs_) ungrab(grab);
    grabs_.clear();
  }

  static GdkFilterReturn filter(GdkXEvent* raw, GdkEvent*, gpointer data) {
    return guarded([&] { return static_cast<X11Shortcuts*>(data)->on_event(static_cast<XEvent*>(raw)); },
                   GDK_FILTER_CONTINUE);
  }

  GdkFilterReturn on_event(XEvent* event) {
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const auto& key = event->xkey;
    // For example, Control+Shift+E with Num Lock on has state Control|Shift|Mod2, which masks down
    // to Control|Shift, the grab's own mask.
    unsigned mask = key.state & relevant_;
    auto found = std::ranges::find_if(grabs_, [&](const Grab& g) { return g.keycode == key.keycode && g.mask == mask; });
    if (found == grabs_.end()) {
      // A release often comes with the modifiers already let go: match it by key alone.
      if (event->type == KeyRelease) {
        found = std::ranges::find_if(grabs_, [&](const Grab& g) { return g.keycode == key.keycode && g.held; });
      }
      if (found == grabs_.end()) return GDK_FILTER_CONTINUE;
    }
    bool press = event->type == KeyPress;
    // With detectable auto-repeat a held key sends presses and no releases, so a press on a held
    // grab is a repeat and is swallowed.
    if (press && found->held) return GDK_FILTER_REMOVE;  // auto-repeat
    found->held = press;
    // Runs after held is updated, so it reports whether any shortcut is down after this event.
    app_.shortcut_grab(std::ranges::any_of(grabs_, [](const Grab& g) { return g.held; }));
    // Copied first: the handler may register or unregister shortcuts, which can move or erase the
    // Grab that found points to.
    auto shortcut = found->shortcut;
    if (handler_) handler_(app_, shortcut, press ? ShortcutState::Pressed : ShortcutState::Released);
    // The event is taken out of GDK's further handling.
    return GDK_FILTER_REMOVE;
  }

  AppImpl& app_;
  ShortcutHandler handler_;
  GdkDisplay* display_ = nullptr;
  Display* xdisplay_ = nullptr;
  GdkWindow* root_ = nullptr;
  GdkKeymap* keymap_ = nullptr;
  gulong keys_changed_ = 0;
  unsigned alt_ = Mod1Mask;
  unsigned super_ = Mod4Mask;
  unsigned relevant_ = 0;
  std::vector<unsigned> lock_combinations_;
  std::vector<Grab> grabs_;
};

}  // namespace

std::unique_ptr<GlobalShortcut> make_x11_shortcuts(AppImpl& app, ShortcutHandler handler) {
  return std::make_unique<X11Shortcuts>(app, std::move(handler));
}

}  // namespace glyfo_desktop::detail
