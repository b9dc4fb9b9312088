// Where the program keeps its files, and its two data files: config.toml (the settings) and usage.json (the usage
// counts). Readers never fail; writers replace a file whole: a temporary file of their own
// (".<name>.<10 letters or digits>.tmp") beside the file, synced to disk, renamed over it,
// then the folder synced. A "<name>" that is a symbolic link stays one: the file it leads to
// is the one replaced. A file that exists but cannot be read is never overwritten: the writer
// first renames it to "<name>.unreadable-<UTC time>" and logs a warning naming the file and
// the cause.
//
// The files are the user's as much as the program's: one may be edited by hand, or replaced,
// while the program runs. What each was when this process last read or wrote it (its file,
// size and modification time) is remembered here, so that a caller about to write can ask
// whether it changed since (`settings_if_changed`, `usage_if_changed`) and start from what it
// holds now.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "glyfo_core/settings.hpp"
#include "glyfo_core/usage.hpp"

namespace glyfo_files {

using glyfo_core::settings::Settings;
using glyfo_core::usage::Usage;

// A failed write: the system's error, or a writer's message when the data could not be
// turned into text.
struct IoError {
  std::error_code code{};
  std::string detail{};  // used when code is empty

  // "Permission denied", "Is a directory", ...
  std::string message() const;
};

// The sub-folder each XDG base folder gives the program.
inline constexpr std::string_view folder_name = "glyfo";

// Why nothing has a folder when home_folder() is nothing.
inline constexpr std::string_view no_home =
    "There is no home folder: HOME is not set and the password database has no entry for this "
    "user";

// $HOME; when that is unset or empty, the home folder the password database gives the user;
// nothing when it has none either.
std::optional<std::filesystem::path> home_folder();

// The XDG base folder `variable` names when its value is an absolute path (an empty or a
// relative value counts as unset), else the home folder joined with `fallback`; nothing when
// neither is there. `fallback` is relative, ".config" or ".local/state".
std::optional<std::filesystem::path> base_folder(const char* variable,
                                                 std::string_view fallback);

// $XDG_STATE_HOME/glyfo (default ~/.local/state/glyfo): usage counts and the log. Nothing
// without a home.
std::optional<std::filesystem::path> state_folder();

// The folders of the two data files.
struct Folders {
  std::filesystem::path settings;  // config.toml
  std::filesystem::path usage;     // usage.json
  bool operator==(const Folders&) const = default;
};

// GLYFO_HOME as given (a relative one too; an empty one counts as unset) for both; else
// $XDG_CONFIG_HOME/glyfo and state_folder(). Why there are none, for the program to say before
// it runs without saving: a GLYFO_HOME that names something other than a folder, or no home
// folder for the defaults. Reads the environment on every call.
std::expected<Folders, std::string> folders();

// Creates the folder and its missing parents, each with mode 0700 (less the creation mask),
// as the files in it are the user's alone. A folder that exists already is left as it is.
std::error_code make_private_folder(const std::filesystem::path& folder);

// The settings (repaired) and, when config.toml exists but cannot be used (an empty file
// included), the warning "config.toml could not be read: ..."; the defaults stand in then.
std::pair<Settings, std::optional<std::string>> read_settings(const std::filesystem::path& folder);

std::expected<void, IoError> write_settings(const std::filesystem::path& folder,
                                            const Settings& settings);

// The counts, or empty counts for a missing or unusable file; an unusable one (an empty
// file included) is logged as a warning.
Usage read_usage(const std::filesystem::path& folder);

std::expected<void, IoError> write_usage(const std::filesystem::path& folder, const Usage& usage);

// What config.toml (usage.json) in the folder holds now, when it is another file, size or
// time than this process last read or wrote there, and can be used. Nothing when it is as
// last seen, missing, or unusable (the next write keeps an unusable one aside).
std::optional<Settings> settings_if_changed(const std::filesystem::path& folder);
std::optional<Usage> usage_if_changed(const std::filesystem::path& folder);

// `base` with each setting that differs between `before` and `after` taken from `after`: a
// change made to `before` applied on top of other settings.
Settings apply_change(const Settings& base, const Settings& before, const Settings& after);

// Removes the temporary files a write cut short left behind (a kill in the middle of one)
// beside the two data files, and beside the files they link to: regular files named as the
// writers name theirs, last modified before `older_than`, so that no write still under way
// can own them. The number removed.
int remove_leftovers(const Folders& folders, std::filesystem::file_time_type older_than);

// Creates the folder with its parents (make_private_folder) and replaces folder/<name> with
// the bytes as above (mode 0600 when new), without looking at what it held.
std::expected<void, IoError> write(const std::filesystem::path& folder, std::string_view name,
                                   std::string_view bytes);

}  // namespace glyfo_files
