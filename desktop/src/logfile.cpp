#include "glyfo_lib/logfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include <glyfo/build_settings.hpp>

#include "glyfo_files/data_files.hpp"

namespace glyfo_lib::logfile {
namespace fs = std::filesystem;
using glyfo_core::log::Level;

std::optional<fs::path> directory() { return glyfo_files::state_folder(); }

FileLog::FileLog(int fd, bool warnings_only) noexcept : fd_(fd), warnings_only_(warnings_only) {}

FileLog::~FileLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileLog::enabled(Level level, std::string_view target) noexcept {
  const bool severe_enough = level == Level::Error || level == Level::Warn || level == Level::Info;
  return severe_enough && target.starts_with("glyfo");
}

void FileLog::log(Level level, std::string_view target, std::string_view message) noexcept {
  if (!enabled(level, target) || (warnings_only_ && level == Level::Info)) return;
  try {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
    const std::lock_guard lock(mutex_);
    const std::string line =
        fmt::format("{} {:<5} {}\n", seconds, glyfo_core::log::level_name(level), message);
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t written = ::write(fd_, rest.data(), rest.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return;  // the line is lost; a logger has nobody to tell
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  } catch (...) {
    // Formatting can only fail for want of memory; the record is dropped.
  }
}

std::expected<std::shared_ptr<FileLog>, std::error_code> open(const fs::path& folder) noexcept {
  try {
    if (auto failed = glyfo_files::make_private_folder(folder)) return std::unexpected(failed);
    std::error_code error;
    const fs::path current = folder / CURRENT_NAME;
    // A failed size read (no file yet) or a failed rename only means no rotation this time.
    const auto size = fs::file_size(current, error);
    if (!error && size > ROTATE_ABOVE) fs::rename(current, folder / PREVIOUS_NAME, error);
    const int fd = ::open(current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    return std::make_shared<FileLog>(fd);
  } catch (...) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
}

void start() noexcept {
  static std::atomic<bool> installed{false};
  try {
    std::shared_ptr<FileLog> file;
    std::string unlogged;  // why there is no file
    if (const auto folder = directory(); !folder) {
      unlogged = fmt::format("{}. The log goes to standard error.", glyfo_files::no_home);
    } else if (auto opened = open(*folder); !opened) {
      unlogged = fmt::format("The log cannot be kept in {}: {}. It goes to standard error.",
                             folder->string(), opened.error().message());
    } else {
      file = std::move(*opened);
    }
    // Its own descriptor, which the logger may close like a file's.
    if (!file) file = std::make_shared<FileLog>(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0), true);
    if (installed.exchange(true)) return;  // a logger is already in place; this one is dropped
    glyfo_core::log::install(
        [file = std::move(file)](Level level, std::string_view target, std::string_view message) {
          file->log(level, target, message);
        });
    if (unlogged.empty()) {
      glyfo_core::log::info(fmt::format("Glyfo {} started.", glyfo::build::version));
    } else {
      glyfo_core::log::warn(unlogged);
    }
  } catch (...) {
    // Logging stays off for this run.
  }
}

}  // namespace glyfo_lib::logfile
