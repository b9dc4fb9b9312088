#include <fmt/format.h>
#include <glyfo_core/bounded_json.hpp>
#include <glyfo_core/log.hpp>

#include <cmath>
#include <utility>

#include "bench_marks.hpp"
#include "c_wall.hpp"
#include "gtk_app.hpp"
#include "main_thread.hpp"
#include "page_script.hpp"
#include "permissions.hpp"

namespace glyfo_desktop::detail {

namespace {

constexpr const char* gone = "The window is closed.";

std::string dump(const nlohmann::json& value) {
  // Invalid UTF-8 from a native string must not stop the answer.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Delivers an answer to the page that asked, on the main loop.
class PageReplySink final : public ReplySink {
 public:
  PageReplySink(std::weak_ptr<WindowImpl> window, std::uint64_t generation, double id)
      : window_(std::move(window)), generation_(generation), id_(id) {}
  void deliver(bool ok, nlohmann::json value) noexcept override {
    guarded([&] { deliver_text(ok, dump(value)); });
  }
  void deliver_text(bool ok, std::string json_text) noexcept override {
    guarded([&] {
      post_to_main([window = window_, generation = generation_, id = id_, ok, text = std::move(json_text)] {
        if (auto target = window.lock()) target->answer(generation, id, ok, text);
      });
    });
  }

 private:
  std::weak_ptr<WindowImpl> window_;
  std::uint64_t generation_;
  double id_;
};

}  // namespace

WindowImpl::WindowImpl(AppImpl& app, WindowConfig config) : app_(app), config_(std::move(config)) {}

WindowImpl::~WindowImpl() {
  if (focus_check_ != 0) g_source_remove(focus_check_);
}

Result<void> WindowImpl::alive_or_error() const {
  if (!window_) return std::unexpected(std::string(gone));
  return {};
}

Result<void> WindowImpl::create() {
  bench::mark(config_.label, "window");
  auto* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = GTK_WINDOW(widget);
  self_hold_ = shared_from_this();
  gtk_application_add_window(app_.gtk_app.get(), window_);
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_role(window_, config_.label.c_str());
  panel_ = config_.panel && app_.platform->make_panel(window_, config_);

  auto width = static_cast<int>(std::lround(config_.width));
  auto height = static_cast<int>(std::lround(config_.height));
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
  bool skip = config_.skip_taskbar || app_.accessory;
  gtk_window_set_skip_taskbar_hint(window_, skip ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(window_, skip ? TRUE : FALSE);
  gtk_window_set_focus_on_map(window_, config_.focus ? TRUE : FALSE);
  if (config_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (!config_.resizable) {
    // A window that cannot be resized takes its size from its content.
    gtk_widget_set_size_request(widget, width, height);
  }

  build_web_view();
  if (panel_) {
    // A layer surface whose only content is a web view without a size of its own never
    // draws its first frame.
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), width, height);
  }

  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(widget, "map-event", G_CALLBACK(on_map_event), this);
  // After GTK has taken the focus change in: the handlers read the window's new state.
  g_signal_connect(widget, "notify::has-toplevel-focus", G_CALLBACK(on_focus_changed), this);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);

  gtk_widget_realize(widget);
  if (config_.visible) {
    gtk_widget_show(widget);
    if (config_.focus) gtk_window_present(window_);
  }
  return {};
}

void WindowImpl::build_web_view() {
  content_ = adopt(webkit_user_content_manager_new());
  token_ = new_page_token();
  auto script_text = internals_script(token_);
  std::string allow = app_.page_origin() + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  GBoxedPtr<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
  webkit_user_content_manager_add_script(content_.get(), script.get());
  webkit_user_content_manager_register_script_message_handler(content_.get(), message_channel);
  g_signal_connect(content_.get(), "script-message-received::glyfo", G_CALLBACK(on_script_message), this);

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
                            content_.get(), "settings", settings, nullptr);
  web_view_ = WEBKIT_WEB_VIEW(view);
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

  webkit_web_view_load_uri(web_view_, app_.page_url(config_.url).c_str());
}

std::string WindowImpl::current_uri() const {
  if (!web_view_) return {};
  const char* uri = webkit_web_view_get_uri(web_view_);
  return uri ? uri : "";
}

bool WindowImpl::origin_is_ours(std::string_view uri) const {
  return is_page_origin(uri, app_.page_origin());
}

