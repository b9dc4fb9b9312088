// The builder: what the program registers, and build(), which starts GTK, claims the single
// instance, starts the windows' pages, then makes the services and the managed state.
#include <fmt/format.h>
#include <glyfo_core/expected.hpp>
#include <glyfo_core/log.hpp>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <system_error>
#include <utility>

#include "bench_marks.hpp"
#include "c_wall.hpp"
#include "gtk_app.hpp"
#include "main_thread.hpp"
#include "own_process.hpp"

namespace glyfo_desktop {

using detail::AppImpl;

namespace {

// State being made on threads of its own, by type.
using PendingStates = std::vector<std::pair<std::type_index, std::future<std::shared_ptr<void>>>>;

}  // namespace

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
  std::string page_extensions;

  bool wants_single_instance() const {
    return std::ranges::any_of(services, [](auto& s) { return s.kind == Service::SingleInstance; });
  }
  Result<PendingStates> start_making_states();
  // Hands the states and handlers over to the application.
  void hand_to(AppImpl& app);
  // The services in the order registered; the missing ones refuse politely.
  void make_services(AppImpl& app);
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
Builder& Builder::page_extensions(std::string directory) {
  parts_->page_extensions = std::move(directory);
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

auto Builder::Parts::start_making_states() -> Result<PendingStates> {
  PendingStates making;
  for (auto& [type, make] : later_states) {
    try {
      making.emplace_back(type, std::async(std::launch::async, std::move(make)));
    } catch (const std::system_error& error) {
      return std::unexpected(fmt::format("a thread for the program's state could not start: {}", error.what()));
    }
  }
  return making;
}

void Builder::Parts::hand_to(AppImpl& app) {
  for (auto& [type, state] : states) app.states[type] = std::move(state);
  app.setup_handler = std::move(setup);
  app.window_event_handler = std::move(window_event);
  app.command_handler = std::move(commands);
}

void Builder::Parts::make_services(AppImpl& app) {
  for (const auto& service : services) {
    switch (service.kind) {
      case Service::SingleInstance:
        break;
      case Service::Opener:
        app.opener_ = detail::make_gio_opener();
        break;
      case Service::GlobalShortcut:
        app.shortcuts_ =
            detail::make_global_shortcuts(app, std::move(shortcut_handler), std::move(binding_handler));
        break;
    }
  }
  if (!app.shortcuts_) app.shortcuts_ = detail::make_missing_shortcuts();
  if (!app.opener_) app.opener_ = detail::make_missing_opener();
  app.clipboard_ = detail::make_gtk_clipboard();
}

namespace {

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

// Names the program and opens the display, Wayland first in a Wayland session.
Result<void> open_display(const Context& context) {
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
  return {};
}

void make_gtk_application(AppImpl& app, bool unique) {
  auto flags =
      static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | (unique ? 0 : G_APPLICATION_NON_UNIQUE));
  app.gtk_app = detail::adopt(gtk_application_new(app.context().config.identifier.c_str(), flags));
  g_signal_connect(app.gtk_app.get(), "command-line", G_CALLBACK(on_command_line), &app);
  g_signal_connect(app.gtk_app.get(), "activate", G_CALLBACK(on_activate), &app);
}

// Registers on the session bus under the configuration's identifier. A second launch is
// handed over before anything else starts (it only has to find the running one) and ends
// the process there.
Result<void> register_application(AppImpl& app, bool unique) {
  make_gtk_application(app, unique);
  auto* application = G_APPLICATION(app.gtk_app.get());
  if (unique) {
    detail::GErrorOut error;
    if (!g_application_register(application, nullptr, error.out())) {
      // No session bus: nobody to hand a launch to, so this launch is the one.
      glyfo_core::log::info("No session bus; starting without the single-instance guard.");
      make_gtk_application(app, false);
      application = G_APPLICATION(app.gtk_app.get());
    } else if (g_application_get_is_remote(application)) {
      auto args = detail::own_arguments();
      auto argv = detail::argv_of(args);
      g_application_run(application, static_cast<int>(args.size()), argv.data());
      std::exit(0);
    }
  }
  if (!g_application_get_is_registered(application)) {
    detail::GErrorOut error;
    if (!g_application_register(application, nullptr, error.out())) {
      return std::unexpected(fmt::format("the application could not register: {}", error.message()));
    }
  }
  // Windows come and go; the program lives until it is told to exit.
  g_application_hold(application);
  return {};
}

void set_default_icon(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < std::size_t{icon.width} * icon.height * 4) return;
  detail::GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  auto pixbuf = detail::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                        static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                        static_cast<int>(icon.width * 4)));
  gtk_window_set_default_icon(pixbuf.get());
}

// What every page needs before the first window: the web context with the asset scheme,
// the window icon, the colour scheme and the accessibility listeners.
void prepare_pages(AppImpl& app, const std::string& extensions) {
  app.web_context = detail::adopt(webkit_web_context_new_ephemeral());
  webkit_web_context_set_sandbox_enabled(app.web_context.get(), TRUE);
  if (!extensions.empty()) {
    // Before the first web process starts, which reads both. The origin tells the module
    // which pages are the app's own.
    webkit_web_context_set_web_extensions_directory(app.web_context.get(), extensions.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(app.web_context.get(),
                                                                   g_variant_new_string(app.page_origin().c_str()));
  }
  webkit_web_context_set_cache_model(app.web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  detail::register_asset_scheme(app, app.web_context.get());
  set_default_icon(app.context().default_icon);
  app.appearance = std::make_unique<detail::AppearanceWatch>();
  app.accessibility = std::make_unique<detail::AccessibilityWatch>([&app] {
    for (auto& window : app.window_impls()) {
      if (window->alive()) window->restart_page();
    }
  });
}

Result<void> collect_states(AppImpl& app, PendingStates& making) {
  for (auto& [type, pending] : making) {
    try {
      app.states[type] = pending.get();
    } catch (const std::exception& error) {
      return std::unexpected(fmt::format("the program's state could not be made: {}", error.what()));
    }
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<Application>> Builder::build(Context context) {
  detail::mark_main_thread();
  auto display = open_display(context);
  GLYFO_RETURN_IF_ERROR(display);
  if (!g_application_id_is_valid(context.config.identifier.c_str())) {
    return std::unexpected(fmt::format("\"{}\" is not a valid application identifier", context.config.identifier));
  }

  auto app = std::make_unique<AppImpl>(std::move(context));
  app->executable = detail::own_executable();
  app->platform = detail::make_platform(gdk_display_get_default());
  auto& parts = *parts_;
  app->second_instance_handler = std::move(parts.second_instance);
  auto registered = register_application(*app, parts.wants_single_instance());
  GLYFO_RETURN_IF_ERROR(registered);

  // Started only now: GTK's start changes the environment, which no other thread may read
  // meanwhile.
  auto making = parts.start_making_states();
  GLYFO_RETURN_IF_ERROR(making);
  parts.hand_to(*app);
  prepare_pages(*app, parts.page_extensions);
  // Starting the web processes is the longest step to the first page; the services below
  // are made while they start.
  app->create_configured_windows();
  parts.make_services(*app);
  auto made = collect_states(*app, *making);
  GLYFO_RETURN_IF_ERROR(made);
  return detail::make_application(std::move(app));
}

}  // namespace glyfo_desktop
