// The application handle: what callbacks, commands and services get to work with. The GTK
// implementation lives in the layer; tests of the program may implement an in-memory double.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "glyfo_desktop/context.hpp"
#include "glyfo_desktop/runtime.hpp"
#include "glyfo_desktop/services.hpp"
#include "glyfo_desktop/shortcut.hpp"
#include "glyfo_desktop/types.hpp"
#include "glyfo_desktop/window.hpp"

namespace glyfo_desktop {

enum class RunEventKind {
  Ready,          // the configured windows exist; sent right after the setup callback
  Reopen,         // the program was activated again while running (not a second launch)
  ExitRequested,  // someone asked to end the program; may be refused
  Exit,           // the loop is ending; nothing can stop it now
};

class RunEvent {
 public:
  explicit RunEvent(RunEventKind kind, std::optional<int> exit_code = std::nullopt) noexcept
      : kind_(kind), exit_code_(exit_code) {}
  RunEventKind kind() const noexcept { return kind_; }
  // ExitRequested: the code given to App::exit or App::restart, nothing for a request that
  // carries none (e.g. the last window went away, the session asked to quit).
  std::optional<int> exit_code() const noexcept { return exit_code_; }
  // ExitRequested only: the program keeps running.
  void prevent_exit() noexcept { exit_prevented_ = true; }
  bool exit_prevented() const noexcept { return exit_prevented_; }

 private:
  RunEventKind kind_;
  std::optional<int> exit_code_;
  bool exit_prevented_ = false;
};

class App {
 public:
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  virtual ~App() = default;

  // Windows. Look-ups find none for an unknown label or a window that has closed.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  // A window from a configuration (url: a page of the asset origin, e.g. "settings.html#ai").
  // Fails when a window of that label exists. Any thread.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;
  // Sends an event to every window's page, in the order emitted. Any thread.
  virtual Result<void> emit(std::string_view event, const nlohmann::json& payload) = 0;
  // The same with the payload as ready JSON text, which reaches the pages as written (key
  // order kept). Fails, sending nothing, when the text is not JSON. This default reads the
  // text and sends the value.
  virtual Result<void> emit_json(std::string_view event, std::string json_text);

  // The screen, in physical pixels.
  virtual Result<PhysicalPosition> cursor_position() = 0;
  // Nothing when no monitor contains the point.
  virtual Result<std::optional<Monitor>> monitor_from_point(PhysicalPosition point) = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;

  // Hides every window, so the application used before comes back to the front.
  virtual Result<void> hide_application() = 0;

  // Asks to end the program with this exit code (an ExitRequested event that carries it).
  virtual void exit(int code) = 0;
  // Ends the program and starts its own executable again with the same arguments.
  virtual void restart() = 0;

  // Services. Those not registered with the builder answer every call with an error.
  virtual GlobalShortcut& global_shortcut() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual Opener& opener() = 0;
  virtual AsyncRuntime& runtime() = 0;

  // Runs fn on the main loop (at once when called there). Never blocks.
  virtual void run_on_main(std::function<void()> fn) = 0;

  virtual const Context& context() const = 0;

  // Managed state registered with the builder, by type; nothing when none of that type.
  template <class T>
  std::shared_ptr<T> state() {
    return std::static_pointer_cast<T>(managed_state(std::type_index(typeid(T))));
  }

 protected:
  virtual std::shared_ptr<void> managed_state(std::type_index type) = 0;
};

using SetupHandler = std::function<Result<void>(App&)>;
using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;
using RunEventHandler = std::function<void(App&, RunEvent&)>;
// The second launch's arguments (its own program path first) and working directory.
using SecondInstanceHandler =
    std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

}  // namespace glyfo_desktop
