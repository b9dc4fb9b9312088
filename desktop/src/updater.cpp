/*
 * Runs the update state machine. check marks a manual check as checking and hands run_check to the
 * blocking pool. run_check asks look for an update and applies the outcome through change, which
 * edits Updates under its lock and then publishes the page model. install_update_command moves an
 * available update to installing, and install_update downloads it on the blocking pool, restarting
 * on success and marking the state failed otherwise. start repeats background checks every
 * interval until its stop token fires.
 */
#include "glyfo_core/expected.hpp"
#include "glyfo_lib/updater.hpp"

#include <curl/curl.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include <glyfo/build_settings.hpp>
#include <glyfo_desktop/app.hpp>

#include "glyfo_core/log.hpp"
#include "glyfo_lib/state.hpp"

namespace glyfo_lib {

std::string_view word(Step step) {
  switch (step) {
    case Step::idle: return "idle";
    case Step::checking: return "checking";
    case Step::current: return "current";
    case Step::available: return "available";
    case Step::installing: return "installing";
    case Step::failed: return "failed";
  }
  return "idle";
}

nlohmann::ordered_json UpdateView::json() const {
  const auto text = [](const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["state"] = word(step);
  out["version"] = text(version);
  out["notes"] = text(notes);
  out["problem"] = text(problem);
  return out;
}

UpdateSettings UpdateSettings::built_in() {
  UpdateSettings settings;
  settings.host = std::string(glyfo::build::update_host);
  // Makes a fresh updater on each call, from the app's configured endpoints and key and this
  // build's version.
  settings.make_updater = [](const glyfo_desktop::UpdaterSettings& configured,
                             std::chrono::milliseconds timeout) {
    app_updater::UpdaterConfig config;
    config.endpoints = configured.endpoints;
    config.pubkey = configured.pubkey;
    config.current_version = std::string(glyfo::build::version);
    config.timeout = timeout;
    // Test builds may trust a loopback update server's certificate; releases never read this.
    if constexpr (glyfo::build::test_hooks) {
      // Only a set, non-empty variable is used; in builds without test hooks the branch is
      // discarded at compile time.
      if (const char* ca = std::getenv("GLYFO_TEST_CA_FILE"); ca != nullptr && *ca != '\0')
        config.ca_file = ca;
    }
    return app_updater::make_updater(std::move(config));
  };
  return settings;
}

UpdateView Updates::view() const {
  const std::lock_guard lock(mutex_);
  return {inner_.step, inner_.version, inner_.notes, inner_.problem};
}

namespace updater {
namespace {

// The page sees only the host; the updater's own error text goes to the log.
std::string check_problem(const Updates& updates) {
  return updates.settings().host + " gave no answer Glyfo can use.";
}

// True when any character is not whitespace, so notes made only of spaces and newlines count as
// none.
bool has_text(const std::string& text) {
  return text.find_first_not_of(" \t\n\r\f\v") != std::string::npos;
}

// The check task: asks the updater and applies the outcome to the state as it is now.
void run_check(glyfo_desktop::App& app, bool manual) {
  const auto updates = app.state<Updates>();
  if (!updates) return;
  auto outcome = look(app);
  // A found update carries the download timeout from the settings, so install_update receives it
  // along with the update.
  if (outcome && *outcome) (*outcome)->download_timeout = updates->settings().download_timeout;
  const auto problem = check_problem(*updates);
  change(app, [&](Updates::Inner& inner) {
    // Only a manual check shows failed, and never over an install. A background failure leaves the
    // step as it was and is only logged.
    if (!outcome) {
      // The warning goes out inside the edit, before the lock is released.
      if (manual && inner.step != Step::installing) {
        inner.step = Step::failed;
        inner.version.reset();
        inner.notes.reset();
        inner.problem = problem;
      }
      glyfo_core::log::warn(fmt::format("The check for an update failed: {}", outcome.error()));
      return;
    }
    // An install under way is left alone, so that no second install can start beside it.
    if (inner.step == Step::installing) return;
    if (auto& found = *outcome) {
      inner.step = Step::available;
      inner.version = found->version;
      inner.notes = found->notes && has_text(*found->notes) ? found->notes : std::nullopt;
      inner.problem.reset();
      // The found update is kept for install_update_command, which copies it out.
      inner.pending = std::move(*found);
    } else if (manual) {
      inner.step = Step::current;
      inner.version.reset();
      inner.notes.reset();
      inner.problem.reset();
    }
  });
}

}  // namespace

bool acceptable_origin(std::string_view url, std::string_view host) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  const std::string text(url);
  bool ok = false;
  // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so the scheme test below decides instead of
  // the parser.
  if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* found_host = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &found_host, 0) == CURLUE_OK)
      ok = std::string_view(scheme) == "https" && std::string_view(found_host) == host;
    curl_free(scheme);
    curl_free(found_host);
  }
  curl_url_cleanup(parsed);
  return ok;
}

