#include "glyfo_files/data_files.hpp"
#include "glyfo_core/expected.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "glyfo_core/log.hpp"
#include "glyfo_core/text.hpp"

namespace glyfo_files {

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
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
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

// Which file a path held, and which version of it: an editor that saves in place changes the
// size or the time, one that saves by renaming a new file over it changes the file.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size,
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The stamp of the file at `path` (through links), nothing when there is none.
std::expected<std::optional<Stamp>, std::error_code> stamp_at(const fs::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) == 0) return stamp_of(info);
  if (errno == ENOENT) return std::nullopt;
  return std::unexpected(last_error());
}

// What each data file was when this process last read or wrote it, by its path as the
// callers name it: nothing for a file that was missing then.
class Seen {
 public:
  void remember(const fs::path& path, std::optional<Stamp> stamp) {
    const std::lock_guard lock(mutex_);
    seen_[path.string()] = stamp;
  }
  // True when the path was never looked at, or held something else then.
  bool differs(const fs::path& path, const std::optional<Stamp>& now) const {
    const std::lock_guard lock(mutex_);
    const auto found = seen_.find(path.string());
    return found == seen_.end() || found->second != now;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::optional<Stamp>> seen_;
};

Seen& seen() {
  static Seen files;
  return files;
}

struct Contents {
  std::string text;
  Stamp stamp;
};

// The whole file, and the stamp of the very file read.
std::expected<Contents, std::error_code> read_stamped(const fs::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(last_error());
  struct stat info{};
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
  // After the reading, so that a write that raced it shows as a change next time.
  if (::fstat(file.get(), &info) != 0) return std::unexpected(last_error());
  return Contents{std::move(text), stamp_of(info)};
}

std::expected<std::string, std::error_code> read_whole(const fs::path& path) {
  auto contents = read_stamped(path);
  GLYFO_RETURN_IF_ERROR(contents);
  return std::move(contents->text);
}

// Reads folder/name for a reader of the program's start, remembering what it saw: missing,
// unreadable or read.
std::expected<std::string, std::error_code> read_seen(const fs::path& folder,
                                                      std::string_view name) {
  const fs::path path = folder / name;
  auto contents = read_stamped(path);
  if (!contents) {
    if (contents.error() == std::errc::no_such_file_or_directory) {
      seen().remember(path, std::nullopt);
    } else if (const auto now = stamp_at(path); now) {
      seen().remember(path, *now);
    }
    return std::unexpected(contents.error());
  }
  seen().remember(path, contents->stamp);
  return std::move(contents->text);
}

// The file's text when it is not what this process last saw there; nothing when it is, or
// when it cannot be read. Not remembered: the caller decides whether it was of use.
std::optional<Contents> read_if_changed(const fs::path& path) {
  const auto now = stamp_at(path);
  if (!now || !*now || !seen().differs(path, *now)) return std::nullopt;
  auto contents = read_stamped(path);
  if (!contents) return std::nullopt;
  return std::move(*contents);
}

// The file a write of `path` replaces: `path` itself, or, when it is a symbolic link, the
// file at the end of its chain of links, so that the link stays and what it leads to is
// updated (settings kept in a repository of dotfiles and linked into place).
std::expected<fs::path, std::error_code> final_target(const fs::path& path) {
  fs::path at = path;
  // As many links as the system follows itself.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code code;
    const auto status = fs::symlink_status(at, code);
    if (code || !fs::is_symlink(status)) return at;  // missing or not a link: written here
    const fs::path to = fs::read_symlink(at, code);
    if (code) return std::unexpected(code);
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

// The readers of the two files' texts. A file cut to nothing is what a crash in the middle
// of a write leaves (our writers never write one), so it counts as unreadable, not as
// defaults.
std::expected<Settings, std::string> parse_settings(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("the file is empty"));
  if (!glyfo_core::text::is_utf8(text)) {
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  auto settings = Settings::from_toml(text);
  if (!settings) return std::unexpected(without_position(std::move(settings.error())));
  return settings;
}

std::expected<Usage, std::string> parse_usage(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("the file is empty"));
  if (!glyfo_core::text::is_utf8(text)) {
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  return Usage::deserialize(text);
}

// Why a file's text cannot be used, or nothing when it can.
using Check = std::optional<std::string> (*)(std::string_view text);

template <auto parse>
std::optional<std::string> problem_of(std::string_view text) {
  auto parsed = parse(text);
  if (parsed) return std::nullopt;
  return std::move(parsed.error());
}

// "20261216T181502Z" (UTC): sorts by time and needs no quoting anywhere.
std::string stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::array<char, 32> text{};
  const auto length = std::strftime(text.data(), text.size(), "%Y%m%dT%H%M%SZ", &utc);
  return std::string(text.data(), length);
}

// Moves an unusable file to "<name>.unreadable-<time>" (then "-2", "-3", ... when that is
// taken), never over an earlier one. The name used, or the system's error.
std::expected<std::string, std::error_code> set_aside(const fs::path& folder,
                                                      std::string_view name) {
  const fs::path from = folder / name;
  const std::string base = fmt::format("{}.unreadable-{}", name, stamp());
  for (int attempt = 1; attempt < 1000; ++attempt) {
    const std::string aside = attempt == 1 ? base : fmt::format("{}-{}", base, attempt);
    const fs::path to = folder / aside;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return aside;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL) return std::unexpected(last_error());
    // A file system without RENAME_NOREPLACE: look first, then rename.
    std::error_code code;
    if (fs::exists(fs::symlink_status(to, code))) continue;
    fs::rename(from, to, code);
    if (code) return std::unexpected(code);
    return aside;
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// A data file about to be replaced that exists but cannot be used is kept, under a name of
// its own, instead of being overwritten; nothing the user had is lost. A folder in the
// file's place is not ours to move.
std::expected<void, std::error_code> keep_unreadable(const fs::path& folder,
                                                     std::string_view name, Check check) {
  const fs::path path = folder / name;
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(last_error());
  }
  if (S_ISDIR(info.st_mode)) return {};
  const auto text = read_whole(path);
  std::optional<std::string> problem;
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return {};
    problem = text.error().message();
  } else {
    problem = check(*text);
  }
  if (!problem) return {};
  const auto aside = set_aside(folder, name);
  GLYFO_RETURN_IF_ERROR(aside);
  glyfo_core::log::warn(fmt::format("{} could not be read: {}. It was kept as {}.", name,
                                    *problem, *aside));
  return {};
}

