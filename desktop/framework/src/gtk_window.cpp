// Making a window: the GTK toplevel as its configuration asks, the web view with the page
// bridge, and what follows the page through its life (loads, navigation, crashes, the end).
#include "gtk_window.hpp"

#include <fmt/format.h>
#include <glyfo_core/log.hpp>

#include <cmath>
#include <utility>

#include "bench_marks.hpp"
#include "c_wall.hpp"
#include "gtk_app.hpp"
#include "permissions.hpp"

namespace glyfo_desktop::detail {

WindowImpl::WindowImpl(AppImpl& app, WindowConfig config) : app_(app), config_(std::move(config)) {}

WindowImpl::~WindowImpl() {
  if (bridge_) bridge_->detach();
}

Result<void> WindowImpl::alive_or_error() const {
  if (!window_) return std::unexpected(std::string("The window is closed."));
  return {};
}

Result<void> WindowImpl::create() {
  bench::mark(config_.label, "window");
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  self_hold_ = shared_from_this();
  gtk_application_add_window(app_.gtk_app.get(), window_);
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_role(window_, config_.label.c_str());
  panel_ = config_.panel && app_.platform->make_panel(window_, config_);

  auto width = static_cast<int>(std::lround(config_.width));
  auto height = static_cast<int>(std::lround(config_.height));
  apply_config(width, height);
  build_web_view();
  if (panel_) {
    // A layer surface whose only content is a web view without a size of its own never
    // draws its first frame.
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), width, height);
  }
  connect_window_signals();

  auto* widget = GTK_WIDGET(window_);
  gtk_widget_realize(widget);
  if (config_.visible) {
    gtk_widget_show(widget);
    if (config_.focus) gtk_window_present(window_);
  }
  return {};
}

void WindowImpl::apply_config(int width, int height) {
  auto* widget = GTK_WIDGET(window_);
  gtk_window_set_resizable(window_, config_.resizable ? TRUE : FALSE);
  gtk_window_set_default_size(window_, width, height);
  if (config_.min_width || config_.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(config_.min_width.value_or(0)));
    hints.min_height = static_cast<int>(std::lround(config_.min_height.value_or(0)));
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config_.transparent) {
    // Without an RGBA visual the page's transparent parts simply come out opaque.
    if (auto* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, visual);
      gtk_widget_set_app_paintable(widget, TRUE);
    }
  }
  gtk_window_set_decorated(window_, config_.decorations ? TRUE : FALSE);
  gtk_window_set_keep_above(window_, config_.always_on_top ? TRUE : FALSE);
  if (config_.visible_on_all_workspaces) gtk_window_stick(window_);
  set_skip_taskbar(config_.skip_taskbar);
  gtk_window_set_focus_on_map(window_, config_.focus ? TRUE : FALSE);
  if (config_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (!config_.resizable) {
    // A window that cannot be resized takes its size from its content.
    gtk_widget_set_size_request(widget, width, height);
  }
}

void WindowImpl::connect_window_signals() {
  auto* widget = GTK_WIDGET(window_);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(widget, "map-event", G_CALLBACK(on_map_event), this);
  // After GTK has taken the focus change in: the handlers read the window's new state.
  g_signal_connect(widget, "notify::has-toplevel-focus", G_CALLBACK(on_focus_changed), this);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
}

void WindowImpl::build_web_view() {
  bridge_ = std::make_shared<PageBridge>(app_, *this);

  bool dev = app_.context().config.dev_url.has_value();
  auto owned_settings = adopt(webkit_settings_new());
  auto* settings = owned_settings.get();
  webkit_settings_set_enable_developer_extras(settings, dev ? TRUE : FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, dev ? TRUE : FALSE);

  auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context.get(), "user-content-manager",
                            bridge_->content(), "settings", settings, nullptr);
  web_view_ = WEBKIT_WEB_VIEW(view);
  // Not focusable until its page is under way (see on_load_changed): a window shown before
  // then would give GTK's focus to the view's accessible while it has no state, and a reader
  // would call it disabled ("grayed") before the page's control.
  gtk_widget_set_can_focus(GTK_WIDGET(web_view_), FALSE);
  bridge_->attach(web_view_);
  if (config_.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(web_view_, &clear);
  }
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(web_view_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(web_view_, "key-release-event", G_CALLBACK(on_key), this);
  g_signal_connect(web_view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  add_page_to_window();
  webkit_web_view_load_uri(web_view_, app_.page_url(config_.url).c_str());
}

void WindowImpl::add_page_to_window() {
  GtkWidget* page = GTK_WIDGET(web_view_);
  if (config_.overlay_title_bar) {
    // The page fills the whole window; only the window buttons float over its top corner,
    // on a header bar with nothing of its own to draw.
    auto* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), page);
    auto* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), config_.hidden_title ? nullptr : config_.title.c_str());
    gtk_widget_set_halign(bar, GTK_ALIGN_END);
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    auto css = adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(
        css.get(), "headerbar { background: transparent; border: none; box-shadow: none; min-height: 0; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
    // An empty title bar keeps client-side borders (resizing, shadow) without drawing a bar.
    auto* empty = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_window_set_titlebar(window_, empty);
    page = overlay;
    gtk_widget_show_all(overlay);
  }
  gtk_widget_show(GTK_WIDGET(web_view_));
  gtk_container_add(GTK_CONTAINER(window_), page);
  gtk_widget_show(page);
}