void WindowImpl::call_page(const char* body, GVariant* arguments) {
  if (!web_view_) {
    GVariantPtr dropped(g_variant_ref_sink(arguments));
    return;
  }
  webkit_web_view_call_async_javascript_function(
      web_view_, body, -1, arguments, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        guarded([&] {
          GErrorOut error;
          auto value = adopt(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
          if (error) glyfo_core::log::debug("A call into a page failed: " + error.message());
        });
      },
      nullptr);
}

void WindowImpl::answer(std::uint64_t generation, double id, bool ok, const std::string& json_text) {
  if (!web_view_ || generation != generation_) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "id", g_variant_new_double(id));
  g_variant_builder_add(&args, "{sv}", "ok", g_variant_new_double(ok ? 1 : 0));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(json_text.c_str()));
  call_page(answer_body, g_variant_builder_end(&args));
}

void WindowImpl::deliver_event(std::string_view event, const std::string& payload_text) {
  auto found = listeners_.find(event);
  if (found == listeners_.end() || !web_view_) return;
  for (const auto& listener : found->second) {
    // The payload is JSON text checked by the sender; it goes in as written, keys in order.
    auto message = fmt::format(R"({{"event":{},"id":{},"payload":{}}})", dump(std::string(event)), listener.id,
                               payload_text);
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "handler", g_variant_new_double(static_cast<double>(listener.handler)));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(message.c_str()));
    call_page(callback_body, g_variant_builder_end(&args));
  }
}

void WindowImpl::on_message(JSCValue* value) {
  // Refusals are logged without the message: it may hold anything the page typed.
  if (!jsc_value_is_string(value)) {
    glyfo_core::log::warn(fmt::format("Refused a malformed page message in window {}.", config_.label));
    return;
  }
  GCharPtr text(jsc_value_to_string(value));
  auto message = glyfo_core::json::parse_bounded(text.get());
  if (!message.is_object() || !message.contains("token") || !message["token"].is_string() ||
      message["token"].get<std::string>() != token_) {
    glyfo_core::log::warn(fmt::format("Refused a page message from a sub-frame of window {}.", config_.label));
    return;
  }
  if (!origin_is_ours(current_uri())) {
    glyfo_core::log::warn(fmt::format("Refused a page message from another origin in window {}.", config_.label));
    return;
  }
  if (!message.contains("id") || !message["id"].is_number() || !message.contains("cmd") ||
      !message["cmd"].is_string()) {
    glyfo_core::log::warn(fmt::format("Refused a malformed page message in window {}.", config_.label));
    return;
  }
  auto id = message["id"].get<double>();
  auto command = message["cmd"].get<std::string>();
  nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
  Responder responder(std::make_shared<PageReplySink>(weak_from_this(), generation_, id));

  auto decision = decide_page_command(app_.context().permissions, config_.label, true, command);
  switch (decision.verdict) {
    case Verdict::Denied:
      responder.reject(permission_denied(command, config_.label));
      return;
    case Verdict::NotFound:
      responder.reject(command_not_found(command));
      return;
    case Verdict::Framework:
      handle_page_command(command, args, responder);
      return;
    case Verdict::Program:
      break;
  }
  if (!app_.command_handler) {
    responder.reject(command_not_found(command));
    return;
  }
  Invocation call{command, CommandArgs(command, std::move(args)), config_.label, responder};
  bool handled = guarded([&] { return app_.command_handler(app_, call); }, true);
  if (!handled) responder.reject(command_not_found(command));
}

void WindowImpl::handle_page_command(const std::string& command, const nlohmann::json& raw,
                                     const Responder& responder) {
  CommandArgs args(command, raw);
  if (command == "plugin:event|listen") {
    auto event = args.string("event");
    if (!event) return responder.reject(event.error());
    auto handler = args.integer("handler");
    if (!handler) return responder.reject(handler.error());
    auto id = next_listener_++;
    listeners_[*event].push_back({id, *handler});
    return responder.resolve(id);
  }
  if (command == "plugin:event|unlisten") {
    auto event = args.string("event");
    if (!event) return responder.reject(event.error());
    auto id = args.integer("eventId");
    if (!id) return responder.reject(id.error());
    if (auto found = listeners_.find(*event); found != listeners_.end()) {
      std::erase_if(found->second, [&](const Listener& l) { return l.id == *id; });
    }
    return responder.resolve(nullptr);
  }
  if (command == "plugin:event|emit") {
    auto event = args.string("event");
    if (!event) return responder.reject(event.error());
    auto payload = raw.is_object() && raw.contains("payload") ? raw["payload"] : nlohmann::json();
    auto sent = app_.emit(*event, payload);
    if (!sent) return responder.reject(sent.error());
    return responder.resolve(nullptr);
  }
  if (command == "plugin:app|version") return responder.resolve(app_.context().config.version);
  if (command == "plugin:app|name") return responder.resolve(app_.context().config.product_name);
  if (command == "plugin:app|identifier") return responder.resolve(app_.context().config.identifier);
  if (command == "plugin:window|start_dragging") {
    auto started = start_dragging();
    if (!started) return responder.reject(started.error());
    return responder.resolve(nullptr);
  }
  responder.reject(command_not_found(command));
}

