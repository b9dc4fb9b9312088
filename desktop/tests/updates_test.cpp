/*
 * Drives the update state machine in Updates through a scripted updater plugged into its factory.
 * Checks take their outcomes from a shared queue, and an install returns whatever the test last
 * set. A semaphore that tests can drain holds a check inside the updater. Fixture builds a FakeApp
 * with that factory, sets Updates::Inner directly to choose a starting step, and counts the
 * "model" events published on each change. The tests cover check outcomes for each starting step,
 * refusals while checking or installing, the install path up to a restart, and the timing of the
 * background thread.
 */
#include <atomic>
#include <deque>
#include <latch>
#include <semaphore>

#include <gtest/gtest.h>

#include "glyfo_lib/updater.hpp"
#include "test_support.hpp"

namespace {
namespace au = glyfo_lib::app_updater;
using glyfo_lib::Step;
using glyfo_lib::Updates;
using glyfo_test::FakeApp;
using glyfo_test::TempDir;

using CheckOutcome = std::expected<std::optional<au::FoundUpdate>, std::string>;

// The one-second download timeout lets the outcome table see that a check replaces it with 600 s
// on the update it keeps.
au::FoundUpdate found(std::string version, std::optional<std::string> notes = std::nullopt) {
  au::FoundUpdate update;
  update.version = std::move(version);
  update.notes = std::move(notes);
  update.url = "https://updates.example.test/files/glyfo";
  update.download_timeout = std::chrono::seconds(1);
  return update;
}

// What the fake updater answers, shared by every updater the factory makes.
struct Script {
  // Guards checks, timeouts and installed, which are touched both by the thread running a check
  // and by the test thread.
  std::mutex mutex;
  // Each check takes one outcome, in order; once the queue is empty, a check finds nothing.
  std::deque<CheckOutcome> checks;
  // Starts as a failure; tests assign {} to make installs succeed.
  std::expected<void, std::string> install = std::unexpected("disk full");
  // One entry for each updater the factory makes, holding the timeout it was given.
  std::vector<std::chrono::milliseconds> timeouts;
  std::vector<au::FoundUpdate> installed;
  // Raised before the gate, so a test can tell that a check has entered the updater even while it
  // is held there.
  std::atomic<int> asked{0};
  // A check takes one permit and returns it at once, so it passes freely. Once a test holds all
  // 16, every check waits at acquire until they are released.
  std::counting_semaphore<16> gate{16};  // take its permits to hold checks back
};

class ScriptedUpdater final : public au::AppUpdater {
 public:
  explicit ScriptedUpdater(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  // The order of steps is: count, pass the gate, then take the next outcome under the mutex. A
  // held check is therefore counted but has not yet taken its outcome.
  CheckOutcome check() override {
    ++script_->asked;
    script_->gate.acquire();
    script_->gate.release();
    const std::lock_guard lock(script_->mutex);
    // An empty optional wrapped in a success: the check ran and found no update.
    if (script_->checks.empty()) return std::optional<au::FoundUpdate>{};
    auto next = std::move(script_->checks.front());
    script_->checks.pop_front();
    return next;
  }
  // Records every update it is asked to install, and answers with the value install holds at that
  // moment.
  std::expected<void, std::string> download_and_install(const au::FoundUpdate& update) override {
    const std::lock_guard lock(script_->mutex);
    script_->installed.push_back(update);
    return script_->install;
  }

 private:
  std::shared_ptr<Script> script_;
};

// Owns a temporary data folder, the script shared by every updater made, the app with its Updates,
// and a log capture for the warnings.
struct Fixture {
  TempDir data;
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::unique_ptr<FakeApp> app;
  std::shared_ptr<Updates> updates;
  glyfo_test::LogCapture logs;

  // The interval matters only to tests that start the thread with keep_thread. Six hours keeps a
  // second automatic check out of a test's span.
  explicit Fixture(std::chrono::milliseconds interval = std::chrono::hours(6)) {
    glyfo_lib::UpdateSettings settings;
    settings.host = "updates.example.test";
    settings.interval = interval;
    // The lambda captures the shared_ptr, so every updater made later reaches this same Script.
    settings.make_updater = [s = script](const glyfo_desktop::UpdaterSettings&,
                                         std::chrono::milliseconds timeout)
        -> std::expected<std::unique_ptr<au::AppUpdater>, std::string> {
      {
        const std::lock_guard lock(s->mutex);
        s->timeouts.push_back(timeout);
      }
      return std::make_unique<ScriptedUpdater>(s);
    };
    app = glyfo_test::make_app(data.path(), std::move(settings));
    // Kept so tests can read and set the state without looking it up again.
    updates = app->state<Updates>();
  }
  // Runs before the members are destroyed, so a thread started with keep_thread stops while the
  // app and script still exist.
  ~Fixture() { updates->stop_thread(); }

