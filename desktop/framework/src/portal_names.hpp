// Where the desktop portal answers on the session bus; every portal interface the layer
// speaks (settings, global shortcuts) lives on this one object.
#pragma once

namespace glyfo_desktop::detail::portal {

inline constexpr const char* service = "org.freedesktop.portal.Desktop";
inline constexpr const char* path = "/org/freedesktop/portal/desktop";

}  // namespace glyfo_desktop::detail::portal
