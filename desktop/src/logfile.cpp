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

FileLog::FileLog(int fd) noexcept : fd_(fd) {}

FileLog::~FileLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileLog::enabled(Level level, std::string_view target) noexcept {
  const bool severe_enough = level == Level::Error || level == Level::Warn || level == Level::Info;
  return severe_enough && target.starts_with("glyfo");
}

void FileLog::log(Level level, std::string_view target, std::string_view message) noexcept {
  if (!enabled(level, target)) return;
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

std::shared_ptr<FileLog> open(const fs::path& folder) noexcept {
  try {
    if (glyfo_files::make_private_folder(folder)) return nullptr;
    std::error_code error;
    const fs::path current = folder / CURRENT_NAME;
    // A failed size read (no file yet) or a failed rename only means no rotation this time.
    const auto size = fs::file_size(current, error);
    if (!error && size > ROTATE_ABOVE) fs::rename(current, folder / PREVIOUS_NAME, error);
    const int fd = ::open(current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_shared<FileLog>(fd);
  } catch (...) {
    return nullptr;
  }
}

void start() noexcept {
  static std::atomic<bool> installed{false};
  try {
    const auto folder = directory();
    if (!folder) return;
    auto file = open(*folder);
    if (!file) return;
    if (installed.exchange(true)) return;  // a logger is already in place; this one is dropped
    glyfo_core::log::install(
        [file = std::move(file)](Level level, std::string_view target, std::string_view message) {
          file->log(level, target, message);
        });
    glyfo_core::log::info(fmt::format("Glyfo {} started.", glyfo::build::version));
  } catch (...) {
    // Logging stays off for this run.
  }
}

}  // namespace glyfo_lib::logfile