void WindowImpl::on_page_committed() {
  // A new document: its listeners and its pending answers belong to the old one.
  ++generation_;
  listeners_.clear();
}

void WindowImpl::on_destroyed() {
  if (focus_check_ != 0) g_source_remove(std::exchange(focus_check_, 0));
  if (settle_timer_ != 0) g_source_remove(settle_timer_);
  settle_timer_ = 0;
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (web_view_) g_signal_handlers_disconnect_by_data(web_view_, this);
  window_ = nullptr;
  web_view_ = nullptr;
  listeners_.clear();
  ++generation_;
  auto keep = std::move(self_hold_);
  WindowEvent event(WindowEventKind::Destroyed);
  app_.window_event(*this, event);
  app_.window_gone(config_.label);
}

void WindowImpl::set_skip_taskbar(bool skip) {
  if (!window_) return;
  gtk_window_set_skip_taskbar_hint(window_, skip ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(window_, skip ? TRUE : FALSE);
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
  if (focus_check_ != 0) return;
  focus_check_ = g_timeout_add(
      150,
      [](gpointer self) -> gboolean {
        guarded([&] {
          auto& window = *static_cast<WindowImpl*>(self);
          window.focus_check_ = 0;
          if (!window.app_.shortcut_grab_active()) window.settle_focus();
        });
        return G_SOURCE_REMOVE;
      },
      this);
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
    if (window.app_.shortcut_grab_active()) return;
    auto delay = window.app_.platform->focus_settle_ms();
    if (delay == 0) {
      window.settle_focus();
      return;
    }
    if (window.settle_timer_ != 0) g_source_remove(window.settle_timer_);
    window.settle_timer_ = g_timeout_add(
        delay,
        [](gpointer data) -> gboolean {
          guarded([&] {
            auto& later = *static_cast<WindowImpl*>(data);
            later.settle_timer_ = 0;
            later.settle_focus();
          });
          return G_SOURCE_REMOVE;
        },
        &window);
  });
}

