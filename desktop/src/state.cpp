/*
 * Turns the shared state into the JSON the pages read. page_model snapshots the settings, shortcut
 * keys, key hints, shortcut problem and frequent emoji, and publish emits that snapshot as the
 * model event. Problem and Suggested reduce AI answers to page words and texts, and CatalogAnswer
 * writes the emoji catalog by hand, once per process. first_without_global_shortcuts keeps a
 * marker file in the state folder, so that the missing-shortcut notice opens the settings only
 * once.
 */
#include "glyfo_lib/state.hpp"

#include <array>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <glyfo/build_settings.hpp>
#include <glyfo_desktop/app.hpp>

#include "glyfo_core/log.hpp"
#include "glyfo_core/shortcut.hpp"
#include "glyfo_lib/page_names.hpp"

namespace glyfo_lib {
namespace input = glyfo_core::input;
using nlohmann::ordered_json;

namespace {

// An absent text becomes JSON null, so the page always finds the key instead of a missing one.
ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// The emoji as the user sees it in the chosen skin tone, when it takes one.
std::string toned(const glyfo_core::emoji::Emoji& emoji, std::uint8_t skin_tone) {
  // Tone 0 and any tone above the maximum keep c. Tone 3 picks t[2] only when t has at least three
  // entries; otherwise it also falls back to c.
  if (skin_tone >= 1 && skin_tone <= glyfo_core::settings::MAX_SKIN_TONE &&
      emoji.t.size() >= skin_tone)
    return emoji.t[skin_tone - 1U];
  return emoji.c;
}

}  // namespace

ordered_json ProviderView::json() const {
  ordered_json out = ordered_json::object();
  out["id"] = glyfo_core::settings::word(id);
  out["name"] = name;
  out["model"] = model;
  out["defaultModel"] = default_model;
  out["keyHint"] = text_or_null(key_hint);
  return out;
}

ordered_json PageModel::json() const {
  // ordered_json keeps insertion order, so the keys reach the page in the order written here.
  ordered_json out = ordered_json::object();
  out["version"] = version;
  out["settings"] = settings.json();
  out["shortcutKeys"] = shortcut_keys;
  out["shortcutProblem"] = text_or_null(shortcut_problem);
  out["shortcutCommand"] = shortcut_command;
  out["configProblem"] = text_or_null(config_problem);
  auto& provider_rows = out["providers"] = ordered_json::array();
  for (const auto& provider : providers) provider_rows.push_back(provider.json());
  auto& input_list = out["inputs"] = ordered_json::array();
  for (const auto& row : inputs) input_list.push_back(row.json());
  out["frequent"] = frequent;
  out["update"] = update.json();
  return out;
}

std::string PageModel::serialize() const { return compact(json()); }

// A fixed list in which only typed text is ready; the selection and clipboard rows go out as not
// built.
std::vector<input::InputInfo> input_rows() {
  return {
      {input::InputKind::typed, "Typed text", "What you type into the picker.",
       input::Availability::ready},
      {input::InputKind::selection, "Selected text",
       "The text selected in the app in front.",
       input::Availability::notBuilt},
      {input::InputKind::clipboard, "Clipboard",
       "The text on the clipboard. Glyfo does not read the clipboard.",
       input::Availability::notBuilt},
  };
}

PageModel page_model(const Shared& shared, UpdateView update) {
  PageModel out;
  out.settings = shared.settings.copy();
  // Copied alone, like the settings, before the locks that are held together.
  auto desktop_keys = shared.desktop_shortcut_keys.copy();
  // Keys the desktop reported for its own binding win over keys spelled from the saved shortcut;
  // when none were reported, the setting is used.
  out.shortcut_keys = desktop_keys ? std::move(*desktop_keys) : glyfo_core::shortcut::keys(out.settings.shortcut);
  out.shortcut_command = std::string(SHORTCUT_COMMAND);
  // Held together in the order key_hints, shortcut_problem, usage. Code that takes more than one
  // of these together must keep that order, or two threads can deadlock.
  const auto hints_lock = shared.key_hints.lock();
  const auto problem_lock = shared.shortcut_problem.lock();
  out.shortcut_problem = shared.shortcut_problem.unlocked();
  out.config_problem = shared.config_problem;
  const auto& hints = shared.key_hints.unlocked();
  // One row per provider in PROVIDERS order. Each row has the model the settings hold beside the
  // provider's default, and a null hint where the keychain gave none.
  for (const auto id : glyfo_core::settings::PROVIDERS) {
    const auto hint = hints.find(id);
    out.providers.push_back(ProviderView{
        id, std::string(glyfo_core::settings::name(id)), out.settings.model(id),
        std::string(glyfo_core::settings::default_model(id)),
        hint == hints.end() ? std::nullopt : std::optional<std::string>(hint->second)});
  }
  out.inputs = input_rows();
  const auto usage_lock = shared.usage.lock();
  // At most 16 of the most-used emoji, each in the skin tone of the settings copied above.
  for (const auto* emoji : shared.usage.unlocked().frequent(16))
    out.frequent.push_back(toned(*emoji, out.settings.skin_tone));
  out.version = std::string(glyfo::build::version);
  out.update = std::move(update);
  return out;  // the locks go in reverse: usage, shortcut_problem, key_hints
}

// Returns true only the first time, because it then writes the marker and the next start finds it
// and gets false. If the write fails it still returns true, so a folder that takes no file brings
// true at every start.
bool first_without_global_shortcuts(const std::filesystem::path& state_folder) {
  std::error_code error;
  if (std::filesystem::exists(state_folder / NO_GLOBAL_SHORTCUTS_TOLD, error)) return false;
  const auto written = glyfo_files::write(
      state_folder, NO_GLOBAL_SHORTCUTS_TOLD,
      "Glyfo opened its settings once because this desktop gives it no global shortcut.\n"
      "Delete this file to have them open at the next such start again.\n");
  if (!written) {
    glyfo_core::log::warn(fmt::format("{} could not be written: {}", NO_GLOBAL_SHORTCUTS_TOLD,
                                      written.error().message()));
  }
  return true;
}

// Builds a fresh snapshot and emits it whole. With either state missing nothing is sent, and any
// exception is swallowed.
void publish(glyfo_desktop::App& app) {
  try {
    const auto updates = app.state<Updates>();
    const auto shared = app.state<Shared>();
    if (!updates || !shared) return;
    auto view = updates->view();
    const auto snapshot = page_model(*shared, std::move(view));
    (void)app.emit_json(page::event::model, snapshot.serialize());
  } catch (...) {
    // Nobody to tell: the next publish or get_model carries the state.
  }
}

// Maps each error kind to a fixed word; Other, and any value outside the listed cases, gives
// other.
std::string_view problem_kind(glyfo_ai::provider::AskError::Kind kind) {
  using Kind = glyfo_ai::provider::AskError::Kind;
  switch (kind) {
    case Kind::NoKey: return "noKey";
    case Kind::BadKey: return "badKey";
    case Kind::BadModel: return "badModel";
    case Kind::Limited: return "limited";
    case Kind::Offline: return "offline";
    case Kind::Declined: return "declined";
    case Kind::Other: break;
  }
  return "other";
}

Problem Problem::from(const glyfo_ai::provider::AskError& error, ProviderId provider) {
  return {problem_kind(error.kind), error.message(provider)};
}

Problem Problem::cut_off() { return {"other", "The request was cut off."}; }

ordered_json Problem::json() const {
  ordered_json out = ordered_json::object();
  out["kind"] = kind;
  out["message"] = message;
  return out;
}

std::string Problem::serialize() const { return compact(json()); }

// Keeps the order of the suggestions, copying c from each emoji and from each member of each
// combo.
Suggested Suggested::from(const glyfo_core::suggest::Suggestions& suggestions) {
  Suggested out;
  for (const auto* emoji : suggestions.emoji) out.emoji.push_back(emoji->c);
  for (const auto& combo : suggestions.combos) {
    auto& row = out.combos.emplace_back();
    for (const auto* emoji : combo) row.push_back(emoji->c);
  }
  return out;
}

ordered_json Suggested::json() const {
  ordered_json out = ordered_json::object();
  out["emoji"] = emoji;
  out["combos"] = ordered_json::array();
  // Each combo becomes its own inner array, so combos is an array of arrays of texts.
  for (const auto& combo : combos) out["combos"].push_back(combo);
  return out;
}

std::string Suggested::serialize() const { return compact(json()); }

CatalogAnswer CatalogAnswer::current() {
  return {glyfo_core::emoji::GROUPS, glyfo_core::emoji::all()};
}

// Appends hand-written JSON to out, with a comma before every element but the first. For example,
// two groups give {"groups":[g0,g1],... where each element writes itself.
void CatalogAnswer::serialize(std::string& out) const {
  out += R"({"groups":[)";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i != 0) out += ',';
    groups[i].serialize(out);
  }
  out += R"(],"emoji":[)";
  for (std::size_t i = 0; i < emoji.size(); ++i) {
    if (i != 0) out += ',';
    emoji[i].serialize(out);
  }
  out += "]}";
}

std::string CatalogAnswer::serialize() const {
  std::string out;
  serialize(out);
  return out;
}

// Built on the first call and kept for the process. A static's initialization is thread-safe, so
// setup's worker and a first request may race for it and both get the same text.
const std::string& CatalogAnswer::current_text() {
  static const std::string text = current().serialize();
  return text;
}

}  // namespace glyfo_lib
