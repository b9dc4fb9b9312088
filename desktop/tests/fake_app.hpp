// An in-memory desktop layer for the shell's tests: windows, monitors, clipboard, opener,
// shortcut service and emitted events are plain records; the run time is the real one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <algorithm>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glyfo_core/bounded_json.hpp>
#include <glyfo_desktop/app.hpp>
#include <glyfo_desktop/ipc.hpp>

namespace glyfo_test {

using glyfo_desktop::Result;

// Builds the error side of a Result of any type; the default text serves fakes whose failure
// reason the tests do not check.
template <class T>
Result<T> fail(std::string text = "refused") {
  return std::unexpected(std::move(text));
}

// The text the layer sends for a value: nlohmann::json sorts object keys, so a record handed
// over as a value reaches the page in another order than its own writer's.
inline std::string page_text(const nlohmann::json& value) {
  return glyfo_core::json::compact(value);
}

// Tests read and flip the public fields directly; every state-changing call goes through record,
// so calls lists each attempt in order, including attempts that failed.
class FakeWindow final : public glyfo_desktop::Window {
 public:
  explicit FakeWindow(glyfo_desktop::WindowConfig made_with) : config(std::move(made_with)) {
    // Starts from the config's own visible flag, so a window made hidden reports false until show
    // is called.
    visible = config.visible;
  }

  const std::string& label() const override { return config.label; }
  Result<void> show() override { return record("show", [&] { visible = true; }); }
  // Hiding also drops focus, so is_focused reports false after hide even if set_focus came
  // earlier.
  Result<void> hide() override { return record("hide", [&] { visible = false; focused = false; }); }
  Result<void> set_focus() override { return record("focus", [&] { focused = true; }); }
  Result<bool> is_visible() override {
    // The query failures have their own flags: fail_operations makes show, hide and the rest fail
    // but leaves is_visible and is_focused answering.
    if (fail_visible_query) return fail<bool>();
    return visible;
  }
  Result<bool> is_focused() override {
    if (fail_focus_query) return fail<bool>();
    return focused;
  }
  Result<void> close() override { return record("close", [&] { closed = true; }); }
  // Close and destroy both only mark the window closed; FakeApp::get_window then answers nullptr
  // for the label, while window and window_ptr still reach the object.
  Result<void> destroy() override { return record("destroy", [&] { closed = true; }); }
  Result<glyfo_desktop::PhysicalSize> outer_size() override {
    // A test clears size to make both outer_size and inner_size fail; by default it answers 380 by
    // 480.
    if (!size) return fail<glyfo_desktop::PhysicalSize>();
    return *size;
  }
  // Inner and outer size are the same here, with no frame between them.
  Result<glyfo_desktop::PhysicalSize> inner_size() override { return outer_size(); }
  // Never fails and starts at a default-constructed position until set_position changes it.
  Result<glyfo_desktop::PhysicalPosition> outer_position() override { return position; }
  Result<void> set_position(glyfo_desktop::PhysicalPosition at) override {
    return record("move", [&] { position = at; });
  }
  Result<double> scale_factor() override { return 1.0; }
  // A window-level emit records nothing; only FakeApp::emit lands in emitted.
  Result<void> emit(std::string_view, const nlohmann::json&) override { return {}; }
  Result<void> start_dragging() override { return {}; }

  glyfo_desktop::WindowConfig config;
  bool visible = false;
  bool focused = false;
  bool closed = false;
  bool fail_operations = false;
  bool fail_visible_query = false;
  bool fail_focus_query = false;
  std::optional<glyfo_desktop::PhysicalSize> size = glyfo_desktop::PhysicalSize{380, 480};
  glyfo_desktop::PhysicalPosition position{};
  std::vector<std::string> calls;

 private:
  // The name is pushed before the failure check and apply runs only on success. Example: with
  // fail_operations set, show() appends "show" to calls, returns "refused" and leaves visible
  // unchanged.
  template <class F>
  Result<void> record(std::string name, F&& apply) {
    calls.push_back(std::move(name));
    if (fail_operations) return fail<void>();
    apply();
    return {};
  }
};

// Each method takes mutex, since the shell may reach the service from runtime threads while a test
// reads registered or calls.
class FakeShortcuts final : public glyfo_desktop::GlobalShortcut {
 public:
  Result<void> register_shortcut(std::string_view text) override {
    const std::lock_guard lock(mutex);
    auto parsed = parse(text);
    // The parser's error text is passed on unchanged.
    if (!parsed) return fail<void>(parsed.error());
    // refused is matched against the parsed canonical text, not the raw input, and a refused grab
    // leaves no "register" entry in calls.
    if (refused.contains(parsed->text())) return fail<void>("grab refused");
    // There is no duplicate check: registering twice stores two entries, and std::erase in
    // unregister_shortcut then removes both.
    registered.push_back(parsed->text());
    calls.push_back("register " + parsed->text());
    return {};
  }
  Result<void> unregister_shortcut(const glyfo_desktop::Shortcut& shortcut) override {
    const std::lock_guard lock(mutex);
    calls.push_back("unregister " + shortcut.text());
    std::erase(registered, shortcut.text());
    return {};
  }
  bool is_registered(const glyfo_desktop::Shortcut& shortcut) override {
    const std::lock_guard lock(mutex);
    return std::ranges::find(registered, shortcut.text()) != registered.end();
  }
  void unregister_all() override {
    const std::lock_guard lock(mutex);
    // Unlike unregister_shortcut, this adds nothing to calls.
    registered.clear();
  }

