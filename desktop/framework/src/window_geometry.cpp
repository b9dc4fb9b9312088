// A window's size and place in physical pixels, its Moved and Resized reports, and moving
// it by a drag that began on the page.
#include "c_wall.hpp"
#include "gtk_app.hpp"
#include "gtk_window.hpp"

namespace glyfo_desktop::detail {

namespace {

// The window's frame (decorations included) in physical pixels while it is mapped; before
// that only GTK knows the size and position it will ask for.
PhysicalRect outer_frame(GtkWindow* window) {
  auto* widget = GTK_WIDGET(window);
  auto* gdk_window = gtk_widget_get_window(widget);
  GdkRectangle frame{};
  // Mapped, the frame extents count the window manager's decorations; unmapped, only GTK's
  // requested position and size in logical pixels are known, with no frame.
  if (gdk_window && gtk_widget_get_mapped(widget)) {
    gdk_window_get_frame_extents(gdk_window, &frame);
  } else {
    gtk_window_get_position(window, &frame.x, &frame.y);
    gtk_window_get_size(window, &frame.width, &frame.height);
  }
  // Logical pixels times the integer scale: a 400×300 frame at (10, 20) on a scale-2 output comes
  // out 800×600 at (20, 40).
  auto scale = gtk_widget_get_scale_factor(widget);
  return {{frame.x * scale, frame.y * scale}, {frame.width * scale, frame.height * scale}};
}

}  // namespace

Result<PhysicalSize> WindowImpl::outer_size() {
  return on_live_window<PhysicalSize>([](WindowImpl& self) -> Result<PhysicalSize> {
    return outer_frame(self.window_).size;
  });
}

// The size GTK keeps for the window, without the frame extents that outer_size counts, so it can
// be smaller than outer_size while mapped.
Result<PhysicalSize> WindowImpl::inner_size() {
  return on_live_window<PhysicalSize>([](WindowImpl& self) -> Result<PhysicalSize> {
    auto scale = gtk_widget_get_scale_factor(GTK_WIDGET(self.window_));
    int width = 0;
    int height = 0;
    gtk_window_get_size(self.window_, &width, &height);
    return PhysicalSize{width * scale, height * scale};
  });
}

Result<PhysicalPosition> WindowImpl::outer_position() {
  return on_live_window<PhysicalPosition>([](WindowImpl& self) -> Result<PhysicalPosition> {
    return outer_frame(self.window_).position;
  });
}

Result<void> WindowImpl::set_position(PhysicalPosition position) {
  return on_live_window<void>([position](WindowImpl& self) -> Result<void> {
    // A panel is a layer surface anchored by the compositor, so a requested place has no effect
    // and is refused.
    if (self.panel_) return std::unexpected(std::string("A panel is placed on the output the compositor chooses."));
    auto scale = gtk_widget_get_scale_factor(GTK_WIDGET(self.window_));
    // Integer division back to logical pixels truncates: x = 301 at scale 2 moves to logical 150,
    // physical 300.
    gtk_window_move(self.window_, position.x / scale, position.y / scale);
    return {};
  });
}

Result<double> WindowImpl::scale_factor() {
  return on_live_window<double>([](WindowImpl& self) -> Result<double> {
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(self.window_)));
  });
}

Result<void> WindowImpl::start_dragging() {
  return on_live_window<void>([](WindowImpl& self) -> Result<void> {
    // The drag starts from the press recorded by on_button_press, so a page must call this in
    // answer to a pointer press.
    if (!self.last_press_) return std::unexpected(std::string("There is no pointer press to drag the window with."));
    const auto& press = *self.last_press_;
    // The press's root coordinates and timestamp let the window manager tie the move to that
    // press.
    gtk_window_begin_move_drag(self.window_, static_cast<gint>(press.button), press.root_x, press.root_y, press.time);
    return {};
  });
}

gboolean WindowImpl::on_configure(GtkWidget*, GdkEvent* raw, gpointer self) {
  guarded([&] {
    auto* window = static_cast<WindowImpl*>(self);
    const auto& configure = raw->configure;
    auto scale = gtk_widget_get_scale_factor(GTK_WIDGET(window->window_));
    PhysicalPosition position{configure.x * scale, configure.y * scale};
    PhysicalSize size{configure.width * scale, configure.height * scale};
    // Only changes are reported; a configure that both moves and resizes sends Moved, then
    // Resized.
    if (position != window->last_position_) {
      window->last_position_ = position;
      WindowEvent event(WindowEventKind::Moved);
      window->app_.window_event(*window, event);
    }
    if (size != window->last_size_) {
      window->last_size_ = size;
      WindowEvent event(WindowEventKind::Resized);
      window->app_.window_event(*window, event);
    }
  });
  // FALSE lets GTK go on handling the configure event.
  return FALSE;
}

gboolean WindowImpl::on_button_press(GtkWidget*, GdkEvent* raw, gpointer self) {
  guarded([&] {
    const auto& press = raw->button;
    // Every button's press is kept, overwriting the last; FALSE below leaves the press to the page
    // as well.
    static_cast<WindowImpl*>(self)->last_press_ =
        Press{press.button, static_cast<gint>(press.x_root), static_cast<gint>(press.y_root), press.time};
  });
  return FALSE;
}

}  // namespace glyfo_desktop::detail
