// The shell's side of updates: the update state every page model carries, the update thread,
// manual and automatic checks, and the install task. The application updater behind it
// (manifest, signature, download, replacement) is app_updater.hpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <glyfo_desktop/context.hpp>
#include <thread>

#include "glyfo_lib/app_updater.hpp"

namespace glyfo_desktop {
class App;
}

namespace glyfo_lib {

enum class Step : std::uint8_t { idle, checking, current, available, installing, failed };

std::string_view word(Step step);

// What the pages see of the update state; never the pending update itself.
struct UpdateView {
  Step step = Step::idle;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<std::string> problem;

  // {"state":..,"version":..,"notes":..,"problem":..}; absent texts are null.
  nlohmann::ordered_json json() const;

  bool operator==(const UpdateView&) const = default;
};

// How the shell reaches the application updater; replaced by tests.
struct UpdateSettings {
  using Factory = std::function<std::expected<std::unique_ptr<app_updater::AppUpdater>, std::string>(
      const glyfo_desktop::UpdaterSettings& configured, std::chrono::milliseconds request_timeout)>;

  std::string host;  // the update server's host: the only host downloads may come from
  Factory make_updater;
  std::chrono::milliseconds interval{std::chrono::seconds(21600)};
  std::chrono::milliseconds check_timeout{std::chrono::seconds(20)};
  std::chrono::seconds download_timeout{600};

  // The program's own: the configured endpoint and key, the build's host and version.
  static UpdateSettings built_in();
};

class Updates {
 public:
  struct Inner {
    Step step = Step::idle;
    std::optional<std::string> version;
    std::optional<std::string> notes;
    std::optional<std::string> problem;
    std::optional<app_updater::FoundUpdate> pending;
  };

  explicit Updates(UpdateSettings settings) : settings_(std::move(settings)) {}

  // Copies the visible part under the lock.
  UpdateView view() const;

  // Runs fn on the state under the lock. Never call publish (or anything that takes the
  // lock of Shared) from fn.
  template <class F>
  decltype(auto) with(F&& fn) {
    const std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(inner_);
  }

  const UpdateSettings& settings() const noexcept { return settings_; }

  // The update thread lives as long as this state (the whole run). Tests stop it.
  void keep_thread(std::jthread thread) { thread_ = std::move(thread); }
  void stop_thread() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
  }

 private:
  mutable std::mutex mutex_;
  Inner inner_;
  const UpdateSettings settings_;
  std::jthread thread_;
};

namespace updater {

using Edit = std::function<void(Updates::Inner&)>;

// The update thread's body: an automatic check at once, then one every interval, until
// stop is requested (the program never requests it).
void start(glyfo_desktop::App& app, std::stop_token stop = {});

// Guards, marks a manual check, and starts the check task on the run time.
void check(glyfo_desktop::App& app, bool manual);

// Builds the updater with the check time-out and asks it.
std::expected<std::optional<app_updater::FoundUpdate>, std::string> look(glyfo_desktop::App& app);

// Applies one edit under the lock, then publishes.
void change(glyfo_desktop::App& app, const Edit& edit);

// The install task: origin check, download with verification, install, restart.
void install_update(glyfo_desktop::App& app, app_updater::FoundUpdate update);

// The command bodies.
void check_for_update_command(glyfo_desktop::App& app);
void install_update_command(glyfo_desktop::App& app);

// Whether a download address is "https" on exactly this host (any port or path).
bool acceptable_origin(std::string_view url, std::string_view host);

}  // namespace updater
}  // namespace glyfo_lib