constexpr std::string_view suffix_letters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t suffix_length = 10;

std::string temporary_name(std::string_view name, std::string_view suffix) {
  return fmt::format(".{}.{}.tmp", name, suffix);
}

// Whether `file` is a name temporary_name gives for `name`.
bool is_temporary_name(std::string_view file, std::string_view name) {
  const auto prefix = fmt::format(".{}.", name);
  constexpr std::string_view ending = ".tmp";
  if (file.size() != prefix.size() + suffix_length + ending.size() || !file.starts_with(prefix) ||
      !file.ends_with(ending)) {
    return false;
  }
  const auto suffix = file.substr(prefix.size(), suffix_length);
  return suffix.find_first_not_of(suffix_letters) == std::string_view::npos;
}

std::string random_suffix() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, suffix_letters.size() - 1);
  std::string out(suffix_length, ' ');
  for (auto& ch : out) ch = suffix_letters[pick(engine)];
  return out;
}

// Makes the rename that put a file in place survive a power cut.
std::error_code sync_folder(const fs::path& folder) {
  Descriptor dir(::open(folder.empty() ? "." : folder.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return last_error();
  // Some file systems cannot sync a folder at all; nothing more can be done there.
  if (::fsync(dir.get()) != 0 && errno != EINVAL) return last_error();
  return dir.close();
}

// Writes the bytes to a temporary file of its own in the folder, syncs it, runs the step
// before the swap, renames it over folder/name and syncs the folder. On any failure the
// temporary file is removed and folder/name is as it was.
std::expected<void, IoError> replace(const fs::path& folder, std::string_view name,
                                     std::string_view bytes, Check check) {
  std::error_code code;
  // An empty folder (a relative data file of the tests) means the working directory, which exists.
  if (auto made = make_private_folder(folder)) return std::unexpected(IoError{made});
  const fs::path path = folder / name;
  const auto found = final_target(path);
  if (!found) return std::unexpected(IoError{found.error()});
  const fs::path& target = *found;
  const fs::path target_folder = target.parent_path();
  const std::string target_name = target.filename().string();

  // A name no other writer uses, so two writers never share a half-written file; private, as
  // the user's settings and counts are theirs alone. Beside the final file, as a rename
  // cannot leave its file system.
  fs::path staging;
  Descriptor file(-1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    staging = target_folder / temporary_name(target_name, random_suffix());
    file = Descriptor(::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() >= 0 || errno != EEXIST) break;
  }
  if (file.get() < 0) return std::unexpected(IoError{last_error()});

  const auto fail = [&](std::error_code error) {
    (void)file.close();
    ::unlink(staging.c_str());
    return std::unexpected(IoError{error});
  };
  while (!bytes.empty()) {
    const ssize_t put = ::write(file.get(), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  if (::fsync(file.get()) != 0) return fail(last_error());
  // The rename below keeps the file, its size and its time: what the program wrote is what
  // the next write compares with.
  struct stat info{};
  if (::fstat(file.get(), &info) != 0) return fail(last_error());
  if (auto closed = file.close()) return fail(closed);
  if (check != nullptr) {
    if (auto kept = keep_unreadable(target_folder, target_name, check); !kept)
      return fail(kept.error());
  }

  fs::rename(staging, target, code);
  if (code) return fail(code);
  seen().remember(path, stamp_of(info));
  if (auto synced = sync_folder(target_folder)) return std::unexpected(IoError{synced});
  return {};
}

}  // namespace

std::string IoError::message() const { return code ? code.message() : detail; }

std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // Started without a login's environment (a service manager, `env -i`): the system still
  // knows whose home it is.
  const long hinted = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hinted > 0 ? static_cast<std::size_t>(hinted) : 4096);
  struct passwd entry{};
  struct passwd* found = nullptr;
  int failed = 0;
  while ((failed = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) ==
             ERANGE &&
         buffer.size() < (1U << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (failed != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
    return std::nullopt;
  return fs::path(found->pw_dir);
}

std::optional<fs::path> base_folder(const char* variable, std::string_view fallback) {
  if (const char* value = std::getenv(variable); value != nullptr) {
    // The base directory rules ignore a relative value, so a half-set variable does not
    // scatter files relative to wherever the program was started.
    if (fs::path given(value); given.is_absolute()) return given;
  }
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / fallback;
}

std::optional<fs::path> state_folder() {
  auto base = base_folder("XDG_STATE_HOME", ".local/state");
  if (!base) return std::nullopt;
  return *base / folder_name;
}

std::expected<Folders, std::string> folders() {
  if (const char* given = std::getenv("GLYFO_HOME"); given != nullptr && *given != '\0') {
    const fs::path home(given);
    std::error_code code;
    // A missing folder is made by the first write; anything else in its place would only
    // give each write a puzzling "File exists".
    if (const auto status = fs::status(home, code);
        fs::exists(status) && !fs::is_directory(status)) {
      return std::unexpected(fmt::format("GLYFO_HOME ({}) is not a folder", home.string()));
    }
    return Folders{home, home};
  }
  auto settings = base_folder("XDG_CONFIG_HOME", ".config");
  auto usage = state_folder();
  if (!settings || !usage) {
    return std::unexpected(std::string(no_home));
  }
  return Folders{*settings / folder_name, std::move(*usage)};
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
  auto text = read_seen(folder, settings_file);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return {Settings::defaults(), {}};
    return {Settings::defaults(),
            fmt::format("config.toml could not be read: {}", text.error().message())};
  }
  auto settings = parse_settings(*text);
  if (!settings) {
    return {Settings::defaults(), fmt::format("config.toml could not be read: {}", settings.error())};
  }
  return {std::move(*settings).repaired(), {}};
}

std::expected<void, IoError> write_settings(const fs::path& folder, const Settings& settings) {
  return replace(folder, settings_file, settings.to_toml(), problem_of<parse_settings>);
}

Usage read_usage(const fs::path& folder) {
  auto text = read_seen(folder, usage_file);
  if (!text && text.error() == std::errc::no_such_file_or_directory) return {};
  auto usage = text ? parse_usage(*text) : std::unexpected(text.error().message());
  if (!usage) {
    glyfo_core::log::warn(
        fmt::format("usage.json could not be read: {}. The counts start empty.", usage.error()));
    return {};
  }
  return std::move(*usage);
}

std::expected<void, IoError> write_usage(const fs::path& folder, const Usage& usage) {
  return replace(folder, usage_file, usage.serialize(), problem_of<parse_usage>);
}

namespace {

// What the changed file holds, when it can be used; it then counts as seen.
template <class T>
std::optional<T> parsed_if_changed(const fs::path& path,
                                   std::expected<T, std::string> (*parse)(std::string_view)) {
  auto contents = read_if_changed(path);
  if (!contents) return std::nullopt;
  auto value = parse(contents->text);
  if (!value) return std::nullopt;
  seen().remember(path, contents->stamp);
  return std::move(*value);
}

}  // namespace

std::optional<Settings> settings_if_changed(const fs::path& folder) {
  auto settings = parsed_if_changed(folder / settings_file, parse_settings);
  if (!settings) return std::nullopt;
  return std::move(*settings).repaired();
}

std::optional<Usage> usage_if_changed(const fs::path& folder) {
  return parsed_if_changed(folder / usage_file, parse_usage);
}

Settings apply_change(const Settings& base, const Settings& before, const Settings& after) {
  // Setting by setting through their JSON form, which names each of them once.
  const auto was = before.json();
  const auto now = after.json();
  auto merged = base.json();
  for (const auto& [key, value] : now.items()) {
    if (!was.contains(key) || was[key] != value) merged[key] = value;
  }
  auto settings = Settings::deserialize(merged);
  return settings ? std::move(*settings).repaired() : after;
}

int remove_leftovers(const Folders& folders, fs::file_time_type older_than) {
  int removed = 0;
  // Beside the file, and beside the file it links to (when it is a link): a write goes to the
  // second, one from before the link was made to the first.
  std::vector<fs::path> files;
  for (const auto& path : {folders.settings / settings_file, folders.usage / usage_file}) {
    files.push_back(path);
    if (const auto target = final_target(path); target && *target != path) files.push_back(*target);
  }
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    std::error_code code;
    for (fs::directory_iterator entry(file.parent_path(), code), end; !code && entry != end;
         entry.increment(code)) {
      if (!is_temporary_name(entry->path().filename().string(), name)) continue;
      // Not through a link: a link of that name is not a file a write left.
      std::error_code ignored;
      if (!entry->is_regular_file(ignored) || entry->is_symlink(ignored)) continue;
      if (entry->last_write_time(ignored) >= older_than || ignored) continue;
      if (fs::remove(entry->path(), ignored)) ++removed;
    }
  }
  return removed;
}

std::expected<void, IoError> write(const fs::path& folder, std::string_view name,
                                   std::string_view bytes) {
  return replace(folder, name, bytes, nullptr);
}

}  // namespace glyfo_files
