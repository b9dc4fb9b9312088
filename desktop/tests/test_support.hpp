// Small helpers shared by the shell's tests.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_app.hpp"
#include "glyfo_core/log.hpp"
#include "glyfo_lib/state.hpp"
#include "glyfo_lib/updater.hpp"

namespace glyfo_test {

// A fresh folder, removed with everything in it.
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

// Records every log record while it lives.
class LogCapture {
 public:
  struct Record {
    glyfo_core::log::Level level;
    std::string target;
    std::string message;
  };
  LogCapture();
  ~LogCapture();
  std::vector<Record> records() const;
  std::vector<std::string> warnings() const;

 private:
  struct Store;
  std::shared_ptr<Store> store_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A FakeApp with Shared (data folder `folder`), Updates (a factory that fails unless given)
// and the hidden picker window.
std::unique_ptr<FakeApp> make_app(const std::filesystem::path& folder,
                                  glyfo_lib::UpdateSettings updates = {});

struct Reply {
  bool handled = false;
  bool answered = false;
  bool ok = false;
  nlohmann::json value;
  std::string text;  // the answer exactly as the page receives it
};

// Calls the command handler and waits for the answer (provider commands answer later).
Reply call(FakeApp& app, const std::string& command, nlohmann::json args = nlohmann::json::object());

}  // namespace glyfo_test
