#include "glyfo_lib/commands.hpp"


#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <glyfo/build_settings.hpp>

#include "glyfo_ai/keychain.hpp"
#include "glyfo_core/emoji.hpp"
#include "glyfo_core/expected.hpp"
#include "glyfo_core/log.hpp"
#include "glyfo_core/shortcut.hpp"
#include "glyfo_core/text.hpp"
#include "glyfo_files/data_files.hpp"
#include "glyfo_lib/logfile.hpp"
#include "glyfo_lib/page_names.hpp"
#include "glyfo_lib/state.hpp"
#include "glyfo_lib/updater.hpp"
#include "glyfo_lib/windows.hpp"
#include "find.hpp"

namespace glyfo_lib {
namespace {

using glyfo_desktop::App;
using glyfo_desktop::Invocation;
using glyfo_desktop::Responder;
using nlohmann::json;

// The longest arguments the pages may send, in bytes of UTF-8. Each lies far beyond real
// use (a typed query, an emoji sequence, an API key, a model id, a shortcut, a word) and far
// below what would keep the main thread busy: a search over a megabyte of text takes over a
// second.
using find::MAX_QUERY;
constexpr std::size_t MAX_SPELLING = 4096;
constexpr std::size_t MAX_KEY = 2048;
constexpr std::size_t MAX_SETTING_TEXT = 256;  // a model id, a shortcut
constexpr std::size_t MAX_WORD = 64;           // copy's and reveal's `what`, a section
constexpr std::string_view TEST_TEXT = "party";

// A synchronous command's outcome: its answer as JSON text, which reaches the page as
// written, or the error text to reject with.
using Answer = std::expected<std::string, std::string>;
const std::string NOTHING = "null";

// The word, or the one-key tagged form {"vek": null} that the settings reader also takes;
// anything else fails with the layer's argument error naming the key.
std::expected<ProviderId, std::string> provider_argument(const Invocation& call) {
  const auto value = call.args.value("provider");
  GLYFO_RETURN_IF_ERROR(value);
  auto provider = glyfo_core::settings::read_provider(*value);
  if (!provider) return std::unexpected(call.args.invalid("provider", provider.error()));
  return *provider;
}

// Runs the provider work on the blocking pool and answers from whichever thread finishes
// it, so no worker of the run time waits.
template <class T, class Work, class Convert>
void ask_provider(App& app, const Responder& responder, ProviderId provider, Work work,
                  Convert convert) {
  auto handle = app.runtime().spawn_blocking(std::move(work));
  handle.then([responder, provider, convert](
                  std::expected<std::expected<T, glyfo_ai::provider::AskError>,
                                glyfo_desktop::JoinError> outcome) {
    try {
      if (!outcome) return responder.reject_json(Problem::cut_off().serialize());
      if (!*outcome) return responder.reject_json(Problem::from(outcome->error(), provider).serialize());
      responder.resolve_json(convert(**outcome));
    } catch (...) {
      responder.reject_json(Problem::cut_off().serialize());
    }
  });
}

ProviderCalls provider_calls(App& app) {
  if (const auto custom = app.state<ProviderCalls>()) return *custom;
  return {};
}

// What a handler works on besides its call: the layer, and the shell's state as dispatch
// looked it up.
struct Shell {
  App& app;
  Shared& shared;
  Updates& updates;
};

void suggest(const Shell& shell, Invocation& call) {
  const auto text = call.args.string("text", MAX_QUERY);
  if (!text) return call.responder.reject(text.error());
  auto settings = shell.shared.settings.copy();
  if (!settings.provider) return call.responder.resolve_json(Suggested{}.serialize());
  const auto provider = *settings.provider;
  ask_provider<glyfo_core::suggest::Suggestions>(
      shell.app, call.responder, provider,
      [calls = provider_calls(shell.app), settings = std::move(settings), text = *text] {
        return calls.suggest(settings, text);
      },
      [](const glyfo_core::suggest::Suggestions& found) {
        return Suggested::from(found).serialize();
      });
}

void test_provider(const Shell& shell, Invocation& call) {
  const auto provider = provider_argument(call);
  if (!provider) return call.responder.reject(provider.error());
  auto settings = shell.shared.settings.copy();
  settings.provider = *provider;
  ask_provider<glyfo_core::suggest::Suggestions>(
      shell.app, call.responder, *provider,
      [calls = provider_calls(shell.app), settings = std::move(settings)] {
        return calls.suggest(settings, TEST_TEXT);
      },
      [](const glyfo_core::suggest::Suggestions& found) {
        json out = json::array();
        for (const auto* emoji : found.emoji) out.push_back(emoji->c);
        return compact(out);
      });
}

void list_models(const Shell& shell, Invocation& call) {
  const auto provider = provider_argument(call);
  if (!provider) return call.responder.reject(provider.error());
  ask_provider<std::vector<std::string>>(
      shell.app, call.responder, *provider,
      [calls = provider_calls(shell.app), id = *provider] { return calls.models(id); },
      [](const std::vector<std::string>& ids) { return compact(json(ids)); });
}

Answer get_model(const Shell& shell, const Invocation&) {
  return page_model(shell.shared, shell.updates.view()).serialize();
}

Answer catalog(const Shell&, const Invocation&) { return CatalogAnswer::current_text(); }

Answer find(const Shell&, const Invocation& call) {
  const auto text = call.args.string("text", MAX_QUERY);
  GLYFO_RETURN_IF_ERROR(text);
  return find::answer(*text);
}

Answer copy(const Shell& shell, const Invocation& call) {
  const auto spelling = call.args.string("spelling", MAX_SPELLING);
  GLYFO_RETURN_IF_ERROR(spelling);
  const auto what = call.args.string("what", MAX_WORD);
  GLYFO_RETURN_IF_ERROR(what);

  const auto found = glyfo_core::emoji::scan(*spelling);
  if (found.empty()) return std::unexpected("That is not an emoji.");
  std::string text;
  if (*what == "emoji") {
    text = *spelling;
  } else if (*what == "shortcode") {
    for (const auto* emoji : found) {
      const auto code = emoji->shortcode();
      if (!code) return std::unexpected("This emoji has no shortcode.");
      text += *code;
    }
  } else if (*what == "codepoint") {
    text = glyfo_core::emoji::codepoints(*spelling);
  } else {
    return std::unexpected("Nothing to copy.");
  }
  if (!shell.app.clipboard().write_text(text))
    return std::unexpected("The clipboard did not take it.");

  const auto& folders = shell.shared.folders;
  shell.shared.usage.with([&](Usage& usage) {
    // Counted on top of what the file holds now: it may have been edited or replaced by hand.
    if (folders) {
      if (auto on_disk = glyfo_files::usage_if_changed(folders->usage)) usage = std::move(*on_disk);
    }
    for (const auto* emoji : found) usage.record(emoji->c);
    // Written under the lock, so a page model built meanwhile waits for the file.
    if (!folders) return;
    if (auto written = glyfo_files::write_usage(folders->usage, usage); !written)
      glyfo_core::log::warn(
          fmt::format("usage.json could not be written: {}", written.error().message()));
  });
  publish(shell.app);
  return compact(json(text));
}

Answer clear_usage(const Shell& shell, const Invocation&) {
  shell.shared.usage.with([&](Usage& usage) {
    usage.clear();
    if (shell.shared.folders) (void)glyfo_files::write_usage(shell.shared.folders->usage, usage);
  });
  publish(shell.app);
  return NOTHING;
}

Answer set_settings(const Shell& shell, const Invocation& call) {
  auto& app = shell.app;
  auto& shared = shell.shared;
  const auto value = call.args.object("settings");
  GLYFO_RETURN_IF_ERROR(value);
  auto record = Settings::deserialize(*value);
  if (!record) return std::unexpected(call.args.invalid("settings", record.error()));
  const auto too_long = [](const std::string& text) { return text.size() > MAX_SETTING_TEXT; };
  if (too_long(record->shortcut) || too_long(record->anthropic_model) || too_long(record->vek_model))
    return std::unexpected(call.args.invalid(
        "settings", fmt::format("a shortcut or model id of more than {} bytes", MAX_SETTING_TEXT)));

  auto canonical = glyfo_core::shortcut::check(record->shortcut);
  GLYFO_RETURN_IF_ERROR(canonical);
  record->shortcut = std::move(*canonical);
  const Settings asked = std::move(*record).repaired();

  const Settings current = shared.settings.copy();
  if (asked.shortcut != current.shortcut) {
    if (!app.global_shortcut().register_shortcut(asked.shortcut))
      return std::unexpected(std::string(SHORTCUT_REFUSED));
    if (const auto old = app.global_shortcut().parse(current.shortcut))
      (void)app.global_shortcut().unregister_shortcut(*old);
    shared.shortcut_problem.with([](std::optional<std::string>& problem) { problem.reset(); });
    // Until the desktop says otherwise, the new shortcut is the one that works.
    shared.desktop_shortcut_keys.with([](auto& keys) { keys.reset(); });
  } else if (shared.shortcut_problem.copy()) {
    // The stored shortcut was refused before, so nothing holds it for us; the program that
    // had it may have let go since. Saving it again tries again. Still refused, the problem
    // stays in the model for the page to show, and the other settings apply all the same.
    if (app.global_shortcut().register_shortcut(asked.shortcut)) {
      shared.shortcut_problem.with([](std::optional<std::string>& problem) { problem.reset(); });
      shared.desktop_shortcut_keys.with([](auto& keys) { keys.reset(); });
    }
  }
  // The page changed what differs from `current`; a file edited by hand since keeps the rest
  // of its edit. (A shortcut edited there, like any, is registered at the next start.)
  Settings next = asked;
  if (shared.folders) {
    if (auto on_disk = glyfo_files::settings_if_changed(shared.folders->settings))
      next = glyfo_files::apply_change(*on_disk, current, asked);
    if (auto written = glyfo_files::write_settings(shared.folders->settings, next); !written)
      glyfo_core::log::warn(
          fmt::format("config.toml could not be written: {}", written.error().message()));
  }
  shared.settings.with([&](Settings& settings) { settings = next; });
  publish(app);
  return NOTHING;
}

Answer set_key(const Shell& shell, const Invocation& call) {
  const auto provider = provider_argument(call);
  GLYFO_RETURN_IF_ERROR(provider);
  const auto key = call.args.string("key", MAX_KEY);
  GLYFO_RETURN_IF_ERROR(key);
  const auto cleaned = clean_key(*key);
  if (!cleaned) return std::unexpected("That does not look like an API key.");
  const auto stored = glyfo_ai::keychain::write(*provider, *cleaned);
  GLYFO_RETURN_IF_ERROR(stored);
  const auto hint = glyfo_ai::keychain::hint(*cleaned);
  shell.shared.key_hints.with([&](KeyHints& hints) { hints[*provider] = hint; });
  publish(shell.app);
  return NOTHING;
}

Answer remove_key(const Shell& shell, const Invocation& call) {
  const auto provider = provider_argument(call);
  GLYFO_RETURN_IF_ERROR(provider);
  const auto removed = glyfo_ai::keychain::remove(*provider);
  GLYFO_RETURN_IF_ERROR(removed);
  shell.shared.key_hints.with([&](KeyHints& hints) { hints.erase(*provider); });
  publish(shell.app);
  return NOTHING;
}

Answer open_key_page(const Shell& shell, const Invocation& call) {
  const auto provider = provider_argument(call);
  GLYFO_RETURN_IF_ERROR(provider);
  const std::string_view url = *provider == ProviderId::anthropic
                                   ? glyfo::build::anthropic_console_url
                                   : glyfo::build::vek_console_url;
  (void)shell.app.opener().open_url(url);
  return NOTHING;
}

Answer hide_picker(const Shell& shell, const Invocation&) {
  hide(shell.app);
  return NOTHING;
}

Answer open_settings(const Shell& shell, const Invocation& call) {
  const auto section = call.args.optional_string("section", MAX_WORD);
  GLYFO_RETURN_IF_ERROR(section);
  show_settings(shell.app, *section);
  return NOTHING;
}

Answer close_settings(const Shell& shell, const Invocation&) {
  if (const auto window = shell.app.get_window(SETTINGS)) (void)window->close();
  return NOTHING;
}

Answer reveal(const Shell& shell, const Invocation& call) {
  const auto what = call.args.string("what", MAX_WORD);
  GLYFO_RETURN_IF_ERROR(what);
  std::filesystem::path shown;
  if (*what == "log") {
    const auto folder = logfile::directory();
    if (!folder) return std::unexpected(fmt::format("{}.", glyfo_files::no_home));
    shown = *folder;
  } else if (*what == "configuration") {
    const auto& folders = shell.shared.folders;
    if (!folders) return std::unexpected(std::string("There is no settings file: nothing is saved."));
    shown = folders->settings / "config.toml";
    std::error_code error;
    (void)std::filesystem::status(shown, error);
    if (error) {
      shell.shared.settings.with([&](const Settings& settings) {
        (void)glyfo_files::write_settings(folders->settings, settings);
      });
    }
  } else {
    return NOTHING;
  }
  // Where neither a file manager nor a folder handler answers, the page says so and where
  // the file is, rather than a click that does nothing.
  if (auto revealed = shell.app.opener().reveal_item(shown); !revealed) {
    return std::unexpected(
        fmt::format("Nothing could show {}: {}", shown.string(), revealed.error()));
  }
  return NOTHING;
}

Answer quit(const Shell& shell, const Invocation&) {
  shell.app.exit(0);
  return NOTHING;
}

Answer check_for_update(const Shell& shell, const Invocation&) {
  updater::check_for_update_command(shell.app);
  return NOTHING;
}

Answer install_update(const Shell& shell, const Invocation&) {
  updater::install_update_command(shell.app);
  return NOTHING;
}

// A handler that answers at once, made into one that answers through the call's responder.
template <Answer (*handler)(const Shell&, const Invocation&)>
void at_once(const Shell& shell, Invocation& call) {
  auto answer = handler(shell, call);
  if (answer) call.responder.resolve_json(std::move(*answer));
  else call.responder.reject(std::move(answer.error()));
}

// Where a command runs: the one thing dispatch needs to know of it besides its handler.
enum class Mode {
  // On the thread the call arrives on, the main loop.
  main,
  // On a worker of the run time, which hands the provider's work on to the blocking pool:
  // the main loop never waits for a provider. Its errors are Problems, not texts.
  provider,
};

struct Command {
  std::string_view name;
  Mode mode;
  void (*handler)(const Shell&, Invocation&);
};

namespace command = page::command;

constexpr std::array COMMANDS{
    Command{command::get_model, Mode::main, at_once<get_model>},
    Command{command::catalog, Mode::main, at_once<catalog>},
    Command{command::find, Mode::main, at_once<find>},
    Command{command::suggest, Mode::provider, suggest},
    Command{command::test_provider, Mode::provider, test_provider},
    Command{command::list_models, Mode::provider, list_models},
    Command{command::copy, Mode::main, at_once<copy>},
    Command{command::clear_usage, Mode::main, at_once<clear_usage>},
    Command{command::set_settings, Mode::main, at_once<set_settings>},
    Command{command::set_key, Mode::main, at_once<set_key>},
    Command{command::remove_key, Mode::main, at_once<remove_key>},
    Command{command::open_key_page, Mode::main, at_once<open_key_page>},
    Command{command::hide_picker, Mode::main, at_once<hide_picker>},
    Command{command::open_settings, Mode::main, at_once<open_settings>},
    Command{command::close_settings, Mode::main, at_once<close_settings>},
    Command{command::reveal, Mode::main, at_once<reveal>},
    Command{command::quit, Mode::main, at_once<quit>},
    Command{command::check_for_update, Mode::main, at_once<check_for_update>},
    Command{command::install_update, Mode::main, at_once<install_update>},
};

// A command the pages' table names and this table lacks, or one it has twice, fails here.
consteval bool one_row_for_each_page_command() {
  if (COMMANDS.size() != page::COMMANDS.size()) return false;
  for (const auto name : page::COMMANDS) {
    if (std::ranges::count(COMMANDS, name, &Command::name) != 1) return false;
  }
  return true;
}
static_assert(one_row_for_each_page_command(),
              "The command table needs exactly one row for each command of commands.json.");

}  // namespace

std::optional<std::string> clean_key(std::string_view key) {
  // White space at the ends is a copy-and-paste accident; inside, it is not a key.
  const auto trimmed = glyfo_core::text::trim_space(key);
  if (trimmed.empty()) return std::nullopt;
  for (const auto c : glyfo_core::text::Scalars(trimmed)) {
    if (glyfo_core::text::is_space(c.value)) return std::nullopt;
  }
  return std::string(trimmed);
}

bool dispatch_command(App& app, Invocation& call) noexcept {
  try {
    const auto entry = std::ranges::find(COMMANDS, std::string_view(call.command), &Command::name);
    if (entry == COMMANDS.end()) return false;
    auto shared = app.state<Shared>();
    auto updates = app.state<Updates>();
    if (!shared || !updates) {
      if (entry->mode == Mode::provider) call.responder.reject_json(Problem::cut_off().serialize());
      else call.responder.reject("Glyfo is still starting.");
      return true;
    }
    if (entry->mode == Mode::main) {
      entry->handler(Shell{app, *shared, *updates}, call);
      return true;
    }
    app.runtime().spawn([&app, shared = std::move(shared), updates = std::move(updates),
                         handler = entry->handler, call]() mutable {
      handler(Shell{app, *shared, *updates}, call);
    });
    return true;
  } catch (const std::exception& error) {
    glyfo_core::log::warn(fmt::format("The command {} failed: {}", call.command, error.what()));
    call.responder.reject("Something went wrong.");
    return true;
  } catch (...) {
    call.responder.reject("Something went wrong.");
    return true;
  }
}

}  // namespace glyfo_lib