gboolean WindowImpl::on_configure(GtkWidget*, GdkEvent* raw, gpointer self) {
  guarded([&] {
    auto* window = static_cast<WindowImpl*>(self);
    const auto& configure = raw->configure;
    auto scale = gtk_widget_get_scale_factor(GTK_WIDGET(window->window_));
    PhysicalPosition position{configure.x * scale, configure.y * scale};
    PhysicalSize size{configure.width * scale, configure.height * scale};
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
  return FALSE;
}

void WindowImpl::on_destroy(GtkWidget*, gpointer self) {
  guarded([&] { static_cast<WindowImpl*>(self)->on_destroyed(); });
}

gboolean WindowImpl::on_button_press(GtkWidget*, GdkEvent* raw, gpointer self) {
  guarded([&] {
    const auto& press = raw->button;
    static_cast<WindowImpl*>(self)->last_press_ =
        Press{press.button, static_cast<gint>(press.x_root), static_cast<gint>(press.y_root), press.time};
  });
  return FALSE;
}

gboolean WindowImpl::on_key(GtkWidget*, GdkEvent* raw, gpointer) {
  guarded([&] {
    // WebKitGTK reads only Meta as the command key, while keyboards on Linux carry Super
    // there (and browsers on Linux report it as metaKey): hand Super on as Meta too. This
    // runs before the web view's own handler, which reads the state changed here.
    auto& key = raw->key;
    if ((key.state & GDK_SUPER_MASK) != 0) key.state = static_cast<GdkModifierType>(key.state | GDK_META_MASK);
  });
  return FALSE;
}

void WindowImpl::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  guarded([&] { static_cast<WindowImpl*>(self)->on_message(compat::message_value(result)); });
}

void WindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self) {
  guarded([&] {
    auto& window = *static_cast<WindowImpl*>(self);
    if (load_event == WEBKIT_LOAD_COMMITTED) {
      bench::mark(window.config_.label, "committed");
      window.on_page_committed();
    } else if (load_event == WEBKIT_LOAD_FINISHED) {
      bench::mark(window.config_.label, "loaded");
      bench::watch(window.web_view_, window.config_.label);
      window.loaded_ = true;
      if (window.show_when_loaded_ && window.window_) {
        window.show_when_loaded_ = false;
        window.map_now();
      }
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

void WindowImpl::restart_page() {
  if (web_view_) webkit_web_view_terminate_web_process(web_view_);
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
      window.loaded_ = true;
      if (window.show_when_loaded_ && window.window_) {
        window.show_when_loaded_ = false;
        window.map_now();
      }
      return;
    }
    glyfo_core::log::warn(fmt::format("The page of window {} stopped; loading it again.", window.config_.label));
    webkit_web_view_reload(view);
  });
}

// Operations, forwarded to the main loop.

Result<void> WindowImpl::show() {
  return call_on_main([self = shared_from_this()]() -> Result<void> {
    if (auto ok = self->alive_or_error(); !ok) return ok;
    // Mapped before its document is in, a window shows nothing the page drew (a transparent
    // one comes out black) until the page has loaded: it waits for the load instead, and its
    // first frame is the page's style sheet at work.
    if (!self->loaded_ && !gtk_widget_get_visible(GTK_WIDGET(self->window_))) {
      self->show_when_loaded_ = true;
      return {};
    }
    self->map_now();
    return {};
  });
}

void WindowImpl::map_now() {
  if (panel_ && !gtk_widget_get_visible(GTK_WIDGET(window_))) app_.platform->place_panel(window_);
  gtk_widget_show(GTK_WIDGET(window_));
}

Result<void> WindowImpl::hide() {
  return call_on_main([self = shared_from_this()]() -> Result<void> {
    if (auto ok = self->alive_or_error(); !ok) return ok;
    self->focus_on_map_ = false;
    self->show_when_loaded_ = false;
    gtk_widget_hide(GTK_WIDGET(self->window_));
    return {};
  });
}

Result<void> WindowImpl::set_focus() {
  return call_on_main([self = shared_from_this()]() -> Result<void> {
    if (auto ok = self->alive_or_error(); !ok) return ok;
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(self->window_));
    auto& platform = *self->app_.platform;
    if (self->panel_) {
      platform.place_panel(self->window_);  // takes the keyboard back, should it have let it go
    } else {
      for (auto& other : self->app_.windows()) {
        auto& window = static_cast<WindowImpl&>(*other);
        if (window.panel_ && window.window_ && gtk_widget_get_visible(GTK_WIDGET(window.window_))) {
          platform.release_panel_keyboard(window.window_);
        }
      }
    }
    if (auto token = std::exchange(self->app_.activation_token, std::nullopt)) platform.use_activation_token(*token);
    guint32 time = platform.user_time(gdk_window);
    gtk_window_present_with_time(self->window_, time);
    if (gdk_window && gdk_window_is_viewable(gdk_window)) {
      gdk_window_focus(gdk_window, time);
    } else {
      self->focus_on_map_ = true;
    }
    return {};
  });
}

Result<bool> WindowImpl::is_visible() {
  return call_on_main([self = shared_from_this()]() -> Result<bool> {
    if (!self->window_) return std::unexpected(std::string(gone));
    return gtk_widget_get_visible(GTK_WIDGET(self->window_)) == TRUE;
  });
}

Result<bool> WindowImpl::is_focused() {
  return call_on_main([self = shared_from_this()]() -> Result<bool> {
    if (!self->window_) return std::unexpected(std::string(gone));
    if (!gtk_widget_get_visible(GTK_WIDGET(self->window_))) return false;
    // While a key grab is down (the shortcut being pressed) GTK counts the focus as gone;
    // a window that had it keeps it as long as the X server holds it for the window.
    return gtk_window_is_active(self->window_) ||
           (self->reported_focus_ && self->app_.platform->keeps_focus_after_grabs(gtk_widget_get_window(GTK_WIDGET(self->window_))));
  });
}

