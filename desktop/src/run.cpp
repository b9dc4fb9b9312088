#include "glyfo_lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include <glyfo_desktop/builder.hpp>

#include <glyfo_assets/assets.hpp>
#include <glyfo_config/config.hpp>

#include "glyfo_ai/keychain.hpp"
#include "glyfo_core/log.hpp"
#include "glyfo_core/shortcut.hpp"
#include "glyfo_files/data_files.hpp"
#include "glyfo_lib/commands.hpp"
#include "glyfo_lib/logfile.hpp"
#include "glyfo_lib/state.hpp"
#include "glyfo_lib/updater.hpp"
#include "glyfo_lib/windows.hpp"
#include "find.hpp"

namespace glyfo_lib {
namespace {

// Ends the process the way an unrecoverable start-up fault should: one line on standard
// error and a non-zero code.
[[noreturn]] void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace

std::shared_ptr<Shared> load_shared() {
  auto shared = std::make_shared<Shared>();
  Settings settings = Settings::defaults();
  Usage usage;
  if (auto folders = glyfo_files::folders(); !folders) {
    glyfo_core::log::warn(
        fmt::format("{}. Settings and usage counts are not saved.", folders.error()));
  } else {
    shared->folders = std::move(*folders);
    // A write that was killed half-way leaves its temporary file; one this old belongs to
    // no write still running (a second launch reads these folders while the first writes).
    glyfo_files::remove_leftovers(*shared->folders,
                                  std::filesystem::file_time_type::clock::now() - LEFTOVER_AGE);
    auto [read, warning] = glyfo_files::read_settings(shared->folders->settings);
    settings = std::move(read);
    if (warning) {
      glyfo_core::log::warn(*warning);
      shared->config_problem = std::move(warning);
    }
    usage = glyfo_files::read_usage(shared->folders->usage);
  }
  KeyHints hints;
  for (const auto provider : glyfo_core::settings::PROVIDERS) {
    auto key = glyfo_ai::keychain::read(provider);
    if (!key) {
      glyfo_core::log::warn(
          fmt::format("{}: {}", glyfo_core::settings::name(provider), key.error()));
    } else if (*key) {
      hints[provider] = glyfo_ai::keychain::hint(**key);
    }
  }
  shared->settings.with([&](Settings& value) { value = std::move(settings); });
  shared->usage.with([&](Usage& value) { value = std::move(usage); });
  shared->key_hints.with([&](KeyHints& value) { value = std::move(hints); });
  return shared;
}

glyfo_desktop::Context run_inner() {
  glyfo_desktop::Context context;
  context.config = glyfo_config::configuration();
  context.default_icon = glyfo_config::default_icon();
  context.package = glyfo_config::package_info();
  context.permissions = glyfo_config::permissions();
  context.assets = glyfo_assets::resolver(context.config.csp);
  return context;
}

glyfo_desktop::Result<void> on_setup(glyfo_desktop::App& app) {
  // Written while the picker page starts, off the main thread that answers its first ask.
  app.runtime().spawn([] { (void)CatalogAnswer::current_text(); });
  const auto shared = app.state<Shared>();
  if (shared) {
    const auto shortcut = shared->settings.with([](const Settings& s) { return s.shortcut; });
    if (!app.global_shortcut().register_shortcut(shortcut)) {
      glyfo_core::log::warn(fmt::format("The shortcut {} could not be registered.", shortcut));
      shared->shortcut_problem.with(
          [](std::optional<std::string>& problem) { problem = std::string(SHORTCUT_REFUSED); });
      show_settings(app, std::string("shortcut"));
    }
  }
  if (const auto updates = app.state<Updates>()) {
    try {
      updates->keep_thread(
          std::jthread([&app](std::stop_token stop) { updater::start(app, std::move(stop)); }));
    } catch (const std::system_error& error) {
      fatal(fmt::format("The update thread could not be started: {}", error.what()));
    }
  }
  return {};
}

void on_shortcut_binding(glyfo_desktop::App& app, const glyfo_desktop::ShortcutBinding& binding) {
  const auto shared = app.state<Shared>();
  if (!shared) return;
  std::optional<std::vector<std::string>> keys;
  if (binding.bound && !binding.keys.empty()) {
    keys = binding.keys_as_shortcut ? glyfo_core::shortcut::keys(*binding.keys_as_shortcut)
                                    : std::vector<std::string>{binding.keys};
  }
  shared->desktop_shortcut_keys.with([&](auto& value) { value = std::move(keys); });
  shared->shortcut_problem.with([&](std::optional<std::string>& problem) {
    if (binding.bound) {
      problem.reset();
    } else {
      problem = std::string(SHORTCUT_UNBOUND);
    }
  });
  publish(app);
  if (binding.bound) return;
  glyfo_core::log::warn(
      fmt::format("The shortcut {} could not be registered: {}.", binding.requested, binding.reason));
  // The settings say what to do instead, as when the shortcut is refused at start. A desktop
  // without global shortcuts stays so from login to login, and a user who bound the command
  // in its keyboard settings needs no window each time: they are told once, and the note
  // stays in the Shortcut section. Where nothing can be saved, nothing records that they were
  // told, so they are told at every start.
  if (binding.unavailable && shared->folders &&
      !first_without_global_shortcuts(shared->folders->usage))
    return;
  show_settings(app, std::string("shortcut"));
}

void on_app_event(glyfo_desktop::App& app, glyfo_desktop::RunEvent& event) {
  switch (event.kind()) {
    case glyfo_desktop::RunEventKind::Reopen:
      show_picker(app);
      break;
    case glyfo_desktop::RunEventKind::ExitRequested:
      // Closing windows must never end a background tool; only quit and restart carry a code.
      if (!event.exit_code()) event.prevent_exit();
      break;
    default:
      break;
  }
}

void on_second_instance(glyfo_desktop::App& app, std::vector<std::string>, std::string) {
  show_picker(app);
}

// The folder of the web process module that answers the picker's search inside its page:
// beside the program in the build tree, under the library folder when installed. Without it
// the pages ask the program, only more slowly.
std::string page_extensions_folder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  for (const auto& folder : {program.parent_path() / "web-extensions",
                             program.parent_path() / GLYFO_PAGE_EXTENSIONS_FROM_BIN}) {
    if (std::filesystem::exists(folder / GLYFO_PAGE_FUNCTIONS_MODULE, error)) return folder.lexically_normal();
  }
  glyfo_core::log::warn("The picker's search module is missing; the picker searches through the program.");
  return {};
}

void run() {
  // Before any thread exists: the choice is made through environment variables.
  glyfo_desktop::prepare_graphics();
  logfile::start();
  auto updates = std::make_shared<Updates>(UpdateSettings::built_in());

  const auto extensions = page_extensions_folder();
  find::set_pages_search(!extensions.empty());
  // The layer runs every callback behind its own wall, which logs what escapes; only the
  // setup step turns an error into going on, since a failed setup would end the program.
  glyfo_desktop::Builder builder;
  builder
      .single_instance(on_second_instance)
      .opener()
      .page_extensions(extensions)
      .global_shortcut(toggle_picker, on_shortcut_binding)
      // The settings, the usage file and the keychain are read while the picker page loads.
      .manage_made_by<Shared>(load_shared)
      .manage(std::move(updates))
      .setup([](glyfo_desktop::App& app) -> glyfo_desktop::Result<void> {
        try {
          return on_setup(app);
        } catch (const std::exception& error) {
          glyfo_core::log::error(fmt::format("Setting up failed: {}", error.what()));
          return {};
        }
      })
      .on_window_event(on_picker_window_event)
      .invoke_handler(dispatch_command);

  glyfo_desktop::Context context;
  try {
    context = run_inner();
  } catch (const std::exception& error) {
    fatal(fmt::format("The application context could not be created: {}", error.what()));
  }

  auto application = builder.build(std::move(context));
  if (!application) fatal(fmt::format("Glyfo could not start: {}", application.error()));

  const int code = (*application)->run(on_app_event);
  // The application is deliberately not torn down: the update thread may still hold it.
  std::exit(code);
}

}  // namespace glyfo_lib
