// What differs between the display systems GTK draws on: the X11 and the Wayland backend
// each implement this once (x11_platform.cpp, wayland_platform.cpp); the rest of the layer
// asks here instead of calling either system.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "glyfo_desktop/context.hpp"
#include "glyfo_desktop/types.hpp"

namespace glyfo_desktop::detail {

enum class DisplayKind { X11, Wayland };

class Platform {
 public:
  Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  virtual ~Platform() = default;

  virtual DisplayKind kind() const noexcept = 0;
  virtual Result<PhysicalPosition> cursor_position() = 0;
  // Turns a window into a panel before it is realized (see WindowConfig::panel); false
  // leaves it an ordinary window.
  virtual bool make_panel(GtkWindow* window, const WindowConfig& config) = 0;
  // Puts a panel in its place on the output it is about to show on.
  virtual void place_panel(GtkWindow* window) = 0;
  // Another window of the program asks for the keyboard while this panel holds it.
  virtual void release_panel_keyboard(GtkWindow* panel) = 0;
  // How long a focus change must last before it is reported (0: at once).
  virtual guint focus_settle_ms() const noexcept = 0;
  // Whether the display's keyboard focus lies in this toplevel once any key grab has ended:
  // a grab (the shortcut's own, a window manager's) takes the focus from GTK's view only
  // while it lasts. False where no one grabs keys.
  virtual bool keeps_focus_after_grabs(GdkWindow* toplevel) = 0;
  // The time stamp of a focus request made now on the user's behalf.
  virtual guint32 user_time(GdkWindow* window) = 0;
  // The next focus request goes with this token, which a launcher handed a launch of the
  // program: with it the compositor grants the keyboard to a window it did not expect.
  virtual void use_activation_token(const std::string& token) = 0;
};

std::unique_ptr<Platform> make_x11_platform();
std::unique_ptr<Platform> make_wayland_platform();
// The backend of the display GTK opened.
std::unique_ptr<Platform> make_platform(GdkDisplay* display);

// The GDK backends to allow, in order of preference: the Wayland one only in a Wayland
// session (GTK would otherwise look for a compositor in every X11 session first).
// GDK_BACKEND still chooses among them.
std::string allowed_backends(std::optional<std::string_view> wayland_display);

// The activation token a launcher handed this launch (XDG_ACTIVATION_TOKEN, or the older
// DESKTOP_STARTUP_ID), given the two variables' values.
std::optional<std::string> launch_token(std::optional<std::string_view> xdg_activation_token,
                                        std::optional<std::string_view> desktop_startup_id);

}  // namespace glyfo_desktop::detail
