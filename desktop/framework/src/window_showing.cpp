// Showing, hiding, closing and focusing a window, and the Focused and Unfocused reports:
// what the window manager's and the key grabs' focus changes mean for the program.
#include <utility>

#include "bench_marks.hpp"
#include "c_wall.hpp"
#include "gtk_app.hpp"
#include "gtk_window.hpp"

namespace glyfo_desktop::detail {

Result<void> WindowImpl::show() {
  return on_live_window<void>([](WindowImpl& self) -> Result<void> {
    // Mapped before its document is in, a window shows nothing the page drew (a transparent
    // one comes out black) until the page has loaded: it waits for the load instead, and its
    // first frame is the page's style sheet at work.
    if (!self.loaded_ && !gtk_widget_get_visible(GTK_WIDGET(self.window_))) {
      self.show_when_loaded_ = true;
      return {};
    }
    self.map_now();
    return {};
  });
}

void WindowImpl::map_now() {
  if (panel_ && !gtk_widget_get_visible(GTK_WIDGET(window_))) app_.platform->place_panel(window_);
  gtk_widget_show(GTK_WIDGET(window_));
}

void WindowImpl::page_settled() {
  loaded_ = true;
  if (show_when_loaded_ && window_) {
    show_when_loaded_ = false;
    map_now();
  }
  if (std::exchange(focus_when_loaded_, false) && window_) focus_now();
}

Result<void> WindowImpl::hide() {
  return on_live_window<void>([](WindowImpl& self) -> Result<void> {
    self.hide_now();
    return {};
  });
}

void WindowImpl::hide_now() {
  focus_on_map_ = false;
  focus_when_loaded_ = false;
  set_activating(false);
  show_when_loaded_ = false;
  gtk_widget_hide(GTK_WIDGET(window_));
  // A hidden window's loss of focus needs no settling, and must not wait for it: shown again
  // before the settling time is up, the window would be judged by it while the compositor
  // had not yet handed it the keyboard, reported unfocused, and hidden at once.
  settle_timer_.cancel();
  focus_check_.cancel();
  settle_focus();
}

Result<void> WindowImpl::set_focus() {
  return on_live_window<void>([](WindowImpl& self) -> Result<void> {
    if (self.show_when_loaded_) {
      // Waiting for its page: it takes the focus once it is shown (see page_settled).
      self.focus_when_loaded_ = true;
      return {};
    }
    self.focus_now();
    return {};
  });
}

void WindowImpl::focus_now() {
  auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  auto& platform = *app_.platform;
  if (panel_) {
    platform.place_panel(window_);  // takes the keyboard back, should it have let it go
  } else {
    for (auto& window : app_.window_impls()) {
      if (window->panel_ && window->window_ && gtk_widget_get_visible(GTK_WIDGET(window->window_))) {
        platform.release_panel_keyboard(window->window_);
      }
    }
  }
  if (auto token = std::exchange(app_.activation_token, std::nullopt)) platform.use_activation_token(*token);
  if (!gtk_window_has_toplevel_focus(window_)) set_activating(true);
  // The page counts its keys afresh from the show (the shell's `shown`), as the window does.
  keys_given_ = 0;
  guint32 time = platform.user_time(gdk_window);
  gtk_window_present_with_time(window_, time);
  if (gdk_window && gdk_window_is_viewable(gdk_window)) {
    gdk_window_focus(gdk_window, time);
  } else {
    focus_on_map_ = true;
  }
}

Result<bool> WindowImpl::is_visible() {
  return on_live_window<bool>(
      [](WindowImpl& self) -> Result<bool> { return gtk_widget_get_visible(GTK_WIDGET(self.window_)) == TRUE; });
}

Result<bool> WindowImpl::is_focused() {
  return on_live_window<bool>([](WindowImpl& self) -> Result<bool> {
    auto* widget = GTK_WIDGET(self.window_);
    if (!gtk_widget_get_visible(widget)) return false;
    // GTK learns of the focus later than the X server has it: while a key grab is down (the
    // shortcut being pressed) GTK counts the focus as gone, and just after the window manager
    // handed it over GTK may not have heard yet, so the shortcut pressed again would show the
    // picker once more instead of putting it away. Where the X server holds the focus for the
    // window, the window has it.
    return gtk_window_is_active(self.window_) || self.app_.platform->keeps_focus_after_grabs(gtk_widget_get_window(widget));
  });
}

Result<void> WindowImpl::close() {
  return on_live_window<void>([](WindowImpl& self) -> Result<void> {
    gtk_window_close(self.window_);
    return {};
  });
}

Result<void> WindowImpl::destroy() {
  return on_live_window<void>([](WindowImpl& self) -> Result<void> {
    gtk_widget_destroy(GTK_WIDGET(self.window_));
    return {};
  });
}

void WindowImpl::settle_focus() {
  const bool shown = window_ && gtk_widget_get_visible(GTK_WIDGET(window_));
  bool focused = shown && gtk_window_has_toplevel_focus(window_);
  if (!focused && shown && reported_focus_ && app_.platform->keeps_focus_after_grabs(gtk_widget_get_window(GTK_WIDGET(window_)))) {
    // A key grab took the focus from GTK's view, and the X server keeps it for this window
    // once the grab ends: the press of the shortcut itself, which must find the picker
    // still focused to hide it, or the window manager's Alt+Tab. Look again shortly, since
    // such a grab can end with the focus elsewhere without a word to GTK.
    check_focus_later();
    return;
  }
  // Only changes are news: a window that never had the focus cannot lose it.
  if (focused == reported_focus_) return;
  reported_focus_ = focused;
  WindowEvent event(focused ? WindowEventKind::Focused : WindowEventKind::Unfocused);
  app_.window_event(*this, event);
}

void WindowImpl::check_focus_later() {
  if (focus_check_.pending()) return;
  focus_check_.start(150, [this] {
    if (!app_.shortcut_grab_active()) settle_focus();
  });
}

gboolean WindowImpl::on_map_event(GtkWidget*, GdkEvent*, gpointer self) {
  guarded([&] {
    auto& window = *static_cast<WindowImpl*>(self);
    bench::mark(window.config_.label, "mapped");
    if (!window.focus_on_map_ || !window.window_) return;
    // Focus asked for before the window could take it; without a window manager nobody
    // else would hand it over.
    window.focus_on_map_ = false;
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.window_));
    gdk_window_focus(gdk_window, window.app_.platform->user_time(gdk_window));
  });
  return FALSE;
}

void WindowImpl::on_focus_changed(GObject*, GParamSpec*, gpointer self) {
  guarded([&] {
    auto& window = *static_cast<WindowImpl*>(self);
    // From here on GTK's own account of the window's activity holds.
    window.set_activating(false);
    if (window.app_.shortcut_grab_active()) return;
    auto delay = window.app_.platform->focus_settle_ms();
    if (delay == 0) {
      window.settle_focus();
      return;
    }
    window.settle_timer_.start(delay, [&window] { window.settle_focus(); });
  });
}

}  // namespace glyfo_desktop::detail
