// Panels as layer surfaces through gtk-layer-shell (see layer_shell.hpp).
#include <gtk-layer-shell.h>

#include "c_wall.hpp"
#include "glyfo_desktop/types.hpp"
#include "layer_shell.hpp"

namespace glyfo_desktop::detail::layer_shell {

namespace {

// The output the panel showed on last; before the first showing, the first one, as all
// outputs are alike on most machines.
GdkMonitor* likely_monitor(GtkWindow* window) {
  auto* display = gtk_widget_get_display(GTK_WIDGET(window));
  auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    if (auto* monitor = gdk_display_get_monitor_at_window(display, gdk_window)) return monitor;
  }
  if (auto* remembered = static_cast<GdkMonitor*>(g_object_get_data(G_OBJECT(window), "glyfo-panel-monitor"))) {
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      if (gdk_display_get_monitor(display, i) == remembered) return remembered;
    }
  }
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

void apply_margin(GtkWindow* window) {
  auto* monitor = likely_monitor(window);
  if (!monitor) return;
  g_object_set_data(G_OBJECT(window), "glyfo-panel-monitor", monitor);
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  // The margin counts from the top of what other panels and bars leave free.
  int margin = panel_position({{work.x, work.y}, {work.width, work.height}}, {width, height}).y - work.y;
  if (gtk_layer_get_margin(window, GTK_LAYER_SHELL_EDGE_TOP) != margin) {
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, margin);
  }
}

// The compositor tells which output the surface entered only after it is mapped.
gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  guarded([&] {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
          guarded([&] {
            auto* window = GTK_WINDOW(data);
            if (gtk_widget_get_mapped(GTK_WIDGET(window))) apply_margin(window);
          });
          return G_SOURCE_REMOVE;
        },
        g_object_ref(widget), g_object_unref);
  });
  return FALSE;
}

// On demand where the compositor offers it (layer shell 4 and later): a click into another
// window takes the keyboard, so the panel learns it lost the focus. Earlier versions know
// only none or exclusive (KDE Plasma 5.27 offers 3): exclusive, which holds the keyboard
// only while the panel is mapped, and which KWin still hands to a window clicked into, so
// the panel hides on that loss as on any other (the KWin suite checks it).
GtkLayerShellKeyboardMode focus_mode() {
  constexpr guint on_demand_since = 4;
  return gtk_layer_get_protocol_version() >= on_demand_since ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND
                                                             : GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE;
}

}  // namespace

bool make_panel(GtkWindow* window, const WindowConfig& config) {
  if (!gtk_layer_is_supported()) return false;
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, config.label.c_str());
  gtk_layer_set_layer(window, config.always_on_top ? GTK_LAYER_SHELL_LAYER_OVERLAY : GTK_LAYER_SHELL_LAYER_TOP);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  // Placed within what panels and bars leave free, and leaving the others their room.
  gtk_layer_set_exclusive_zone(window, 0);
  // No output named: the compositor puts it on the one with the focus.
  gtk_layer_set_monitor(window, nullptr);
  auto mode = config.focus ? focus_mode() : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE;
  g_object_set_data(G_OBJECT(window), "glyfo-panel-keyboard", GINT_TO_POINTER(mode));
  gtk_layer_set_keyboard_mode(window, mode);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  return true;
}

void place_panel(GtkWindow* window) {
  apply_margin(window);
  auto mode = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), "glyfo-panel-keyboard"));
  gtk_layer_set_keyboard_mode(window, static_cast<GtkLayerShellKeyboardMode>(mode));
}

void release_keyboard(GtkWindow* window) {
  if (gtk_layer_get_keyboard_mode(window) != GTK_LAYER_SHELL_KEYBOARD_MODE_NONE) {
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  }
}

}  // namespace glyfo_desktop::detail::layer_shell