  // Counted under the app's mutex, since events may be emitted from other threads.
  std::size_t models() {
    const std::lock_guard lock(app->mutex);
    return static_cast<std::size_t>(std::ranges::count_if(
        app->emitted, [](const glyfo_test::Emitted& e) { return e.event == "model"; }));
  }
  // The tests assert on the returned bool: true once at least n "model" events have been emitted.
  bool wait_models(std::size_t n) {
    return app->wait_until([&] {
      return std::ranges::count_if(app->emitted, [](const glyfo_test::Emitted& e) {
               return e.event == "model";
             }) >= static_cast<std::ptrdiff_t>(n);
    });
  }
  // Writes the step, version and problem directly, with no event published.
  void set(Step step, std::optional<std::string> version = std::nullopt,
           std::optional<std::string> problem = std::nullopt, bool pending = false) {
    updates->with([&](Updates::Inner& inner) {
      inner.step = step;
      inner.version = version;
      inner.problem = problem;
      // pending is written only when asked for, so a pending update from an earlier set survives a
      // later set without it.
      if (pending) inner.pending = found(version.value_or("0.2.0"));
    });
  }
};

// A fresh Updates equals a default UpdateView: "idle" with null version, notes and problem. The
// second view checks that notes are escaped by the JSON writer.
TEST(UpdateView, FreshStateAndItsJson) {
  Fixture f;
  const auto view = f.updates->view();
  EXPECT_EQ(view, glyfo_lib::UpdateView{});
  EXPECT_EQ(view.json().dump(), R"({"state":"idle","version":null,"notes":null,"problem":null})");
  glyfo_lib::UpdateView full{Step::available, "0.2.0", "Line\n\"quoted\"", std::nullopt};
  EXPECT_EQ(full.json().dump(),
            R"({"state":"available","version":"0.2.0","notes":"Line\n\"quoted\"","problem":null})");
}

// Each case starts from a state made by set(): available brings version "0.1.5" and a pending
// update, failed brings the problem "earlier". Notes made only of blanks become null, while other
// notes are kept as written. An automatic check that finds nothing, or fails, leaves its starting
// step as it was, but a failure still logs one warning.
TEST(UpdateChecks, OutcomeTable) {
  const std::string no_answer = "updates.example.test gave no answer Glyfo can use.";
  struct Case {
    const char* name;
    Step from;
    bool manual;
    CheckOutcome outcome;
    Step to;
    std::optional<std::string> version;
    std::optional<std::string> notes;
    std::optional<std::string> problem;
    std::size_t warnings;
  };
  const std::vector<Case> cases{
      {"manual finds", Step::idle, true, found("0.2.0", "  Faster.\n"), Step::available, "0.2.0", "  Faster.\n", {}, 0},
      {"auto finds", Step::failed, false, found("0.2.0", " \n\t"), Step::available, "0.2.0", {}, {}, 0},
      {"manual nothing from available", Step::available, true, std::optional<au::FoundUpdate>{}, Step::current, {}, {}, {}, 0},
      {"auto nothing leaves current", Step::current, false, std::optional<au::FoundUpdate>{}, Step::current, {}, {}, {}, 0},
      {"auto nothing leaves idle", Step::idle, false, std::optional<au::FoundUpdate>{}, Step::idle, {}, {}, {}, 0},
      {"manual error", Step::available, true, std::unexpected("timed out"), Step::failed, {}, {}, no_answer, 1},
      {"auto error leaves failed", Step::failed, false, std::unexpected("timed out"), Step::failed, {}, {}, "earlier", 1},
      {"auto error leaves available", Step::available, false, std::unexpected("timed out"), Step::available, "0.1.5", {}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.set(c.from, c.from == Step::available ? std::optional<std::string>("0.1.5") : std::nullopt,
          c.from == Step::failed ? std::optional<std::string>("earlier") : std::nullopt,
          c.from == Step::available);
    // The outcome is queued before the check, so the updater the check makes takes it.
    f.script->checks.push_back(c.outcome);
    glyfo_lib::updater::check(*f.app, c.manual);
    // A manual check publishes its mark and then its outcome; an automatic one its outcome.
    const std::size_t expected_models = c.manual ? 2 : 1;
    ASSERT_TRUE(f.wait_models(expected_models));
    if (c.manual) {
      const auto marked = f.app->events("model").front()["update"];
      EXPECT_EQ(marked["state"], "checking");
      EXPECT_EQ(marked["problem"], nullptr);
    }
    const auto view = f.updates->view();
    EXPECT_EQ(view.step, c.to);
    EXPECT_EQ(view.version, c.version);
    EXPECT_EQ(view.notes, c.notes);
    EXPECT_EQ(view.problem, c.problem);
    EXPECT_EQ(f.app->events("model").back()["update"]["state"], glyfo_lib::word(c.to));
    const auto warnings = f.logs.warnings();
    ASSERT_EQ(warnings.size(), c.warnings);
    if (c.warnings == 1) {
      EXPECT_EQ(warnings.front(), "The check for an update failed: timed out");
    }
    // The factory received 20 s as the timeout for making the check.
    EXPECT_EQ(f.script->timeouts.front(), std::chrono::seconds(20));
    // True only when the check succeeded and also found an update.
    if (c.outcome && *c.outcome) {
      const auto timeout = f.updates->with([](Updates::Inner& inner) { return inner.pending->download_timeout; });
      EXPECT_EQ(timeout, std::chrono::seconds(600)) << "a found update downloads within 600 s";
    }
  }
}

// Checking and installing each block both kinds of check and the command. No updater is asked and
// no event is published.
TEST(UpdateChecks, NoCheckWhileCheckingOrInstalling) {
  for (const auto step : {Step::checking, Step::installing}) {
    for (const bool manual : {true, false}) {
      Fixture f;
      f.set(step);
      glyfo_lib::updater::check(*f.app, manual);
      glyfo_lib::updater::check_for_update_command(*f.app);
      // An empty blocking task and a short sleep give any check these calls might have queued time
      // to start before the counts are read.
      f.app->runtime().spawn_blocking([] {}).wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(f.script->asked, 0);
      EXPECT_EQ(f.models(), 0U);
      EXPECT_EQ(f.updates->view().step, step);
    }
  }
}

// Taking all 16 permits (1 + 15) leaves the manual check counted but stuck inside the updater, so
// the "checking" mark can be observed.
TEST(UpdateChecks, ManualCheckKeepsVersionWhileCheckingAndTwoManualChecksDoNotOverlap) {
  Fixture f;
  f.set(Step::available, "0.1.5", std::nullopt, true);
  f.script->gate.acquire();  // hold the check inside the updater
  for (int i = 0; i < 15; ++i) f.script->gate.acquire();
  glyfo_lib::updater::check(*f.app, true);
  ASSERT_TRUE(f.wait_models(1));
  auto view = f.updates->view();
  EXPECT_EQ(view.step, Step::checking);
  EXPECT_EQ(view.version, "0.1.5");
  // The step is "checking", so this manual check publishes nothing and does not reach the updater.
  glyfo_lib::updater::check(*f.app, true);  // finds "checking": does nothing
  EXPECT_EQ(f.models(), 1U);
  // Releasing all 16 lets the held check go on. It finds the queue empty, so a manual check moves
  // from available to current and drops the version.
  f.script->gate.release(16);
  ASSERT_TRUE(f.wait_models(2));
  EXPECT_EQ(f.updates->view().step, Step::current);
  EXPECT_EQ(f.updates->view().version, std::nullopt);
  EXPECT_EQ(f.script->asked, 1);
}

TEST(UpdateInstall, StartsOnlyFromAvailableAndFailsVisibly) {
  Fixture f;
  // Nothing offered: nothing happens.
  for (const auto step : {Step::idle, Step::current, Step::failed, Step::checking}) {
    f.set(step);
    glyfo_lib::updater::install_update_command(*f.app);
  }
  // The fixture is fresh, so no pending update has been set yet.
  f.set(Step::available);  // available without a pending update: nothing either
  glyfo_lib::updater::install_update_command(*f.app);
  EXPECT_EQ(f.models(), 0U);

  f.set(Step::available, "0.2.0", std::nullopt, true);
  // The first call starts an install that fails; the second finds "installing" and does nothing.
  f.script->install = std::unexpected("disk full");
  glyfo_lib::updater::install_update_command(*f.app);
  glyfo_lib::updater::install_update_command(*f.app);  // already installing: nothing
  // Two events: the "installing" mark, then the failure.
  ASSERT_TRUE(f.wait_models(2));
  EXPECT_EQ(f.app->events("model").front()["update"]["state"], "installing");
  const auto view = f.updates->view();
  EXPECT_EQ(view.step, Step::failed);
  EXPECT_EQ(view.problem, "The update could not be installed. The installed version keeps running.");
  EXPECT_EQ(view.version, "0.2.0");
  EXPECT_EQ(f.script->installed.size(), 1U);
  EXPECT_EQ(f.logs.warnings(), std::vector<std::string>{"The update could not be installed: disk full"});
  EXPECT_EQ(f.app->restarts, 0);
  // The pending update is kept after the failure. The next call still does nothing, because the
  // step is now failed, not available.
  EXPECT_TRUE(f.updates->with([](Updates::Inner& inner) { return inner.pending.has_value(); }));

  // After the failure nothing installs until a check offers the update again.
  glyfo_lib::updater::install_update_command(*f.app);
  EXPECT_EQ(f.models(), 2U);

  // A successful automatic check makes the update available again, and the install now succeeds;
  // the FakeApp counts the restart.
  f.script->checks.push_back(found("0.2.0"));
  f.script->install = {};
  glyfo_lib::updater::check(*f.app, false);
  ASSERT_TRUE(f.wait_models(3));
  glyfo_lib::updater::install_update_command(*f.app);
  ASSERT_TRUE(f.app->wait_until([&] { return f.app->restarts == 1; }));
}

// The step is set to idle so the check can start. The gate holds the check once it is counted, and
// then the step is switched to installing. The check, on finishing with 0.3.0, leaves the
// install's step and version alone, yet still publishes one event.
TEST(UpdateInstall, ACheckEndingDuringAnInstallLeavesItAlone) {
  Fixture f;
  f.set(Step::installing, "0.2.0", std::nullopt, true);
  f.script->checks.push_back(found("0.3.0"));
  // An automatic check that began before the install applies its outcome now.
  f.updates->with([](Updates::Inner& inner) { inner.step = Step::idle; });
  for (int i = 0; i < 16; ++i) f.script->gate.acquire();
  glyfo_lib::updater::check(*f.app, false);
  while (f.script->asked == 0) std::this_thread::yield();
  f.updates->with([](Updates::Inner& inner) { inner.step = Step::installing; });
  f.script->gate.release(16);
  ASSERT_TRUE(f.wait_models(1));
  EXPECT_EQ(f.updates->view().step, Step::installing);
  EXPECT_EQ(f.updates->view().version, "0.2.0");
}

// With a 40 ms interval, three events mean at least the first check and two interval checks have
// run.
TEST(UpdateThread, ChecksAtOnceThenEveryIntervalUntilStopped) {
  Fixture f(std::chrono::milliseconds(40));
  f.updates->keep_thread(std::jthread(
      [app = f.app.get()](std::stop_token stop) { glyfo_lib::updater::start(*app, stop); }));
  ASSERT_TRUE(f.wait_models(3));
  f.updates->stop_thread();
  // A check the thread handed to the pool just before the stop may still run; count only once
  // every check begun so far has published and the count has stayed put for a while.
  int asked = -1;
  // Ends after four 50 ms rounds in a row where the count is unchanged and every counted check has
  // published, or after 100 rounds. For example, readings of 5, 5, 5, 5, 5 with at least five
  // events give quiet 1 to 4.
  for (int quiet = 0, rounds = 0; quiet < 4 && rounds < 100; ++rounds) {
    const int now = f.script->asked;
    quiet = (now == asked && f.models() >= static_cast<std::size_t>(now)) ? quiet + 1 : 0;
    asked = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GE(asked, 3);
  // Another 200 ms with no new check shows that the thread really stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(f.script->asked, asked) << "no check after the stop";
  EXPECT_EQ(f.updates->view().step, Step::idle) << "automatic checks that find nothing stay idle";
}

// The interval is six hours, so an event this soon can come only from a check run right at start.
TEST(UpdateThread, FirstCheckDoesNotWaitForTheInterval) {
  Fixture f;  // six hours
  f.updates->keep_thread(std::jthread(
      [app = f.app.get()](std::stop_token stop) { glyfo_lib::updater::start(*app, stop); }));
  ASSERT_TRUE(f.wait_models(1));
  EXPECT_EQ(f.script->asked, 1);
}

}  // namespace