  std::mutex mutex;
  std::vector<std::string> registered;
  std::vector<std::string> calls;
  std::set<std::string> refused;  // canonical texts the "X server" will not grab
};

class FakeClipboard final : public glyfo_desktop::Clipboard {
 public:
  // broken only affects writes; read_text always succeeds and returns an empty string if nothing
  // was written.
  Result<void> write_text(std::string_view text) override {
    if (broken) return fail<void>("no clipboard");
    contents = std::string(text);
    return {};
  }
  Result<std::string> read_text() override { return contents; }
  std::string contents;
  bool broken = false;
};

class FakeOpener final : public glyfo_desktop::Opener {
 public:
  Result<void> open_url(std::string_view url) override {
    // The url is recorded before the broken check, so tests see attempts that failed too;
    // reveal_item works the same way.
    urls.emplace_back(url);
    return broken ? fail<void>() : Result<void>{};
  }
  Result<void> reveal_item(const std::filesystem::path& path) override {
    revealed.push_back(path);
    return broken ? fail<void>() : Result<void>{};
  }
  std::vector<std::string> urls;
  std::vector<std::filesystem::path> revealed;
  bool broken = false;
};

struct Emitted {
  std::string event;
  nlohmann::json payload;
  std::string text;  // exactly what the pages receive
};

class FakeApp final : public glyfo_desktop::App {
 public:
  // Holds a real AsyncRuntime, so tasks run on other threads; that is why the fields are locked
  // and tests wait with wait_until.
  FakeApp() : runtime_(2, 4) {}
  // Shutting down in the body stops the runtime before any member is destroyed, so running tasks
  // never see the windows or state torn down.
  ~FakeApp() override { runtime_.shutdown(); }

  std::shared_ptr<glyfo_desktop::Window> get_window(std::string_view label) override {
    const std::lock_guard lock(mutex);
    const auto it = windows_.find(std::string(label));
    // Unknown and closed labels both give nullptr.
    if (it == windows_.end() || it->second->closed) return nullptr;
    return it->second;
  }
  Result<std::shared_ptr<glyfo_desktop::Window>> create_window(
      const glyfo_desktop::WindowConfig& config) override {
    const std::lock_guard lock(mutex);
    // The request is recorded before the refusal check, so a refused window still appears in
    // created.
    created.push_back(config);
    if (refuse_windows) return fail<std::shared_ptr<glyfo_desktop::Window>>("no display");
    auto window = std::make_shared<FakeWindow>(config);
    // A second window of the same label replaces the first in the map; shared pointers already
    // handed out stay valid.
    windows_[config.label] = window;
    return window;
  }
  // Test-side setup: not recorded in created and not subject to refuse_windows.
  std::shared_ptr<FakeWindow> add_window(glyfo_desktop::WindowConfig config) {
    const std::lock_guard lock(mutex);
    auto window = std::make_shared<FakeWindow>(std::move(config));
    windows_[window->config.label] = window;
    return window;
  }
  std::shared_ptr<FakeWindow> window_ptr(const std::string& label) {
    const std::lock_guard lock(mutex);
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }
  // The window of that label, open or closed; throws when there never was one.
  FakeWindow& window(const std::string& label) {
    const std::lock_guard lock(mutex);
    // The reference outlives the lock and stays valid only while the map still holds that window;
    // a later create_window of the same label drops it.
    return *windows_.at(label);
  }

  Result<void> emit(std::string_view event, const nlohmann::json& payload) override {
    // The text comes from page_text, so an object's keys reach texts() sorted.
    record_event(event, payload, page_text(payload));
    return {};
  }
  // Like the layer: text that is not JSON is refused and nothing is sent.
  Result<void> emit_json(std::string_view event, std::string json_text) override {
    // Parsing with exceptions off yields a discarded value on bad text instead of throwing.
    auto payload = nlohmann::json::parse(json_text, nullptr, false);
    if (payload.is_discarded()) return fail<void>("The event payload is not JSON.");
    // The caller's text is kept verbatim, so texts() shows the writer's own key order, unlike
    // emit.
    record_event(event, std::move(payload), std::move(json_text));
    return {};
  }

