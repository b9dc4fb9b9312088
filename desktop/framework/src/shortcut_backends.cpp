// Which global-shortcut backend serves the display, and the one that serves none.
#include <glib.h>

#include <string_view>
#include <utility>

#include "gtk_app.hpp"

namespace glyfo_desktop::detail {

namespace {

// Refuses every registration with one reason.
class RefusingShortcuts final : public GlobalShortcut {
 public:
  explicit RefusingShortcuts(std::string reason) : reason_(std::move(reason)) {}
  Result<void> register_shortcut(std::string_view) override { return std::unexpected(reason_); }
  Result<void> unregister_shortcut(const Shortcut&) override { return std::unexpected(reason_); }
  bool is_registered(const Shortcut&) override { return false; }
  void unregister_all() override {}

 private:
  std::string reason_;
};

}  // namespace

// The X11 key grab where the X server can grab keys for us; the desktop's GlobalShortcuts
// portal elsewhere, since a Wayland client sees only the keys typed into its own windows (the
// portal backend reports a desktop without the portal as a binding that failed).
// GLYFO_GLOBAL_SHORTCUT=portal chooses the portal on X11 too, for tests and for desktops that
// offer it to X11 programs.
std::unique_ptr<GlobalShortcut> make_global_shortcuts(AppImpl& app, ShortcutHandler pressed,
                                                      ShortcutBindingHandler bound) {
  const char* chosen = g_getenv("GLYFO_GLOBAL_SHORTCUT");
  std::string_view choice = chosen ? chosen : "";
  if (app.platform->kind() == DisplayKind::X11 && choice != "portal") {
    return make_x11_shortcuts(app, std::move(pressed));
  }
  return make_portal_shortcuts(app, std::move(pressed), std::move(bound));
}

std::unique_ptr<GlobalShortcut> make_missing_shortcuts() {
  return std::make_unique<RefusingShortcuts>("The global-shortcut service is not registered.");
}

}  // namespace glyfo_desktop::detail
