#include "glyfo_lib/commands.hpp"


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
#include "glyfo_core/search.hpp"
#include "glyfo_core/shortcut.hpp"
#include "glyfo_core/text.hpp"
#include "glyfo_files/data_files.hpp"
#include "glyfo_lib/logfile.hpp"
#include "glyfo_lib/state.hpp"
#include "glyfo_lib/updater.hpp"
#include "glyfo_lib/windows.hpp"

namespace glyfo_lib {
namespace {

using glyfo_desktop::App;
using glyfo_desktop::Invocation;
using glyfo_desktop::Responder;
using nlohmann::json;

constexpr std::size_t FIND_LIMIT = 96;

// The longest arguments the pages may send, in bytes of UTF-8. Each lies far beyond real
// use (a typed query, an emoji sequence, an API key, a model id, a shortcut, a word) and far
// below what would keep the main thread busy: a search over a megabyte of text takes over a
// second.
constexpr std::size_t MAX_QUERY = 4096;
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

void suggest(App& app, Invocation call) {
  const auto text = call.args.string("text", MAX_QUERY);
  if (!text) return call.responder.reject(text.error());
  const auto shared = app.state<Shared>();
  if (!shared) return call.responder.reject_json(Problem::cut_off().serialize());
  auto settings = shared->settings.copy();
  if (!settings.provider) return call.responder.resolve_json(Suggested{}.serialize());
  const auto provider = *settings.provider;
  ask_provider<glyfo_core::suggest::Suggestions>(
      app, call.responder, provider,
      [calls = provider_calls(app), settings = std::move(settings), text = *text] {
        return calls.suggest(settings, text);
      },
      [](const glyfo_core::suggest::Suggestions& found) {
        return Suggested::from(found).serialize();
      });
}

void test_provider(App& app, Invocation call) {
  const auto provider = provider_argument(call);
  if (!provider) return call.responder.reject(provider.error());
  const auto shared = app.state<Shared>();
  if (!shared) return call.responder.reject_json(Problem::cut_off().serialize());
  auto settings = shared->settings.copy();
  settings.provider = *provider;
  ask_provider<glyfo_core::suggest::Suggestions>(
      app, call.responder, *provider,
      [calls = provider_calls(app), settings = std::move(settings)] {
        return calls.suggest(settings, TEST_TEXT);
      },
      [](const glyfo_core::suggest::Suggestions& found) {
        json out = json::array();
        for (const auto* emoji : found.emoji) out.push_back(emoji->c);
        return compact(out);
      });
}

void list_models(App& app, Invocation call) {
  const auto provider = provider_argument(call);
  if (!provider) return call.responder.reject(provider.error());
  ask_provider<std::vector<std::string>>(
      app, call.responder, *provider,
      [calls = provider_calls(app), id = *provider] { return calls.models(id); },
      [](const std::vector<std::string>& ids) { return compact(json(ids)); });
}

Answer copy(App& app, Shared& shared, const Invocation& call) {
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
  if (!app.clipboard().write_text(text)) return std::unexpected("The clipboard did not take it.");

  shared.usage.with([&](Usage& usage) {
    for (const auto* emoji : found) usage.record(emoji->c);
    // Written under the lock, so a page model built meanwhile waits for the file.
    if (auto written = glyfo_files::write_usage(shared.folders.usage, usage); !written)
      glyfo_core::log::warn(
          fmt::format("usage.json could not be written: {}", written.error().message()));
  });
  publish(app);
  return compact(json(text));
}

Answer clear_usage(App& app, Shared& shared) {
  shared.usage.with([&](Usage& usage) {
    usage.clear();
    (void)glyfo_files::write_usage(shared.folders.usage, usage);
  });
  publish(app);
  return NOTHING;
}

Answer set_settings(App& app, Shared& shared, const Invocation& call) {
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
  const Settings next = std::move(*record).repaired();

  const Settings current = shared.settings.copy();
  if (next.shortcut != current.shortcut) {
    if (!app.global_shortcut().register_shortcut(next.shortcut))
      return std::unexpected(std::string(SHORTCUT_REFUSED));
    if (const auto old = app.global_shortcut().parse(current.shortcut))
      (void)app.global_shortcut().unregister_shortcut(*old);
    shared.shortcut_problem.with([](std::optional<std::string>& problem) { problem.reset(); });
    // Until the desktop says otherwise, the new shortcut is the one that works.
    shared.desktop_shortcut_keys.with([](auto& keys) { keys.reset(); });
  } else if (shared.shortcut_problem.copy()) {
    // The stored shortcut was refused before, so nothing holds it for us; the program that
    // had it may have let go since. Saving it again tries again. Still refused, the problem
    // stays in the page model for the page to show, and the other settings apply all the same.
    if (app.global_shortcut().register_shortcut(next.shortcut)) {
      shared.shortcut_problem.with([](std::optional<std::string>& problem) { problem.reset(); });
      shared.desktop_shortcut_keys.with([](auto& keys) { keys.reset(); });
    }
  }
  if (auto written = glyfo_files::write_settings(shared.folders.settings, next); !written)
    glyfo_core::log::warn(
        fmt::format("config.toml could not be written: {}", written.error().message()));
  shared.settings.with([&](Settings& settings) { settings = next; });
  publish(app);
  return NOTHING;
}

Answer set_key(App& app, Shared& shared, const Invocation& call) {
  const auto provider = provider_argument(call);
  GLYFO_RETURN_IF_ERROR(provider);
  const auto key = call.args.string("key", MAX_KEY);
  GLYFO_RETURN_IF_ERROR(key);
  const auto cleaned = clean_key(*key);
  if (!cleaned) return std::unexpected("That does not look like an API key.");
  const auto stored = glyfo_ai::keychain::write(*provider, *cleaned);
  GLYFO_RETURN_IF_ERROR(stored);
  const auto hint = glyfo_ai::keychain::hint(*cleaned);
  shared.key_hints.with([&](KeyHints& hints) { hints[*provider] = hint; });
  publish(app);
  return NOTHING;
}

Answer remove_key(App& app, Shared& shared, const Invocation& call) {
  const auto provider = provider_argument(call);
  GLYFO_RETURN_IF_ERROR(provider);
  const auto removed = glyfo_ai::keychain::remove(*provider);
  GLYFO_RETURN_IF_ERROR(removed);
  shared.key_hints.with([&](KeyHints& hints) { hints.erase(*provider); });
  publish(app);
  return NOTHING;
}

Answer open_key_page(App& app, const Invocation& call) {
  const auto provider = provider_argument(call);
  GLYFO_RETURN_IF_ERROR(provider);
  const std::string_view url = *provider == ProviderId::anthropic
                                   ? glyfo::build::anthropic_console_url
                                   : glyfo::build::vek_console_url;
  (void)app.opener().open_url(url);
  return NOTHING;
}

Answer reveal(App& app, Shared& shared, const Invocation& call) {
  const auto what = call.args.string("what", MAX_WORD);
  GLYFO_RETURN_IF_ERROR(what);
  std::filesystem::path shown;
  if (*what == "log") {
    const auto folder = logfile::directory();
    if (!folder) return std::unexpected(std::string("There is no log folder: HOME is not set."));
    shown = *folder;
  } else if (*what == "configuration") {
    shown = shared.folders.settings / "config.toml";
    std::error_code error;
    (void)std::filesystem::status(shown, error);
    if (error) {
      shared.settings.with([&](const Settings& settings) {
        (void)glyfo_files::write_settings(shared.folders.settings, settings);
      });
    }
  } else {
    return NOTHING;
  }
  // Where neither a file manager nor a folder handler answers, the page says so and where
  // the file is, rather than a click that does nothing.
  if (auto revealed = app.opener().reveal_item(shown); !revealed) {
    return std::unexpected(
        fmt::format("Nothing could show {}: {}", shown.string(), revealed.error()));
  }
  return NOTHING;
}

Answer close_settings(App& app) {
  if (const auto window = app.get_window(SETTINGS)) (void)window->close();
  return NOTHING;
}

// The synchronous commands; nothing when the name is not one of them.
std::optional<Answer> run_sync(App& app, Shared& shared, Updates& updates, const Invocation& call) {
  const std::string_view name = call.command;
  if (name == "get_model") return page_model(shared, updates.view()).serialize();
  if (name == "catalog") return CatalogAnswer::current_text();
  if (name == "find") {
    const auto text = call.args.string("text", MAX_QUERY);
    GLYFO_RETURN_IF_ERROR(text);
    json out = json::array();
    for (const auto* emoji : glyfo_core::search::search(*text, FIND_LIMIT)) out.push_back(emoji->c);
    return compact(out);
  }
  if (name == "copy") return copy(app, shared, call);
  if (name == "clear_usage") return clear_usage(app, shared);
  if (name == "set_settings") return set_settings(app, shared, call);
  if (name == "set_key") return set_key(app, shared, call);
  if (name == "remove_key") return remove_key(app, shared, call);
  if (name == "open_key_page") return open_key_page(app, call);
  if (name == "hide_picker") {
    hide(app);
    return NOTHING;
  }
  if (name == "open_settings") {
    const auto section = call.args.optional_string("section", MAX_WORD);
    GLYFO_RETURN_IF_ERROR(section);
    show_settings(app, *section);
    return NOTHING;
  }
  if (name == "close_settings") return close_settings(app);
  if (name == "reveal") return reveal(app, shared, call);
  if (name == "quit") {
    app.exit(0);
    return NOTHING;
  }
  if (name == "check_for_update") {
    updater::check_for_update_command(app);
    return NOTHING;
  }
  if (name == "install_update") {
    updater::install_update_command(app);
    return NOTHING;
  }
  return std::nullopt;
}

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
    const std::string_view name = call.command;
    if (name == "suggest" || name == "test_provider" || name == "list_models") {
      app.runtime().spawn([&app, call]() mutable {
        if (call.command == "suggest") suggest(app, std::move(call));
        else if (call.command == "test_provider") test_provider(app, std::move(call));
        else list_models(app, std::move(call));
      });
      return true;
    }
    if (std::ranges::find(COMMAND_NAMES, name) == COMMAND_NAMES.end()) return false;
    const auto shared = app.state<Shared>();
    const auto updates = app.state<Updates>();
    if (!shared || !updates) {
      call.responder.reject("Glyfo is still starting.");
      return true;
    }
    auto answer = run_sync(app, *shared, *updates, call);
    if (!answer) return false;
    if (*answer) call.responder.resolve_json(std::move(**answer));
    else call.responder.reject(std::move(answer->error()));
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
