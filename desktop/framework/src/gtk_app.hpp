// The GTK implementation of the application handle (the windows are in gtk_window.hpp). A
// main-thread object: every public entry forwards to the main loop first. Made by the
// builder (builder.cpp), run by application.cpp.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "a11y_watch.hpp"
#include "appearance.hpp"
#include "compat.hpp"
#include "glyfo_desktop/app.hpp"
#include "glyfo_desktop/builder.hpp"
#include "glyfo_desktop/ipc.hpp"
#include "gobject_ptr.hpp"
#include "gtk_window.hpp"
#include "platform.hpp"
#include "timeout.hpp"

namespace glyfo_desktop::detail {

class AppImpl final : public App {
 public:
  explicit AppImpl(Context context);
  ~AppImpl() override;

  std::shared_ptr<Window> get_window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Result<void> emit(std::string_view event, const nlohmann::json& payload) override;
  Result<void> emit_json(std::string_view event, std::string json_text) override;
  Result<PhysicalPosition> cursor_position() override;
  Result<std::optional<Monitor>> monitor_from_point(PhysicalPosition point) override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<void> hide_application() override;
  void exit(int code) override;
  void restart() override;
  GlobalShortcut& global_shortcut() override { return *shortcuts_; }
  Clipboard& clipboard() override { return *clipboard_; }
  Opener& opener() override { return *opener_; }
  AsyncRuntime& runtime() override { return runtime_; }
  void run_on_main(std::function<void()> fn) override;
  const Context& context() const override { return context_; }
  // The windows as the layer made them, in creation order.
  std::vector<std::shared_ptr<WindowImpl>> window_impls();

  // Set up by the builder.
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  SetupHandler setup_handler;
  WindowEventHandler window_event_handler;
  CommandHandler command_handler;
  SecondInstanceHandler second_instance_handler;
  RunEventHandler run_handler;
  GObjectPtr<GtkApplication> gtk_app;
  GObjectPtr<WebKitWebContext> web_context;
  std::unique_ptr<GlobalShortcut> shortcuts_;
  std::unique_ptr<Clipboard> clipboard_;
  std::unique_ptr<Opener> opener_;
  std::unique_ptr<AppearanceWatch> appearance;
  std::unique_ptr<AccessibilityWatch> accessibility;
  std::unique_ptr<Platform> platform;
  // The token a second launch or a desktop portal's shortcut press brought, for the next
  // focus request. Main thread.
  std::optional<std::string> activation_token;

  // Main thread.
  void window_event(WindowImpl& window, WindowEvent& event);
  void window_gone(const std::string& label);
  void create_configured_windows();
  void start();  // runs setup, sends Ready
  void request_exit(std::optional<int> code, bool restart_after);
  std::optional<int> final_code;
  bool restart_requested = false;
  std::string executable;  // the program file, found at start before an update can replace it
  // The origin pages are served from, "glyfo://localhost" or the dev server's.
  std::string page_origin() const;
  std::string page_url(std::string_view path) const;
  void send_run_event(RunEvent& event);
  // While a shortcut key of ours is held, the X server sends the keyboard focus to our own
  // grab and back; windows report their focus once the key is up.
  void shortcut_grab(bool active);
  bool shortcut_grab_active() const noexcept { return shortcut_grab_; }

 protected:
  std::shared_ptr<void> managed_state(std::type_index type) override;

 private:
  std::shared_ptr<WindowImpl> find(std::string_view label);
  Result<std::vector<Monitor>> monitors();
  // Closes every window and lets the loop end.
  void end_loop();
  Context context_;
  AsyncRuntime runtime_;
  std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WindowImpl>> windows_;  // creation order
  bool exiting_ = false;
  bool shortcut_grab_ = false;
  Timeout grab_end_;  // focus reports resume by themselves should the key's release never come
};

// Services.
// The global-shortcut backend for the display GTK opened (shortcut_backends.cpp).
std::unique_ptr<GlobalShortcut> make_global_shortcuts(AppImpl& app, ShortcutHandler pressed,
                                                      ShortcutBindingHandler bound);
std::unique_ptr<GlobalShortcut> make_x11_shortcuts(AppImpl& app, ShortcutHandler handler);
std::unique_ptr<GlobalShortcut> make_portal_shortcuts(AppImpl& app, ShortcutHandler pressed,
                                                      ShortcutBindingHandler bound);
std::unique_ptr<GlobalShortcut> make_missing_shortcuts();
std::unique_ptr<Clipboard> make_gtk_clipboard();
std::unique_ptr<Opener> make_gio_opener();
std::unique_ptr<Opener> make_missing_opener();

// Serves the pages' files from Context::assets as glyfo://localhost/... (asset_scheme.cpp).
void register_asset_scheme(AppImpl& app, WebKitWebContext* context);

// The application handle run() works with, from what the builder made (application.cpp).
std::unique_ptr<Application> make_application(std::unique_ptr<AppImpl> app);

}  // namespace glyfo_desktop::detail
