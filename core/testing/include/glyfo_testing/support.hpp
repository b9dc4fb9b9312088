// What the tests of every library need around them: a throw-away folder, an environment
// variable set for one scope, whole files read and written, and the log records caught.
// Only tests link this.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "glyfo_core/log.hpp"

namespace glyfo_testing {

// A fresh folder of its own under the system's temporary folder, removed with all it holds
// (a test that took permissions away gets them back first).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nothing, unsets) an environment variable and restores it afterwards.
class EnvGuard {
 public:
  EnvGuard(std::string name, std::optional<std::string> value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file with exactly these bytes.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// What a child process did: its exit code (-1 when it did not exit) and what it wrote to
// standard error.
struct ChildRun {
  int code = -1;
  std::string error;
};

// Runs `body` in a forked child and waits for it; the child ends with body's result. For what
// a test cannot take back in its own process: the user it runs as, its mounts, its one logger.
ChildRun in_child(const std::function<int()>& body);

// In a child of in_child only: makes the folder read-only for the rest of that process. As
// root, whom permission bits do not stop, through a read-only bind mount in a mount namespace
// of its own; otherwise by taking the write permission away (TempDir gives it back). False
// when neither works.
bool make_read_only(const std::filesystem::path& folder);
// The exit code a child uses to tell the test it could not make its read-only folder.
inline constexpr int CANNOT_MAKE_READ_ONLY = 77;

// Every log record while it lives.
class LogCapture {
 public:
  struct Record {
    glyfo_core::log::Level level;
    std::string target;
    std::string message;
  };
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> records() const;
  // The messages of the warnings.
  std::vector<std::string> warnings() const;
  // "WARN message" per record.
  std::vector<std::string> lines() const;
  // lines(), each ended by a newline.
  std::string joined() const;

 private:
  struct Store;
  std::shared_ptr<Store> store_;
};

}  // namespace glyfo_testing