Result<void> WindowImpl::close() {
  return call_on_main([self = shared_from_this()]() -> Result<void> {
    if (auto ok = self->alive_or_error(); !ok) return ok;
    gtk_window_close(self->window_);
    return {};
  });
}

Result<void> WindowImpl::destroy() {
  return call_on_main([self = shared_from_this()]() -> Result<void> {
    if (auto ok = self->alive_or_error(); !ok) return ok;
    gtk_widget_destroy(GTK_WIDGET(self->window_));
    return {};
  });
}

namespace {

// The window's frame (decorations included) while it is mapped; before that only GTK knows
// the size and position it will ask for.
std::optional<GdkRectangle> mapped_frame(GtkWindow* window) {
  auto* widget = GTK_WIDGET(window);
  auto* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window || !gtk_widget_get_mapped(widget)) return std::nullopt;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk_window, &frame);
  return frame;
}

}  // namespace

Result<PhysicalSize> WindowImpl::outer_size() {
  return call_on_main([self = shared_from_this()]() -> Result<PhysicalSize> {
    if (!self->window_) return std::unexpected(std::string(gone));
    auto scale = gtk_widget_get_scale_factor(GTK_WIDGET(self->window_));
    if (auto frame = mapped_frame(self->window_)) {
      return PhysicalSize{frame->width * scale, frame->height * scale};
    }
    int width = 0;
    int height = 0;
    gtk_window_get_size(self->window_, &width, &height);
    return PhysicalSize{width * scale, height * scale};
  });
}

Result<PhysicalSize> WindowImpl::inner_size() {
  return call_on_main([self = shared_from_this()]() -> Result<PhysicalSize> {
    if (!self->window_) return std::unexpected(std::string(gone));
    auto scale = gtk_widget_get_scale_factor(GTK_WIDGET(self->window_));
    int width = 0;
    int height = 0;
    gtk_window_get_size(self->window_, &width, &height);
    return PhysicalSize{width * scale, height * scale};
  });
}

Result<PhysicalPosition> WindowImpl::outer_position() {
  return call_on_main([self = shared_from_this()]() -> Result<PhysicalPosition> {
    if (!self->window_) return std::unexpected(std::string(gone));
    auto scale = gtk_widget_get_scale_factor(GTK_WIDGET(self->window_));
    if (auto frame = mapped_frame(self->window_)) {
      return PhysicalPosition{frame->x * scale, frame->y * scale};
    }
    int x = 0;
    int y = 0;
    gtk_window_get_position(self->window_, &x, &y);
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<void> WindowImpl::set_position(PhysicalPosition position) {
  return call_on_main([self = shared_from_this(), position]() -> Result<void> {
    if (auto ok = self->alive_or_error(); !ok) return ok;
    if (self->panel_) return std::unexpected(std::string("A panel is placed on the output the compositor chooses."));
    auto scale = gtk_widget_get_scale_factor(GTK_WIDGET(self->window_));
    gtk_window_move(self->window_, position.x / scale, position.y / scale);
    return {};
  });
}

Result<double> WindowImpl::scale_factor() {
  return call_on_main([self = shared_from_this()]() -> Result<double> {
    if (!self->window_) return std::unexpected(std::string(gone));
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(self->window_)));
  });
}

Result<void> WindowImpl::emit(std::string_view event, const nlohmann::json& payload) {
  return emit_json(event, dump(payload));
}

Result<void> WindowImpl::emit_json(std::string_view event, std::string json_text) {
  if (!nlohmann::json::accept(json_text)) return std::unexpected(std::string("The event payload is not JSON."));
  post_to_main([self = shared_from_this(), event = std::string(event), text = std::move(json_text)] {
    self->deliver_event(event, text);
  });
  return {};
}

Result<void> WindowImpl::start_dragging() {
  return call_on_main([self = shared_from_this()]() -> Result<void> {
    if (auto ok = self->alive_or_error(); !ok) return ok;
    if (!self->last_press_) return std::unexpected(std::string("There is no pointer press to drag the window with."));
    const auto& press = *self->last_press_;
    gtk_window_begin_move_drag(self->window_, static_cast<gint>(press.button), press.root_x, press.root_y, press.time);
    return {};
  });
}

}  // namespace glyfo_desktop::detail
