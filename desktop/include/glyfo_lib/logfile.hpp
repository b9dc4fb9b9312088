// The program's own log file: "glyfo.log" in the user's log folder, rotated once per start
// when it has grown past 512 KiB, installed as the sink of the core's logging facade.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "glyfo_core/log.hpp"

namespace glyfo_lib::logfile {

// A file above this size is moved aside at start; one of exactly this size stays.
inline constexpr std::uintmax_t ROTATE_ABOVE = 524288;
inline constexpr std::string_view CURRENT_NAME = "glyfo.log";
inline constexpr std::string_view PREVIOUS_NAME = "glyfo.previous.log";

// The state folder, $XDG_STATE_HOME/glyfo (default ~/.local/state/glyfo); nothing without a
// home. GLYFO_HOME has no say here.
std::optional<std::filesystem::path> directory();

// The open log file. Each line is written whole under one lock, straight to the descriptor.
class FileLog {
 public:
  // `warnings_only` for standard error standing in for the file, where the start line and
  // other notices would only be noise.
  explicit FileLog(int fd, bool warnings_only = false) noexcept;
  FileLog(const FileLog&) = delete;
  FileLog& operator=(const FileLog&) = delete;
  ~FileLog();

  // Info or more severe, and a target that begins with "glyfo".
  static bool enabled(glyfo_core::log::Level level, std::string_view target) noexcept;
  void log(glyfo_core::log::Level level, std::string_view target,
           std::string_view message) noexcept;
  void flush() noexcept {}

 private:
  std::mutex mutex_;
  int fd_;
  bool warnings_only_;
};

// Creates the folder (mode 0700), rotates an oversized "glyfo.log" and opens it for appending (a new
// file gets mode 0600). The system's error when any of that fails. Does not install anything.
std::expected<std::shared_ptr<FileLog>, std::error_code> open(
    const std::filesystem::path& folder) noexcept;

// At most once per process: opens the log in `directory()`, installs it into the facade and
// writes the start line. Never fails. Without a folder or a file, the warnings and errors go
// to standard error instead, after a first line that says why: nobody would otherwise learn
// that nothing is saved.
void start() noexcept;

}  // namespace glyfo_lib::logfile
