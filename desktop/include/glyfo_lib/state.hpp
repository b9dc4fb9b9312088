// The shell's state: `Shared` with its four separately locked parts, the `PageModel` snapshot
// that the pages draw from, and the small records the commands answer with.
//
// Lock order: only `page_model` holds several locks at once, taking key_hints, shortcut_problem,
// usage in this order; settings is never held with another lock; the update lock is taken
// and released (Updates::view) before any of these. Nobody publishes while holding a lock.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "glyfo_ai/provider.hpp"
#include "glyfo_core/bounded_json.hpp"
#include "glyfo_core/emoji.hpp"
#include "glyfo_core/input.hpp"
#include "glyfo_core/settings.hpp"
#include "glyfo_core/suggest.hpp"
#include "glyfo_core/usage.hpp"
#include "glyfo_files/data_files.hpp"
#include "glyfo_lib/updater.hpp"

namespace glyfo_desktop {
class App;
}

namespace glyfo_lib {

using glyfo_core::settings::ProviderId;
using glyfo_core::settings::Settings;
using glyfo_core::usage::Usage;

// One value behind its own lock.
template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  template <class F>
  decltype(auto) with(F&& fn) {
    const std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(value_);
  }
  template <class F>
  decltype(auto) with(F&& fn) const {
    const std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(value_);
  }
  T copy() const {
    const std::lock_guard lock(mutex_);
    return value_;
  }

  // For the one caller that holds several locks in order (`page_model`).
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  const T& unlocked() const noexcept { return value_; }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

using KeyHints = std::map<ProviderId, std::string>;

struct Shared {
  // Fixed at start. Nothing when there is nowhere to save: the settings and counts then live
  // in memory only.
  std::optional<glyfo_files::Folders> folders;
  std::vector<std::unique_ptr<glyfo_core::input::InputSource>> input_sources;
  std::optional<std::string> config_problem;
  // Each behind its own lock.
  Locked<Settings> settings;
  Locked<Usage> usage;
  Locked<KeyHints> key_hints;
  Locked<std::optional<std::string>> shortcut_problem;
  // The labels of the keys the desktop bound to the shortcut when it chose its own (through
  // the portal the user may pick other keys); none while the settings' shortcut is what works.
  Locked<std::optional<std::vector<std::string>>> desktop_shortcut_keys;
};

// The text `on_setup` and `set_settings` use when the system refuses a shortcut.
inline constexpr std::string_view SHORTCUT_REFUSED =
    "The desktop did not take this shortcut. Another program may hold it.";

// What a desktop's own keyboard shortcut runs to show the picker: a second launch hands over
// to the running Glyfo.
inline constexpr std::string_view SHORTCUT_COMMAND = "glyfo";
// The text when the desktop binds no shortcut for Glyfo (no shortcut portal, or it refused).
inline constexpr std::string_view SHORTCUT_UNBOUND =
    "Your desktop did not give Glyfo a global shortcut. Bind one to the command glyfo in your "
    "desktop's keyboard settings; it shows the picker.";
static_assert(SHORTCUT_UNBOUND.find(SHORTCUT_COMMAND) != std::string_view::npos);

// The file in the state folder that records that the settings once opened because the
// desktop offers no global shortcuts, so that they do not open again at every login.
inline constexpr std::string_view NO_GLOBAL_SHORTCUTS_TOLD = "no-global-shortcuts-told";
// True at the first start that finds the desktop without global shortcuts (no such record in
// `state_folder`), which it then records. A record that cannot be written is logged and the
// next start tells the user again: better twice than never.
bool first_without_global_shortcuts(const std::filesystem::path& state_folder);

struct ProviderView {
  ProviderId id;
  std::string name;
  std::string model;  // the provider's model id the settings choose
  std::string default_model;
  std::optional<std::string> key_hint;

  nlohmann::ordered_json json() const;
};

// The snapshot of the program both pages draw from (settings, shortcut, providers, frequent
// emoji, update), sent as the "model" event and as the answer of `get_model`. Not a
// provider's model: that is the model id in ProviderView::model.
struct PageModel {
  std::string version;
  Settings settings;
  std::vector<std::string> shortcut_keys;
  std::optional<std::string> shortcut_problem;
  std::string shortcut_command;
  std::optional<std::string> config_problem;
  std::vector<ProviderView> providers;
  std::vector<glyfo_core::input::InputInfo> inputs;
  std::vector<std::string> frequent;
  UpdateView update;

  nlohmann::ordered_json json() const;
  std::string serialize() const;  // compact
};

// The three text sources as the settings page lists them; the same in every page model.
std::vector<glyfo_core::input::InputInfo> input_rows();

// Builds the snapshot. Takes the locks of `shared` as described above.
PageModel page_model(const Shared& shared, UpdateView update);

// Builds a fresh page model and emits it as the "model" event to every window. Never fails.
void publish(glyfo_desktop::App& app);

// The error value of the provider commands.
struct Problem {
  std::string_view kind;
  std::string message;

  static Problem from(const glyfo_ai::provider::AskError& error, ProviderId provider);
  static Problem cut_off();

  nlohmann::ordered_json json() const;
  std::string serialize() const;  // compact
};

std::string_view problem_kind(glyfo_ai::provider::AskError::Kind kind);

// The answer of `suggest`.
struct Suggested {
  std::vector<std::string> emoji;
  std::vector<std::vector<std::string>> combos;

  static Suggested from(const glyfo_core::suggest::Suggestions& suggestions);
  nlohmann::ordered_json json() const;
  std::string serialize() const;  // compact
};

// The answer of `catalog`: refers to the catalog's own records, copies nothing.
struct CatalogAnswer {
  std::span<const glyfo_core::emoji::Group> groups;
  std::span<const glyfo_core::emoji::Emoji> emoji;

  static CatalogAnswer current();
  // {"groups":[...],"emoji":[...]} written straight from the records.
  void serialize(std::string& out) const;
  std::string serialize() const;
  // current().serialize(), written once for the whole run: the records never change.
  static const std::string& current_text();
};

// Answers and events go to the pages as compact text of ordered values, so that objects keep
// their keys in field order.
using glyfo_core::json::compact;

}  // namespace glyfo_lib
