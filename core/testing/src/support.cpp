// The tests' shared surroundings; see support.hpp.
#include "glyfo_testing/support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <stdlib.h>  // mkdtemp
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

namespace glyfo_testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place and creates the folder, so pattern then holds its
  // real path.
  std::string pattern = (fs::temp_directory_path() / "glyfo-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are collected and ignored because a destructor must not throw; a failed iteration ends
  // the loop, and remove_all still runs.
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // Folders below too (make_read_only without root takes their write permission away).
  for (fs::recursive_directory_iterator entry(path_, ignored), end; !ignored && entry != end;
       entry.increment(ignored)) {
    std::error_code skipped;
    // Symbolic links are left alone, so permissions never change on folders outside path_.
    if (entry->is_directory(skipped) && !entry->is_symlink(skipped))
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, skipped);
  }
  fs::remove_all(path_, ignored);
}

EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied at once, because setenv or unsetenv can change the storage that getenv
  // pointed into.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

EnvGuard::~EnvGuard() {
  // A variable that was unset before is unset again rather than given any value.
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ChildRun in_child(const std::function<int()>& body) {
  std::FILE* captured = std::tmpfile();
  if (captured == nullptr) throw std::runtime_error("tmpfile failed");
  // Pending buffered output is flushed before fork, so that parent and child do not both write the
  // same bytes.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(::fileno(captured), STDERR_FILENO);
    // Standard error of the child goes into the temporary file; an exception from body leaves the
    // exit code at 1.
    int code = 1;
    try {
      code = body();
    } catch (...) {
    }
    // _exit does not flush stdio, so the buffers are flushed by hand first.
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  // Retries until waitpid reports the child.
  while (::waitpid(child, &status, 0) < 0) {
  }
  ChildRun run;
  // A child ended by a signal reports -1.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Parent and child share the file's offset, which the child's writes moved to the end, so the
  // parent rewinds before reading.
  std::rewind(captured);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, captured)) > 0;)
    run.error.append(buffer, got);
  std::fclose(captured);
  return run;
}

bool make_read_only(const fs::path& folder) {
  // Without root, mode 0500 leaves the owner only read and search permission.
  if (::geteuid() != 0) return ::chmod(folder.c_str(), 0500) == 0;
  const char* path = folder.c_str();
  // As root, the steps are: a new mount namespace, all mounts made private so nothing propagates
  // back out, the folder bound onto itself, then the bind remounted read-only, which the mount
  // call that creates it cannot do. The chain stops at the first failing step.
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(path, path, nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
         ::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

struct LogCapture::Store {
  std::mutex mutex;
  std::vector<Record> records;
};

// The handler holds its own shared_ptr to the store, and the mutex guards records that arrive from
// any thread.
LogCapture::LogCapture() : store_(std::make_shared<Store>()) {
  glyfo_core::log::install([store = store_](glyfo_core::log::Level level, std::string_view target,
                                            std::string_view message) {
    const std::lock_guard lock(store->mutex);
    store->records.push_back({level, std::string(target), std::string(message)});
  });
}

// Installing an empty handler replaces the capturing one.
LogCapture::~LogCapture() { glyfo_core::log::install({}); }

std::vector<LogCapture::Record> LogCapture::records() const {
  const std::lock_guard lock(store_->mutex);
  // Returns a copy taken under the lock.
  return store_->records;
}

std::vector<std::string> LogCapture::warnings() const {
  std::vector<std::string> out;
  for (const auto& record : records())
    if (record.level == glyfo_core::log::Level::Warn) out.push_back(record.message);
  return out;
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  for (const auto& record : records())
    out.push_back(fmt::format("{} {}", glyfo_core::log::level_name(record.level), record.message));
  return out;
}

std::string LogCapture::joined() const {
  std::string all;
  for (const auto& line : lines()) all += line + "\n";
  return all;
}

}  // namespace glyfo_testing
