// The data folder and its two files: config.toml (the settings) and usage.json (the usage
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

// The settings (repaired) and, when config.toml exists but cannot be used (an empty file
// included), the warning "config.toml could not be read: ..."; the defaults stand in then.
std::pair<Settings, std::optional<std::string>> read_settings(const std::filesystem::path& folder);

std::expected<void, IoError> write_settings(const std::filesystem::path& folder,
                                            const Settings& settings);

// The counts, or empty counts for a missing or unusable file; an unusable one (an empty
// file included) is logged as a warning.
Usage read_usage(const std::filesystem::path& folder);

std::expected<void, IoError> write_usage(const std::filesystem::path& folder, const Usage& usage);

// Creates the folder with its parents and replaces folder/<name> with the bytes as above,
// without looking at what it held.
std::expected<void, IoError> write(const std::filesystem::path& folder, std::string_view name,
                                   std::string_view bytes);

}  // namespace glyfo_ai::files
