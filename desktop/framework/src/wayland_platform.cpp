// The Wayland backend of Platform: panels as layer surfaces, focus by activation tokens.
#include <gdk/gdkwayland.h>

#include "layer_shell.hpp"
#include "platform.hpp"

namespace glyfo_desktop::detail {

namespace {

class WaylandPlatform final : public Platform {
 public:
  DisplayKind kind() const noexcept override { return DisplayKind::Wayland; }

  // A Wayland client learns where the pointer is only over its own windows, and never where
  // its windows are; the compositor places them.
  Result<PhysicalPosition> cursor_position() override {
    return std::unexpected(std::string("The pointer's place on the screen is not known on Wayland."));
  }

  bool make_panel(GtkWindow* window, const WindowConfig& config) override {
    return layer_shell::make_panel(window, config);
  }

  void place_panel(GtkWindow* window) override { layer_shell::place_panel(window); }
  void release_panel_keyboard(GtkWindow* panel) override { layer_shell::release_keyboard(panel); }

  // Compositors take the keyboard focus away and give it straight back when a keyboard
  // comes or goes or its layout changes (sway does for every virtual keyboard): that is no
  // focus loss, and a picker must not hide for it.
  guint focus_settle_ms() const noexcept override { return 150; }
  // No client grabs the keyboard; the compositor's focus is what GTK sees.
  bool keeps_focus_after_grabs(GdkWindow*) override { return false; }

  // Wayland has no server time; the activation token does that work.
  guint32 user_time(GdkWindow*) override { return GDK_CURRENT_TIME; }

  // GDK sends its startup notification id with the next focus request (xdg-activation).
  void use_activation_token(const std::string& token) override {
    gdk_wayland_display_set_startup_notification_id(gdk_display_get_default(), token.c_str());
  }
};

}  // namespace

std::unique_ptr<Platform> make_wayland_platform() { return std::make_unique<WaylandPlatform>(); }

}  // namespace glyfo_desktop::detail