void start(glyfo_desktop::App& app, std::stop_token stop) {
  const auto updates = app.state<Updates>();
  if (!updates) return;
  const auto interval = updates->settings().interval;
  std::mutex mutex;
  std::condition_variable_any wake;
  for (;;) {
    check(app, false);
    std::unique_lock lock(mutex);
    // The predicate is always false, so wait_for returns only after the interval or a stop
    // request, and only the stop ends the loop.
    if (wake.wait_for(lock, stop, interval, [] { return false; }) || stop.stop_requested()) return;
  }
}

void check(glyfo_desktop::App& app, bool manual) {
  const auto updates = app.state<Updates>();
  if (!updates) return;
  const bool go = updates->with([&](Updates::Inner& inner) {
    // A check or install already under way refuses a new check, manual or not.
    if (inner.step == Step::checking || inner.step == Step::installing) return false;
    // Only a manual check shows checking; a background one leaves the page as it is until it finds
    // something.
    if (manual) {
      inner.step = Step::checking;
      inner.problem.reset();
    }
    return true;
  });
  if (!go) return;
  if (manual) publish(app);
  // The check waits on the network: it runs on the pool for blocking work, so the workers
  // stay free for the provider commands. Nobody waits for its handle.
  (void)app.runtime().spawn_blocking([&app, manual] { run_check(app, manual); });
}

// Each call builds a new updater. An empty optional means no update, and creation errors and
// thrown exceptions come back as text.
std::expected<std::optional<app_updater::FoundUpdate>, std::string> look(glyfo_desktop::App& app) {
  const auto updates = app.state<Updates>();
  if (!updates) return std::unexpected("the update state is missing");
  const auto& settings = updates->settings();
  if (!settings.make_updater) return std::unexpected("no updater is configured");
  try {
    auto made = settings.make_updater(app.context().config.updater, settings.check_timeout);
    GLYFO_RETURN_IF_ERROR(made);
    return (*made)->check();
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

// The edit runs under the Updates lock and the publish runs after it, so the page reads the state
// the edit left. A missing state still publishes, which then sends nothing.
void change(glyfo_desktop::App& app, const Edit& edit) {
  if (const auto updates = app.state<Updates>()) updates->with(edit);
  publish(app);
}

void install_update(glyfo_desktop::App& app, app_updater::FoundUpdate update) {
  const auto updates = app.state<Updates>();
  if (!updates) return;
  const auto& settings = updates->settings();
  // Sets failed with the problem and publishes; the pending update stays in place.
  const auto fail = [&](std::string problem) {
    change(app, [&](Updates::Inner& inner) {
      inner.step = Step::failed;
      inner.problem = std::move(problem);
    });
  };
  if (!acceptable_origin(update.url, settings.host)) {
    fail(fmt::format("The update does not come from {}. Nothing was installed.", settings.host));
    return;
  }
  // Starts as an error, so a missing updater factory reports that.
  std::expected<void, std::string> done = std::unexpected("no updater is configured");
  try {
    if (settings.make_updater) {
      auto made = settings.make_updater(app.context().config.updater, settings.check_timeout);
      done = made ? (*made)->download_and_install(update)
                  : std::expected<void, std::string>(std::unexpected(made.error()));
    }
  } catch (const std::exception& error) {
    done = std::unexpected(std::string(error.what()));
  }
  if (!done) {
    glyfo_core::log::warn(fmt::format("The update could not be installed: {}", done.error()));
    fail("The update could not be installed. The installed version keeps running.");
    return;
  }
  app.restart();
}

void check_for_update_command(glyfo_desktop::App& app) { check(app, true); }

void install_update_command(glyfo_desktop::App& app) {
  const auto updates = app.state<Updates>();
  if (!updates) return;
  // Moves available to installing and copies the pending update under one lock, so a second press
  // finds installing and returns at the next line.
  auto copy = updates->with([](Updates::Inner& inner) -> std::optional<app_updater::FoundUpdate> {
    if (inner.step != Step::available || !inner.pending) return std::nullopt;
    inner.step = Step::installing;
    return inner.pending;
  });
  if (!copy) return;
  publish(app);
  (void)app.runtime().spawn_blocking([&app, update = std::move(*copy)]() mutable {
    install_update(app, std::move(update));
  });
}

}  // namespace updater
}  // namespace glyfo_lib
