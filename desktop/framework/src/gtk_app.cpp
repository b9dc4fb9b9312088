#include <dlfcn.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <fmt/format.h>
#include <glyfo_core/log.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <system_error>
#include <utility>

#include "bench_marks.hpp"
#include "c_wall.hpp"
#include "gtk_app.hpp"
#include "main_thread.hpp"

namespace glyfo_desktop {

namespace detail {

namespace {

Monitor to_monitor(GdkMonitor* monitor) {
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  auto scale = gdk_monitor_get_scale_factor(monitor);
  Monitor out;
  if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
  out.bounds = {{geometry.x * scale, geometry.y * scale}, {geometry.width * scale, geometry.height * scale}};
  out.work_area = {{work.x * scale, work.y * scale}, {work.width * scale, work.height * scale}};
  out.scale_factor = scale;
  return out;
}

bool contains(const PhysicalRect& rect, PhysicalPosition point) {
  return point.x >= rect.position.x && point.y >= rect.position.y && point.x < rect.position.x + rect.size.width &&
         point.y < rect.position.y + rect.size.height;
}

// The program's own arguments, as it was started.
std::vector<std::string> own_arguments() {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents("/proc/self/cmdline", &raw, &length, nullptr)) return {};
  GCharPtr contents(raw);
  std::string all(contents.get(), length);
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// The path of the file the program was started from. Read at start: once an update has
// replaced the file, /proc/self/exe names the old, deleted one, and starting that again
// would bring back the old version.
std::string own_executable() {
  GCharPtr link(g_file_read_link("/proc/self/exe", nullptr));
  std::string path = link ? link.get() : "";
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.erase(path.size() - deleted.size());
  if (!path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE)) return path;
  return "/proc/self/exe";
}

std::string with_charset(const std::string& mime) {
  bool text = mime.starts_with("text/") || mime == "application/javascript" || mime == "application/json" ||
              mime == "image/svg+xml";
  if (text && mime.find("charset") == std::string::npos) return mime + "; charset=utf-8";
  return mime;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<AppImpl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GErrorOut parse_error;
  GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_ENCODED, parse_error.out()));
  bool local = parsed && g_strcmp0(g_uri_get_host(parsed.get()), "localhost") == 0;
  std::optional<ServedAsset> asset;
  if (local && app.context().assets) asset = app.context().assets(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto size = asset->body.size();
  GBytesPtr bytes(g_bytes_new(asset->body.data(), size));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto owned_response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  auto* response = owned_response.get();
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  auto content_type = with_charset(asset->mime_type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // The headers replace what set_content_type gave, so the type goes in here too.
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (asset->csp) soup_message_headers_append(headers, "Content-Security-Policy", asset->csp->c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

namespace {

bool has_render_node() {
  bool found = false;
  if (auto* dir = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      if (g_str_has_prefix(name, "renderD")) found = true;
    }
    g_dir_close(dir);
  }
  return found;
}

// libglvnd reads its list of EGL drivers once per process, at the first EGL call. Making
// that call here with an empty list leaves this process without a driver for good, while
// the web processes started later (which inherit the environment as restored) find Mesa
// as usual: they cannot draw without it.
void leave_this_process_without_egl() {
  if (g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES") || g_getenv("__EGL_VENDOR_LIBRARY_DIRS")) return;
  void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (!egl) return;
  using QueryString = const char* (*)(void* display, int name);
  if (auto query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"))) {
    constexpr int egl_extensions = 0x3055;
    g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "", TRUE);
    query(nullptr, egl_extensions);
    g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
  }
  dlclose(egl);
}

std::vector<const char*>& set_variables() {
  static std::vector<const char*> names;
  return names;
}

void set_unless_given(const char* name, const char* value) {
  if (g_getenv(name)) return;
  g_setenv(name, value, TRUE);
  set_variables().push_back(name);
}

}  // namespace

const std::vector<const char*>& compat::renderer_variables() { return set_variables(); }

void compat::choose_web_renderer() {
  static bool chosen = false;
  if (chosen) return;
  chosen = true;
  if (g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") || has_render_node()) return;
  set_unless_given("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // With frames handed over in shared memory this process never draws with GL, yet GDK
  // would probe GLX at display open and WebKit would open an EGL display: each loads
  // Mesa's software renderer and its LLVM, tens of MiB and tens of ms for nothing.
  set_unless_given("GDK_GL", "disable");
  leave_this_process_without_egl();
}

void register_asset_scheme(AppImpl& app, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(
      context, "glyfo",
      [](WebKitURISchemeRequest* request, gpointer data) {
        guarded([&] { serve_asset(request, data); });
      },
      &app, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "glyfo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "glyfo");
}

AppImpl::AppImpl(Context context) : context_(std::move(context)) {}

AppImpl::~AppImpl() {
  if (grab_timeout_ != 0) g_source_remove(grab_timeout_);
  runtime_.shutdown();
}

std::string AppImpl::page_origin() const {
  if (context_.config.dev_url) {
    auto url = *context_.config.dev_url;
    while (url.ends_with('/')) url.pop_back();
    return url;
  }
  return "glyfo://localhost";
}

std::string AppImpl::page_url(std::string_view path) const {
  while (path.starts_with('/')) path.remove_prefix(1);
  return page_origin() + "/" + std::string(path);
}

std::shared_ptr<void> AppImpl::managed_state(std::type_index type) {
  auto found = states.find(type);
  return found == states.end() ? nullptr : found->second;
}

std::shared_ptr<WindowImpl> AppImpl::find(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (auto& window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::shared_ptr<Window> AppImpl::get_window(std::string_view label) { return find(label); }

std::vector<std::shared_ptr<Window>> AppImpl::windows() {
  std::lock_guard lock(windows_mutex_);
  return {windows_.begin(), windows_.end()};
}

Result<std::shared_ptr<Window>> AppImpl::create_window(const WindowConfig& config) {
  return call_on_main([this, config]() -> Result<std::shared_ptr<Window>> {
    if (config.label.empty()) return std::unexpected(std::string("A window needs a label."));
    if (find(config.label)) return std::unexpected(fmt::format("A window labelled {} already exists.", config.label));
    auto window = std::make_shared<WindowImpl>(*this, config);
    if (auto made = window->create(); !made) return std::unexpected(made.error());
    {
      std::lock_guard lock(windows_mutex_);
      windows_.push_back(window);
    }
    return window;
  });
}

Result<void> AppImpl::emit(std::string_view event, const nlohmann::json& payload) {
  return emit_json(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Result<void> AppImpl::emit_json(std::string_view event, std::string json_text) {
  if (!nlohmann::json::accept(json_text)) return std::unexpected(std::string("The event payload is not JSON."));
  post_to_main([this, event = std::string(event), text = std::move(json_text)] {
    for (auto& window : windows()) static_cast<WindowImpl&>(*window).deliver_event(event, text);
  });
  return {};
}

Result<PhysicalPosition> AppImpl::cursor_position() {
  return call_on_main([this]() -> Result<PhysicalPosition> { return platform->cursor_position(); });
}

Result<std::vector<Monitor>> AppImpl::monitors() {
  return call_on_main([]() -> Result<std::vector<Monitor>> {
    auto* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string("There is no display."));
    std::vector<Monitor> out;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      out.push_back(to_monitor(gdk_display_get_monitor(display, i)));
    }
    return out;
  });
}

Result<std::optional<Monitor>> AppImpl::monitor_from_point(PhysicalPosition point) {
  auto all = monitors();
  if (!all) return std::unexpected(all.error());
  for (auto& monitor : *all) {
    if (contains(monitor.bounds, point)) return std::optional<Monitor>(std::move(monitor));
  }
  return std::optional<Monitor>{};
}

Result<std::optional<Monitor>> AppImpl::primary_monitor() {
  return call_on_main([]() -> Result<std::optional<Monitor>> {
    auto* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string("There is no display."));
    auto* primary = gdk_display_get_primary_monitor(display);
    // X servers without a marked primary output: the first monitor is the one panels use.
    if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    if (!primary) return std::optional<Monitor>{};
    return std::optional<Monitor>(to_monitor(primary));
  });
}

Result<void> AppImpl::hide_application() {
  return call_on_main([this]() -> Result<void> {
    for (auto& window : windows()) {
      if (auto* gtk = static_cast<WindowImpl&>(*window).gtk_window()) gtk_widget_hide(GTK_WIDGET(gtk));
    }
    return {};
  });
}

void AppImpl::set_accessory_policy() {
  run_on_main([this] {
    accessory = true;
    for (auto& window : windows()) static_cast<WindowImpl&>(*window).set_skip_taskbar(true);
  });
}

void AppImpl::run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  post_to_main(std::move(fn));
}

void AppImpl::send_run_event(RunEvent& event) {
  if (run_handler) guarded([&] { run_handler(*this, event); });
}

void AppImpl::exit(int code) {
  post_to_main([this, code] { request_exit(code, false); });
}

void AppImpl::restart() {
  post_to_main([this] { request_exit(0, true); });
}

void AppImpl::request_exit(std::optional<int> code, bool restart_after) {
  if (exiting_) return;
  RunEvent request(RunEventKind::ExitRequested, code);
  send_run_event(request);
  if (request.exit_prevented()) return;
  exiting_ = true;
  final_code = code.value_or(0);
  restart_requested = restart_after;
  RunEvent last(RunEventKind::Exit, final_code);
  send_run_event(last);
  shortcuts_->unregister_all();
  for (auto& window : windows()) (void)window->destroy();
  g_application_release(G_APPLICATION(gtk_app.get()));
  g_application_quit(G_APPLICATION(gtk_app.get()));
}

void AppImpl::shortcut_grab(bool active) {
  if (grab_timeout_ != 0) {
    g_source_remove(grab_timeout_);
    grab_timeout_ = 0;
  }
  shortcut_grab_ = active;
  if (active) {
    // Should the key's release never reach us, focus reports resume after a while anyway.
    grab_timeout_ = g_timeout_add(
        3000,
        [](gpointer data) -> gboolean {
          guarded([&] {
            auto& app = *static_cast<AppImpl*>(data);
            app.grab_timeout_ = 0;
            app.shortcut_grab(false);
          });
          return G_SOURCE_REMOVE;
        },
        this);
    return;
  }
  for (auto& window : windows()) static_cast<WindowImpl&>(*window).settle_focus();
}

void AppImpl::window_event(WindowImpl& window, WindowEvent& event) {
  if (window_event_handler) guarded([&] { window_event_handler(*this, window, event); });
}

void AppImpl::window_gone(const std::string& label) {
  bool none_left = false;
  {
    std::lock_guard lock(windows_mutex_);
    std::erase_if(windows_, [&](const std::shared_ptr<WindowImpl>& w) { return w->label() == label; });
    none_left = windows_.empty();
  }
  // As on other desktops, the last window going away asks to end the program; that request
  // carries no exit code, so the program may refuse it and live on in the background.
  if (none_left && !exiting_) request_exit(std::nullopt, false);
}

void AppImpl::create_configured_windows() {
  for (const auto& config : context_.config.windows) {
    if (!config.create) continue;
    if (auto made = create_window(config); !made) {
      glyfo_core::log::error(fmt::format("The window {} could not be created: {}", config.label, made.error()));
    }
  }
  bench::mark("windows-made");
}

void AppImpl::start() {
  bench::mark("start");
  if (setup_handler) {
    auto outcome = guarded([&] { return setup_handler(*this); },
                           Result<void>(std::unexpected(std::string("the setup step failed"))));
    if (!outcome) {
      glyfo_core::log::error(fmt::format("Setup failed: {}", outcome.error()));
      final_code = 1;
      exiting_ = true;
      for (auto& window : windows()) (void)window->destroy();
      g_application_release(G_APPLICATION(gtk_app.get()));
      g_application_quit(G_APPLICATION(gtk_app.get()));
      return;
    }
  }
  bench::mark("setup-done");
  RunEvent ready(RunEventKind::Ready);
  send_run_event(ready);
}

}  // namespace detail

using detail::AppImpl;

struct Builder::Parts {
  struct Service {
    enum Kind { SingleInstance, Opener, GlobalShortcut } kind;
  };
  std::vector<Service> services;
  SecondInstanceHandler second_instance;
  ShortcutHandler shortcut_handler;
  ShortcutBindingHandler binding_handler;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states;
  std::vector<std::pair<std::type_index, std::function<std::shared_ptr<void>()>>> later_states;
  SetupHandler setup;
  WindowEventHandler window_event;
  CommandHandler commands;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::single_instance(SecondInstanceHandler handler) {
  parts_->services.push_back({Parts::Service::SingleInstance});
  parts_->second_instance = std::move(handler);
  return *this;
}
Builder& Builder::opener() {
  parts_->services.push_back({Parts::Service::Opener});
  return *this;
}
Builder& Builder::global_shortcut(ShortcutHandler handler, ShortcutBindingHandler bound) {
  parts_->services.push_back({Parts::Service::GlobalShortcut});
  parts_->shortcut_handler = std::move(handler);
  parts_->binding_handler = std::move(bound);
  return *this;
}
Builder& Builder::manage_erased(std::type_index type, std::shared_ptr<void> state) {
  parts_->states.emplace_back(type, std::move(state));
  return *this;
}
Builder& Builder::manage_later_erased(std::type_index type, std::function<std::shared_ptr<void>()> make) {
  parts_->later_states.emplace_back(type, std::move(make));
  return *this;
}
Builder& Builder::setup(SetupHandler handler) {
  parts_->setup = std::move(handler);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  parts_->window_event = std::move(handler);
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  parts_->commands = std::move(handler);
  return *this;
}

namespace {

class ApplicationImpl final : public Application {
 public:
  explicit ApplicationImpl(std::unique_ptr<AppImpl> app) : app_(std::move(app)) {}
  ~ApplicationImpl() override {
    if (app_->gtk_app) g_signal_handlers_disconnect_by_data(app_->gtk_app.get(), app_.get());
  }
  App& handle() override { return *app_; }

  int run(RunEventHandler handler) override {
    app_->run_handler = std::move(handler);
    auto* app = app_.get();
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          detail::guarded([&] { static_cast<AppImpl*>(data)->start(); });
          return G_SOURCE_REMOVE;
        },
        app, nullptr);
    g_application_run(G_APPLICATION(app->gtk_app.get()), 0, nullptr);
    // The run time is not joined here: a provider request still on its way must not hold up
    // the end of the program (or its restart, which replaces every thread anyway).
    int code = app->final_code.value_or(0);
    if (app->restart_requested) {
      auto args = detail::own_arguments();
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      // The path as found at start holds the program as it is now, an installed update included.
      const auto& path = app->executable;
      execv(g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE) ? path.c_str() : "/proc/self/exe", argv.data());
      glyfo_core::log::error(fmt::format("The program could not start again: {}", std::strerror(errno)));
      return 1;
    }
    return code;
  }

 private:
  std::unique_ptr<AppImpl> app_;
};

gint on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
  detail::guarded([&] {
    // The first launch passes through here too; only a second one is news.
    if (!g_application_command_line_get_is_remote(line)) return;
    auto& app = *static_cast<AppImpl*>(data);
    if (!app.second_instance_handler) return;
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    g_strfreev(argv);
    // The launcher's token lets the window this launch brings up take the keyboard.
    if (detail::GVariantPtr platform{g_application_command_line_get_platform_data(line)}) {
      const gchar* token = nullptr;
      if (g_variant_lookup(platform.get(), "activation-token", "&s", &token) ||
          g_variant_lookup(platform.get(), "desktop-startup-id", "&s", &token)) {
        if (token && *token) app.activation_token = std::string(token);
      }
    }
    const gchar* cwd = g_application_command_line_get_cwd(line);
    app.runtime().spawn([&app, args = std::move(args), cwd = std::string(cwd ? cwd : "")]() mutable {
      app.second_instance_handler(app, std::move(args), std::move(cwd));
    });
  });
  return 0;
}

void on_activate(GApplication*, gpointer data) {
  detail::guarded([&] {
    RunEvent event(RunEventKind::Reopen);
    static_cast<AppImpl*>(data)->send_run_event(event);
  });
}

std::optional<std::string_view> optional_variable(const char* name) {
  const char* value = g_getenv(name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

void set_default_icon(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < std::size_t{icon.width} * icon.height * 4) return;
  detail::GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  auto pixbuf = detail::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                        static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                        static_cast<int>(icon.width * 4)));
  gtk_window_set_default_icon(pixbuf.get());
}

}  // namespace

void prepare_graphics() { detail::compat::choose_web_renderer(); }

Result<std::unique_ptr<Application>> Builder::build(Context context) {
  detail::mark_main_thread();
  if (!g_get_prgname() && !context.package.package_name.empty()) g_set_prgname(context.package.package_name.c_str());
  if (!context.config.product_name.empty()) g_set_application_name(context.config.product_name.c_str());
  auto backends = detail::allowed_backends(optional_variable("WAYLAND_DISPLAY"));
  gdk_set_allowed_backends(backends.c_str());
  // GTK 3 knows only the older variable: a token from a Wayland launcher travels to the
  // running instance (a second launch) in that one. Neither may reach programs started later.
  auto token = detail::launch_token(optional_variable("XDG_ACTIVATION_TOKEN"), optional_variable("DESKTOP_STARTUP_ID"));
  if (token) g_setenv("DESKTOP_STARTUP_ID", token->c_str(), TRUE);
  g_unsetenv("XDG_ACTIVATION_TOKEN");
  detail::compat::choose_web_renderer();
  detail::bench::mark("gtk-init");
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string(backends == "x11" ? "no X display could be opened"
                                                         : "neither a Wayland nor an X display could be opened"));
  }
  g_unsetenv("DESKTOP_STARTUP_ID");
  detail::bench::mark("gtk-ready");
  if (!g_application_id_is_valid(context.config.identifier.c_str())) {
    return std::unexpected(fmt::format("\"{}\" is not a valid application identifier", context.config.identifier));
  }

  auto app = std::make_unique<AppImpl>(std::move(context));
  app->executable = detail::own_executable();
  app->platform = detail::make_platform(gdk_display_get_default());
  auto& parts = *parts_;
  bool unique = std::ranges::any_of(parts.services, [](auto& s) { return s.kind == Parts::Service::SingleInstance; });

  auto make_gtk_app = [&](bool want_unique) {
    auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                (want_unique ? 0 : G_APPLICATION_NON_UNIQUE));
    app->gtk_app = detail::adopt(gtk_application_new(app->context().config.identifier.c_str(), flags));
    g_signal_connect(app->gtk_app.get(), "command-line", G_CALLBACK(on_command_line), app.get());
    g_signal_connect(app->gtk_app.get(), "activate", G_CALLBACK(on_activate), app.get());
  };
  make_gtk_app(unique);
  app->second_instance_handler = std::move(parts.second_instance);

  // A second launch is handed over before anything else starts: it only has to find the
  // running one.
  if (unique) {
    detail::GErrorOut error;
    if (!g_application_register(G_APPLICATION(app->gtk_app.get()), nullptr, error.out())) {
      // No session bus: nobody to hand a launch to, so this launch is the one.
      glyfo_core::log::info("No session bus; starting without the single-instance guard.");
      make_gtk_app(false);
    } else if (g_application_get_is_remote(G_APPLICATION(app->gtk_app.get()))) {
      auto args = detail::own_arguments();
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      g_application_run(G_APPLICATION(app->gtk_app.get()), static_cast<int>(args.size()), argv.data());
      std::exit(0);
    }
  }
  if (!g_application_get_is_registered(G_APPLICATION(app->gtk_app.get()))) {
    detail::GErrorOut error;
    if (!g_application_register(G_APPLICATION(app->gtk_app.get()), nullptr, error.out())) {
      return std::unexpected(fmt::format("the application could not register: {}", error.message()));
    }
  }
  // Windows come and go; the program lives until it is told to exit.
  g_application_hold(G_APPLICATION(app->gtk_app.get()));

  // Started only now: GTK's start changes the environment, which no other thread may read
  // meanwhile.
  std::vector<std::pair<std::type_index, std::future<std::shared_ptr<void>>>> making;
  for (auto& [type, make] : parts.later_states) {
    try {
      making.emplace_back(type, std::async(std::launch::async, std::move(make)));
    } catch (const std::system_error& error) {
      return std::unexpected(fmt::format("a thread for the program's state could not start: {}", error.what()));
    }
  }

  for (auto& [type, state] : parts.states) app->states[type] = std::move(state);
  app->setup_handler = std::move(parts.setup);
  app->window_event_handler = std::move(parts.window_event);
  app->command_handler = std::move(parts.commands);

  app->web_context = detail::adopt(webkit_web_context_new_ephemeral());
  webkit_web_context_set_sandbox_enabled(app->web_context.get(), TRUE);
  webkit_web_context_set_cache_model(app->web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  detail::register_asset_scheme(*app, app->web_context.get());
  set_default_icon(app->context().default_icon);
  app->appearance = std::make_unique<detail::AppearanceWatch>();
  app->accessibility = std::make_unique<detail::AccessibilityWatch>([impl = app.get()] {
    for (auto& window : impl->windows()) {
      if (auto* page = dynamic_cast<detail::WindowImpl*>(window.get()); page && page->alive()) page->restart_page();
    }
  });
  // Starting the web processes is the longest step to the first page; the services below
  // are made while they start.
  app->create_configured_windows();

  for (const auto& service : parts.services) {
    switch (service.kind) {
      case Parts::Service::SingleInstance:
        break;
      case Parts::Service::Opener:
        app->opener_ = detail::make_gio_opener();
        break;
      case Parts::Service::GlobalShortcut:
        app->shortcuts_ = detail::make_global_shortcuts(*app, std::move(parts.shortcut_handler),
                                                        std::move(parts.binding_handler));
        break;
    }
  }
  if (!app->shortcuts_) app->shortcuts_ = detail::make_missing_shortcuts();
  if (!app->opener_) app->opener_ = detail::make_missing_opener();
  app->clipboard_ = detail::make_gtk_clipboard();

  for (auto& [type, pending] : making) {
    try {
      app->states[type] = pending.get();
    } catch (const std::exception& error) {
      return std::unexpected(fmt::format("the program's state could not be made: {}", error.what()));
    }
  }

  return std::unique_ptr<Application>(std::make_unique<ApplicationImpl>(std::move(app)));
}

}  // namespace glyfo_desktop