void WindowImpl::set_skip_taskbar(bool skip) {
  if (!window_) return;
  gtk_window_set_skip_taskbar_hint(window_, skip ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(window_, skip ? TRUE : FALSE);
}

void WindowImpl::deliver_event(std::string_view event, const std::string& payload_text) {
  if (bridge_) bridge_->deliver_event(event, payload_text);
}

Result<void> WindowImpl::emit(std::string_view event, const nlohmann::json& payload) {
  return emit_json(event, page_json(payload));
}

Result<void> WindowImpl::emit_json(std::string_view event, std::string json_text) {
  auto checked = check_event_payload(json_text);
  GLYFO_RETURN_IF_ERROR(checked);
  post_to_main([self = shared_from_this(), event = std::string(event), text = std::move(json_text)] {
    self->deliver_event(event, text);
  });
  return {};
}

void WindowImpl::restart_page() {
  if (web_view_) webkit_web_view_terminate_web_process(web_view_);
}

void WindowImpl::on_destroyed() {
  focus_check_.cancel();
  settle_timer_.cancel();
  if (bridge_) bridge_->detach();
  if (web_view_) g_signal_handlers_disconnect_by_data(web_view_, this);
  window_ = nullptr;
  web_view_ = nullptr;
  announcer_.reset();
  auto keep = std::move(self_hold_);
  WindowEvent event(WindowEventKind::Destroyed);
  app_.window_event(*this, event);
  app_.window_gone(config_.label);
}

// Signal handlers.

gboolean WindowImpl::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  return guarded(
      [&]() -> gboolean {
        auto* window = static_cast<WindowImpl*>(self);
        WindowEvent event(WindowEventKind::CloseRequested);
        window->app_.window_event(*window, event);
        return event.close_prevented() ? TRUE : FALSE;
      },
      TRUE);
}

void WindowImpl::on_destroy(GtkWidget*, gpointer self) {
  guarded([&] { static_cast<WindowImpl*>(self)->on_destroyed(); });
}

gboolean WindowImpl::on_key(GtkWidget*, GdkEvent* raw, gpointer self) {
  guarded([&] {
    if (raw->type == GDK_KEY_PRESS) ++static_cast<WindowImpl*>(self)->keys_given_;
    // WebKitGTK reads only Meta as the command key, while keyboards on Linux carry Super
    // there (and browsers on Linux report it as metaKey): hand Super on as Meta too. This
    // runs before the web view's own handler, which reads the state changed here.
    auto& key = raw->key;
    if ((key.state & GDK_SUPER_MASK) != 0) key.state = static_cast<GdkModifierType>(key.state | GDK_META_MASK);
  });
  return FALSE;
}

void WindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self) {
  guarded([&] {
    auto& window = *static_cast<WindowImpl*>(self);
    if (load_event == WEBKIT_LOAD_COMMITTED) {
      window.keys_given_ = 0;
      // Not sooner: asked for while its web process is still starting, the view's accessible
      // can keep the main loop waiting for it.
      window.expose_web_view();
      auto* view = GTK_WIDGET(window.web_view_);
      gtk_widget_set_can_focus(view, TRUE);
      if (gtk_window_get_focus(window.window_) == nullptr) gtk_widget_grab_focus(view);
      bench::mark(window.config_.label, "committed");
      window.bridge_->page_committed();
    } else if (load_event == WEBKIT_LOAD_FINISHED) {
      bench::mark(window.config_.label, "loaded");
      bench::watch(window.web_view_, window.config_.label);
      window.page_settled();
    }
  });
}

gboolean WindowImpl::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                     gpointer self) {
  // The browser's own menu (reload, back, inspect) makes no sense in an app window; the
  // development build keeps it for the inspector.
  return guarded([&]() -> gboolean { return static_cast<WindowImpl*>(self)->app_.context().config.dev_url ? FALSE : TRUE; },
                 TRUE);
}

gboolean WindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  return guarded(
      [&]() -> gboolean {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
          return FALSE;
        }
        auto& window = *static_cast<WindowImpl*>(self);
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string_view uri = raw ? raw : "";
        bool ours = is_page_origin(uri, window.app_.page_origin()) || uri.starts_with("about:");
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ours) return FALSE;
        // App windows only ever show the app's own pages; a web link the user clicks opens
        // in the browser instead.
        webkit_policy_decision_ignore(decision);
        bool web = uri.starts_with("https://") || uri.starts_with("http://");
        if (web && !ours && webkit_navigation_action_is_user_gesture(action)) (void)window.app_.opener().open_url(uri);
        return TRUE;
      },
      FALSE);
}

void WindowImpl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  guarded([&] {
    auto& window = *static_cast<WindowImpl*>(self);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
      webkit_web_view_reload(view);
      return;
    }
    // A page that keeps failing (a broken sandbox, a GPU driver) would otherwise reload forever.
    constexpr int most_reloads = 3;
    if (++window.page_crashes_ > most_reloads) {
      glyfo_core::log::error(fmt::format("The page of window {} keeps stopping; it stays empty.", window.config_.label));
      // No load will come to show a window that waits for one.
      window.page_settled();
      return;
    }
    glyfo_core::log::warn(fmt::format("The page of window {} stopped; loading it again.", window.config_.label));
    webkit_web_view_reload(view);
  });
}

}  // namespace glyfo_desktop::detail
