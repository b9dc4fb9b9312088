// The X11 backend of Platform: the pointer, user time stamps and the X server's focus.
#include <X11/Xlib.h>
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

  // The focus as the X server holds it, which grabs leave alone; GDK gives it to a child of
  // the toplevel, so walk up from wherever it lies.
  bool keeps_focus_after_grabs(GdkWindow* toplevel) override {
    if (toplevel == nullptr || !GDK_IS_X11_WINDOW(toplevel)) return false;
    GdkDisplay* display = gdk_window_get_display(toplevel);
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    const ::Window ours = GDK_WINDOW_XID(toplevel);
    gdk_x11_display_error_trap_push(display);
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(xdisplay, &focus, &revert);
    bool inside = false;
    for (::Window at = focus; at != None && at != PointerRoot;) {
      if (at == ours) {
        inside = true;
        break;
      }
      ::Window root = None;
      ::Window parent = None;
      ::Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(xdisplay, at, &root, &parent, &children, &count) == 0) break;
      if (children != nullptr) XFree(children);
      if (at == root) break;
      at = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return inside;
  }

  // The server time already makes the request the user's own.
  void use_activation_token(const std::string&) override {}
};

}  // namespace

std::unique_ptr<Platform> make_x11_platform() { return std::make_unique<X11Platform>(); }

}  // namespace glyfo_desktop::detail
