/*
 * Answers whether the X server's input focus lies in the given GDK toplevel or any window below
 * it, climbing parents with XQueryTree from the focus window until it meets the toplevel, the
 * root, None or PointerRoot; X errors on the way are trapped and dropped.
 */
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "gtk_app.hpp"

namespace glyfo_desktop::detail {

bool x11_focus_within(GdkWindow* toplevel) {
  if (toplevel == nullptr || !GDK_IS_X11_WINDOW(toplevel)) return false;
  GdkDisplay* display = gdk_window_get_display(toplevel);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const ::Window ours = GDK_WINDOW_XID(toplevel);
  gdk_x11_display_error_trap_push(display);
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(xdisplay, &focus, &revert);
  // GDK gives the focus to a child of the toplevel; walk up from wherever it lies.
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
    // A window destroyed during the walk makes XQueryTree fail, and the answer stays false.
    if (XQueryTree(xdisplay, at, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    if (at == root) break;
    at = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return inside;
}

}  // namespace glyfo_desktop::detail
