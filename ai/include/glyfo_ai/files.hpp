// The data folder and its two files: config.toml (the settings) and usage.json (the usage
// counts). Readers never fail; writers replace a file whole by writing "<name>.new" in the
// same folder and renaming it over "<name>".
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

namespace glyfo_ai::files {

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

// GLYFO_HOME as given (even empty or relative), else $HOME/Library/Application Support/<app
// id>; without HOME that relative path alone. Reads the environment on every call.
std::filesystem::path directory();

// The settings (repaired) and, when config.toml exists but cannot be used, the warning
// "config.toml could not be read: ..."; the defaults stand in then.
std::pair<Settings, std::optional<std::string>> read_settings(const std::filesystem::path& folder);

std::expected<void, IoError> write_settings(const std::filesystem::path& folder,
                                            const Settings& settings);

// The counts, or empty counts for a missing or unusable file; nothing is reported.
Usage read_usage(const std::filesystem::path& folder);

std::expected<void, IoError> write_usage(const std::filesystem::path& folder, const Usage& usage);

// Creates the folder with its parents, writes folder/<name>.new, renames it to folder/<name>.
std::expected<void, IoError> write(const std::filesystem::path& folder, std::string_view name,
                                   std::string_view bytes);

}  // namespace glyfo_ai::files
