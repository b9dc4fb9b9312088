// Panels as wlr-layer-shell surfaces (gtk-layer-shell), on compositors that offer the
// protocol (sway, Hyprland, KDE Plasma). An ordinary Wayland toplevel cannot choose its
// place or keep itself above the others; a layer surface can.
#pragma once

#include <gtk/gtk.h>

#include "glyfo_desktop/context.hpp"

namespace glyfo_desktop::detail::layer_shell {

// False when the compositor lacks the protocol; the window is then left as it was. Before
// the window is realized.
bool make_panel(GtkWindow* window, const WindowConfig& config);

// Where panel_position puts it on the output the panel shows on (the protocol centres a
// surface anchored to the top edge alone; the top margin does the rest): the compositor
// chooses the output (the one with the focus), so the place is worked out again once it is
// known.
void place_panel(GtkWindow* window);

// Lets the keyboard go to another window of the program (the compositor would keep it on
// the panel); the panel takes it again when it next shows (place_panel).
void release_keyboard(GtkWindow* window);

}  // namespace glyfo_desktop::detail::layer_shell
