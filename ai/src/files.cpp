#include "glyfo_ai/files.hpp"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "text.hpp"

namespace glyfo_ai::files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view settings_file = "config.toml";
constexpr std::string_view usage_file = "usage.json";

// The TOML reader ends its syntax errors with their place in the file; the warning shows
// the cause alone.
// Plain string work rather than std::regex, whose matcher recurses once per character and
// overflows the stack on a long run of spaces quoted from the file.
std::string without_position(std::string message) {
  const auto all_digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view text(message);
  const auto open = text.rfind(" (line ");
  if (open == std::string_view::npos || !text.ends_with(')')) return message;
  const auto inside = text.substr(open + 7, text.size() - open - 8);  // "N, column M"
  const auto comma = inside.find(", column ");
  if (comma == std::string_view::npos || !all_digits(inside.substr(0, comma)) ||
      !all_digits(inside.substr(comma + 9))) {
    return message;
  }
  message.erase(text.substr(0, open).find_last_not_of(' ') + 1);
  return message;
}

std::error_code last_error() { return {errno, std::system_category()}; }

// Closes the descriptor on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the failure, which can be the first sign of a failed write.
  std::error_code close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code{} : last_error();
  }

 private:
  int fd_;
};

std::expected<std::string, std::error_code> read_whole(const fs::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(last_error());
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

std::string IoError::message() const { return code ? code.message() : detail; }

std::optional<fs::path> base_folder(const char* variable, std::string_view fallback) {
  if (const char* value = std::getenv(variable); value != nullptr) {
    // The base directory rules ignore a relative value, so a half-set variable does not
    // scatter files relative to wherever the program was started.
    if (fs::path given(value); given.is_absolute()) return given;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return fs::path(home) / fallback;
}

namespace {

fs::path in_base(const char* variable, std::string_view fallback) {
  auto base = base_folder(variable, fallback);
  return base ? *base / folder_name : fs::path(fallback) / folder_name;
}

}  // namespace

std::optional<fs::path> state_folder() {
  auto base = base_folder("XDG_STATE_HOME", ".local/state");
  if (!base) return std::nullopt;
  return *base / folder_name;
}

Folders folders() {
  if (const char* home = std::getenv("GLYFO_HOME"); home != nullptr) {
    return {fs::path(home), fs::path(home)};
  }
  return {in_base("XDG_CONFIG_HOME", ".config"), in_base("XDG_STATE_HOME", ".local/state")};
}

std::error_code make_private_folder(const fs::path& folder) {
  std::error_code code;
  if (folder.empty() || fs::is_directory(folder, code)) return {};
  // A parent that is there in any form is left to mkdir below, which names what is wrong.
  if (const auto parent = folder.parent_path();
      !parent.empty() && parent != folder && !fs::exists(fs::symlink_status(parent, code))) {
    if (auto failed = make_private_folder(parent)) return failed;
  }
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  const auto failed = last_error();
  // Someone else may have made it in the meantime; a file in its place stays a failure.
  if (failed == std::errc::file_exists && fs::is_directory(folder, code)) return {};
  return failed;
}

std::pair<Settings, std::optional<std::string>> read_settings(const fs::path& folder) {
  auto text = read_whole(folder / settings_file);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return {Settings::defaults(), {}};
    return {Settings::defaults(),
            fmt::format("config.toml could not be read: {}", text.error().message())};
  }
  if (!glyfo_ai::detail::is_utf8(*text)) {
    return {Settings::defaults(),
            std::string("config.toml could not be read: stream did not contain valid UTF-8")};
  }
  auto settings = Settings::from_toml(*text);
  if (!settings) {
    return {Settings::defaults(), fmt::format("config.toml could not be read: {}", without_position(settings.error()))};
  }
  return {std::move(*settings).repaired(), {}};
}

std::expected<void, IoError> write_settings(const fs::path& folder, const Settings& settings) {
  return write(folder, settings_file, settings.to_toml());
}

Usage read_usage(const fs::path& folder) {
  auto text = read_whole(folder / usage_file);
  if (!text || !glyfo_ai::detail::is_utf8(*text)) return {};
  auto usage = Usage::deserialize(*text);
  if (!usage) return {};
  return std::move(*usage);
}

std::expected<void, IoError> write_usage(const fs::path& folder, const Usage& usage) {
  return write(folder, usage_file, usage.serialize());
}

std::expected<void, IoError> write(const fs::path& folder, std::string_view name,
                                   std::string_view bytes) {
  // An empty folder (GLYFO_HOME set to nothing) means the working directory, which exists.
  if (auto made = make_private_folder(folder)) return std::unexpected(IoError{made});
  std::error_code code;
  const fs::path target = folder / name;
  fs::path staging = target;
  staging += ".new";

  {
    Descriptor file(::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.get() < 0) return std::unexpected(IoError{last_error()});
    while (!bytes.empty()) {
      const ssize_t put = ::write(file.get(), bytes.data(), bytes.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError{last_error()});
      }
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    if (auto closed = file.close()) return std::unexpected(IoError{closed});
  }

  fs::rename(staging, target, code);
  if (code) return std::unexpected(IoError{code});
  return {};
}

}  // namespace glyfo_ai::files
