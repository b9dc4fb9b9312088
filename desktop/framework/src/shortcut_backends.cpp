#include <utility>

#include "gtk_app.hpp"

namespace glyfo_desktop::detail {

namespace {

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

std::unique_ptr<GlobalShortcut> make_global_shortcuts(AppImpl& app, ShortcutHandler handler) {
  if (app.platform->kind() == DisplayKind::X11) return make_x11_shortcuts(app, std::move(handler));
  // A Wayland client sees only the keys typed into its own windows; a desktop that offers no
  // other way leaves the binding to the user's own desktop settings.
  return make_refusing_shortcuts("This desktop offers programs no global shortcut.");
}

std::unique_ptr<GlobalShortcut> make_refusing_shortcuts(std::string reason) {
  return std::make_unique<RefusingShortcuts>(std::move(reason));
}

std::unique_ptr<GlobalShortcut> make_missing_shortcuts() {
  return make_refusing_shortcuts("The global-shortcut service is not registered.");
}

}  // namespace glyfo_desktop::detail