  Result<glyfo_desktop::PhysicalPosition> cursor_position() override {
    if (!cursor) return fail<glyfo_desktop::PhysicalPosition>();
    return *cursor;
  }
  Result<std::optional<glyfo_desktop::Monitor>> monitor_from_point(
      glyfo_desktop::PhysicalPosition point) override {
    if (fail_monitor_lookup) return fail<std::optional<glyfo_desktop::Monitor>>();
    for (const auto& monitor : monitors_) {
      const auto& b = monitor.bounds;
      // Bounds are half-open: a monitor at x 0 with width 1920 holds x 0 to 1919, and x 1920 goes
      // to the next monitor or none; on overlap the first in monitors_ wins.
      if (point.x >= b.position.x && point.x < b.position.x + b.size.width &&
          point.y >= b.position.y && point.y < b.position.y + b.size.height)
        return monitor;
    }
    // No monitor under the point is a success with an empty optional, distinct from
    // fail_monitor_lookup.
    return std::optional<glyfo_desktop::Monitor>{};
  }
  Result<std::optional<glyfo_desktop::Monitor>> primary_monitor() override {
    // The primary monitor is simply the first in monitors_; there is no failure path.
    if (monitors_.empty()) return std::optional<glyfo_desktop::Monitor>{};
    return monitors_.front();
  }

  Result<void> hide_application() override {
    ++hidden_application;
    return {};
  }
  // Records the code only; nothing stops running.
  void exit(int code) override {
    const std::lock_guard lock(mutex);
    exit_codes.push_back(code);
  }
  void restart() override {
    {
      const std::lock_guard lock(mutex);
      ++restarts;
    }
    // Notifying lets a wait_until predicate that checks restarts wake at once.
    emitted_changed.notify_all();
  }

  glyfo_desktop::GlobalShortcut& global_shortcut() override { return shortcuts; }
  glyfo_desktop::Clipboard& clipboard() override { return clipboard_; }
  glyfo_desktop::Opener& opener() override { return opener_; }
  glyfo_desktop::AsyncRuntime& runtime() override { return runtime_; }
  // Runs fn inline on the calling thread before returning, with no lock held.
  void run_on_main(std::function<void()> fn) override { fn(); }
  const glyfo_desktop::Context& context() const override { return context_; }

  // Keyed by the static type T, so managing the same T again replaces the earlier value; state_ is
  // not under mutex.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    state_[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(value));
  }

  // Events of one name, in order.
  std::vector<nlohmann::json> events(const std::string& name) {
    const std::lock_guard lock(mutex);
    std::vector<nlohmann::json> out;
    for (const auto& e : emitted)
      if (e.event == name) out.push_back(e.payload);
    return out;
  }
  // The same as the pages receive them.
  std::vector<std::string> texts(const std::string& name) {
    const std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : emitted)
      if (e.event == name) out.push_back(e.text);
    return out;
  }
  // Waits until pred holds (checked under the lock), at most a few seconds.
  bool wait_until(const std::function<bool()>& pred,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    return emitted_changed.wait_for(lock, limit, pred);
  }

  std::mutex mutex;
  std::condition_variable emitted_changed;
  std::vector<Emitted> emitted;
  std::vector<glyfo_desktop::WindowConfig> created;
  std::vector<int> exit_codes;
  int restarts = 0;
  int hidden_application = 0;
  bool refuse_windows = false;
  bool fail_monitor_lookup = false;
  std::optional<glyfo_desktop::PhysicalPosition> cursor;
  std::vector<glyfo_desktop::Monitor> monitors_;
  FakeShortcuts shortcuts;
  FakeClipboard clipboard_;
  FakeOpener opener_;
  glyfo_desktop::Context context_;

 protected:
  // A type never passed to manage gives nullptr.
  std::shared_ptr<void> managed_state(std::type_index type) override {
    const auto it = state_.find(type);
    return it == state_.end() ? nullptr : it->second;
  }

 private:
  // Notifying after the lock is released lets a woken waiter take the mutex at once.
  void record_event(std::string_view event, nlohmann::json payload, std::string text) {
    {
      const std::lock_guard lock(mutex);
      emitted.push_back({std::string(event), std::move(payload), std::move(text)});
    }
    emitted_changed.notify_all();
  }

  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  glyfo_desktop::AsyncRuntime runtime_;
};

// Records the one answer of a command call, as a value and as the text the page receives.
class ReplyRecord final : public glyfo_desktop::ReplySink {
 public:
  void deliver(bool resolved, nlohmann::json answer) noexcept override {
    // The page text of a value answer is page_text, so its keys arrive sorted.
    auto written = page_text(answer);
    record(resolved, std::move(answer), std::move(written));
  }
  void deliver_text(bool resolved, std::string json_text) noexcept override {
    auto answer = nlohmann::json::parse(json_text, nullptr, false);
    // Text that is not JSON becomes a rejection with a fixed message, so ok is false and text is
    // that message as JSON.
    if (answer.is_discarded()) return deliver(false, "The command's answer was not JSON.");
    record(resolved, std::move(answer), std::move(json_text));
  }
  // Returns true once any answer has arrived; a later delivery overwrites value, ok and text.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    return done.wait_for(lock, limit, [&] { return answered; });
  }
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
  bool ok = false;
  nlohmann::json value;
  std::string text;

 private:
  void record(bool resolved, nlohmann::json answer, std::string written) noexcept {
    {
      const std::lock_guard lock(mutex);
      answered = true;
      ok = resolved;
      value = std::move(answer);
      text = std::move(written);
    }
    done.notify_all();
  }
};

}  // namespace glyfo_test
