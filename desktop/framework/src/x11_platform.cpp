#include <gdk/gdkx.h>

#include "platform.hpp"

namespace glyfo_desktop::detail {

namespace {

class X11Platform final : public Platform {
 public:
  DisplayKind kind() const noexcept override { return DisplayKind::X11; }

  Result<PhysicalPosition> cursor_position() override {
    auto* display = gdk_display_get_default();
    auto* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::unexpected(std::string("There is no pointer."));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    auto scale = gdk_window_get_scale_factor(gdk_get_default_root_window());
    return PhysicalPosition{x * scale, y * scale};
  }

  // An X11 window manager keeps a borderless, always-on-top window where it is put.
  bool make_panel(GtkWindow*, const WindowConfig&) override { return false; }
  void place_panel(GtkWindow*) override {}
  void release_panel_keyboard(GtkWindow*) override {}

  guint focus_settle_ms() const noexcept override { return 0; }

  // The server's current time, not GDK_CURRENT_TIME: window managers that prevent focus
  // stealing refuse a request without a real time stamp.
  guint32 user_time(GdkWindow* window) override {
    return window ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
  }

  // The server time already makes the request the user's own.
  void use_activation_token(const std::string&) override {}
};

}  // namespace

std::unique_ptr<Platform> make_x11_platform() { return std::make_unique<X11Platform>(); }

}  // namespace glyfo_desktop::detail
