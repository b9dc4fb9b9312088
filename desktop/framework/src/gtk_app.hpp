// The GTK implementation of the application handle and its windows. Main-thread objects:
// every public entry forwards to the main loop first.
#pragma once

#include <cstdint>
#include <map>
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
#include "platform.hpp"

namespace glyfo_desktop::detail {

class AppImpl;

class WindowImpl final : public Window, public std::enable_shared_from_this<WindowImpl> {
 public:
  WindowImpl(AppImpl& app, WindowConfig config);
  ~WindowImpl() override;

  // Builds the GTK window and its web view and starts loading the page. Main thread.
  Result<void> create();

  const std::string& label() const override { return config_.label; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<void> close() override;
  Result<void> destroy() override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalPosition> outer_position() override;
  Result<void> set_position(PhysicalPosition position) override;
  Result<double> scale_factor() override;
  Result<void> emit(std::string_view event, const nlohmann::json& payload) override;
  Result<void> emit_json(std::string_view event, std::string json_text) override;
  Result<void> start_dragging() override;

  // Main thread only, below.
  bool alive() const noexcept { return window_ != nullptr; }
  std::uint64_t page_generation() const noexcept { return generation_; }
  // Answers call `id` of the page generation it came from; dropped for a page that is gone.
  void answer(std::uint64_t generation, double id, bool ok, const std::string& json_text);
  // Delivers an event (its payload as JSON text) to this page's listeners of that name.
  void deliver_event(std::string_view event, const std::string& payload_text);
  void set_skip_taskbar(bool skip);
  // Reports Focused or Unfocused when the window's focus differs from what was last reported.
  void settle_focus();
  GtkWindow* gtk_window() const noexcept { return window_; }
  // The document's address, for tests and diagnostics.
  std::string current_uri() const;
  // Loads the page again in a new web process (which reads the accessibility listeners anew).
  void restart_page();

 private:
  struct Listener {
    std::int64_t id;
    std::int64_t handler;
  };

  Result<void> alive_or_error() const;
  void build_web_view();
  void call_page(const char* body, GVariant* arguments);
  void on_message(JSCValue* value);
  void on_page_committed();
  void on_destroyed();
  void check_focus_later();
  void handle_page_command(const std::string& command, const nlohmann::json& args, const Responder& responder);
  bool origin_is_ours(std::string_view uri) const;

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_focus_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEvent*, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

  AppImpl& app_;
  WindowConfig config_;
  GtkWindow* window_ = nullptr;  // owned by GTK's list of toplevels; cleared on destroy
  WebKitWebView* web_view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_;
  std::shared_ptr<WindowImpl> self_hold_;  // keeps this alive while the GTK window exists
  std::string token_;
  std::uint64_t generation_ = 0;
  std::int64_t next_listener_ = 1;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners_;
  PhysicalPosition last_position_;
  PhysicalSize last_size_;
  struct Press {
    guint button = 0;
    gint root_x = 0;
    gint root_y = 0;
    guint32 time = 0;
  };
  std::optional<Press> last_press_;
  // Shows the window now, placing it first where it is a panel.
  void map_now();
  int page_crashes_ = 0;
  bool reported_focus_ = false;
  bool focus_on_map_ = false;
  bool panel_ = false;      // a layer surface (WindowConfig::panel where the compositor allows)
  guint settle_timer_ = 0;  // a focus change waiting to be reported
  bool loaded_ = false;            // the first document has finished loading
  bool show_when_loaded_ = false;  // shown before that: mapped once it has
  guint focus_check_ = 0;   // a pending second look at a focus taken by a key grab
};

struct BuilderParts;

class AppImpl final : public App {
 public:
  explicit AppImpl(Context context);
  ~AppImpl() override;

  std::shared_ptr<Window> get_window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Result<void> emit(std::string_view event, const nlohmann::json& payload) override;
  Result<void> emit_json(std::string_view event, std::string json_text) override;
  Result<PhysicalPosition> cursor_position() override;
  Result<std::optional<Monitor>> monitor_from_point(PhysicalPosition point) override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<std::vector<Monitor>> monitors() override;
  Result<void> hide_application() override;
  void set_accessory_policy() override;
  void exit(int code) override;
  void restart() override;
  GlobalShortcut& global_shortcut() override { return *shortcuts_; }
  Clipboard& clipboard() override { return *clipboard_; }
  Opener& opener() override { return *opener_; }
  AsyncRuntime& runtime() override { return runtime_; }
  void run_on_main(std::function<void()> fn) override;
  const Context& context() const override { return context_; }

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
  // The token a second launch brought, for the next focus request. Main thread.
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
  bool accessory = false;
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
  Context context_;
  AsyncRuntime runtime_;
  std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WindowImpl>> windows_;  // creation order
  bool exiting_ = false;
  bool shortcut_grab_ = false;
  guint grab_timeout_ = 0;
};

// Services.
// The global-shortcut backend for the display GTK opened (shortcut_backends.cpp).
std::unique_ptr<GlobalShortcut> make_global_shortcuts(AppImpl& app, ShortcutHandler pressed,
                                                      ShortcutBindingHandler bound);
std::unique_ptr<GlobalShortcut> make_x11_shortcuts(AppImpl& app, ShortcutHandler handler);
std::unique_ptr<GlobalShortcut> make_portal_shortcuts(AppImpl& app, ShortcutHandler pressed,
                                                      ShortcutBindingHandler bound);
// Refuses every registration with this reason: the desktop offers no way to register one.
std::unique_ptr<GlobalShortcut> make_refusing_shortcuts(std::string reason);
std::unique_ptr<GlobalShortcut> make_missing_shortcuts();
std::unique_ptr<Clipboard> make_gtk_clipboard();
std::unique_ptr<Opener> make_gio_opener();
std::unique_ptr<Opener> make_missing_opener();

// The asset scheme.
void register_asset_scheme(AppImpl& app, WebKitWebContext* context);

}  // namespace glyfo_desktop::detail
