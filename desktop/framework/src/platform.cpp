// Choosing the display backends and the platform for the display GTK opened.
#include "platform.hpp"

#include "compat.hpp"

namespace glyfo_desktop::detail {

// An unset or empty WAYLAND_DISPLAY both count as no Wayland session, so only "x11" is offered.
std::string allowed_backends(std::optional<std::string_view> wayland_display) {
  if (wayland_display && !wayland_display->empty()) return "wayland,x11";
  return "x11";
}

std::optional<std::string> launch_token(std::optional<std::string_view> xdg_activation_token,
                                        std::optional<std::string_view> desktop_startup_id) {
  // The XDG token wins over the startup id, and an empty value counts as unset, so ("", "abc")
  // gives "abc".
  for (auto value : {xdg_activation_token, desktop_startup_id}) {
    if (value && !value->empty()) return std::string(*value);
  }
  return std::nullopt;
}

std::unique_ptr<Platform> make_platform(GdkDisplay* display) {
  if (compat::is_wayland(display)) return make_wayland_platform();
  return make_x11_platform();
}

}  // namespace glyfo_desktop::detail
