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
#include "glyfo_testing/support.hpp"

namespace glyfo_test {

using glyfo_testing::EnvGuard;
using glyfo_testing::LogCapture;
using glyfo_testing::read_file;
using glyfo_testing::TempDir;
using glyfo_testing::write_file;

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
