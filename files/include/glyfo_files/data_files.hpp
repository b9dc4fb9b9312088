// Where the program keeps its files, and its two data files: config.toml (the settings) and usage.json (the usage
// counts). Readers never fail; writers replace a file whole: a temporary file of their own in
// the same folder, synced to disk, renamed over "<name>", then the folder synced. A file that
// exists but cannot be read is never overwritten: the writer first renames it to
// "<name>.unreadable-<UTC time>" and logs a warning naming the file and the cause.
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

// The XDG base folder `variable` names when its value is an absolute path (an empty or a
// relative value counts as unset), else $HOME joined with `fallback`; nothing when neither
// is there. `fallback` is relative, ".config" or ".local/state".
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

// GLYFO_HOME as given (even empty or relative) for both; else $XDG_CONFIG_HOME/glyfo and
// state_folder(). Without a home, the relative ".config/glyfo" and ".local/state/glyfo",
// which resolve against the working directory. Reads the environment on every call.
Folders folders();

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

// Creates the folder with its parents (make_private_folder) and replaces folder/<name> with
// the bytes as above (mode 0600 when new), without looking at what it held.
std::expected<void, IoError> write(const std::filesystem::path& folder, std::string_view name,
                                   std::string_view bytes);

}  // namespace glyfo_files
