// Which global-shortcut service this display gets: the X11 key grab where the X server can
// grab keys for us, the desktop's GlobalShortcuts portal elsewhere (Wayland lets no client
// grab keys). GLYFO_GLOBAL_SHORTCUT=portal or =x11 overrides the choice, for tests and for
// desktops that offer the portal to X11 programs too.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string_view>

#include "gtk_app.hpp"

namespace glyfo_desktop::detail {

std::unique_ptr<GlobalShortcut> make_global_shortcut(AppImpl& app, ShortcutHandler pressed,
                                                     ShortcutBindingHandler bound) {
  const char* chosen = g_getenv("GLYFO_GLOBAL_SHORTCUT");
  std::string_view choice = chosen ? chosen : "";
  bool x11 = false;
#ifdef GDK_WINDOWING_X11
  x11 = GDK_IS_X11_DISPLAY(gdk_display_get_default());
#endif
  if (x11 && choice != "portal") return make_x11_shortcuts(app, std::move(pressed));
  return make_portal_shortcuts(app, std::move(pressed), std::move(bound));
}

}  // namespace glyfo_desktop::detail
