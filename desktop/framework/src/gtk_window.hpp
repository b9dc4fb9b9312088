// The GTK implementation of a window: a toplevel holding one web view, with the page bridge
// to its page. Made in gtk_window.cpp; shown, hidden and focused in window_showing.cpp;
// measured, placed and dragged in window_geometry.cpp. Every public operation forwards to
// the main loop first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <glyfo_core/expected.hpp>

#include "compat.hpp"
#include "glyfo_desktop/context.hpp"
#include "glyfo_desktop/window.hpp"
#include "main_thread.hpp"
#include "page_bridge.hpp"
#include "timeout.hpp"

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
  Result<void> announce(std::string_view text, std::int64_t page_keys) override;

  // Main thread only, below.
  bool alive() const noexcept { return window_ != nullptr; }
  // Delivers an event (its payload as JSON text) to this page's listeners of that name.
  void deliver_event(std::string_view event, const std::string& payload_text);
  void set_skip_taskbar(bool skip);
  // Reports Focused or Unfocused when the window's focus differs from what was last reported.
  void settle_focus();
  // Hides the window now; a focus it had is reported lost before this returns.
  void hide_now();
  GtkWindow* gtk_window() const noexcept { return window_; }
  // Loads the page again in a new web process (which reads the accessibility listeners anew).
  void restart_page();

 private:
  // Runs body(*this) on the main loop while the GTK window exists; the window's error text
  // once it is gone.
  template <class T, class F>
  Result<T> on_live_window(F body) {
    return call_on_main([self = shared_from_this(), body = std::move(body)]() -> Result<T> {
      auto alive = self->alive_or_error();
      GLYFO_RETURN_IF_ERROR(alive);
      return body(*self);
    });
  }
  Result<void> alive_or_error() const;

  // Making the window (gtk_window.cpp).
  void apply_config(int width, int height);
  void build_web_view();
  void add_page_to_window();
  // Gives the web view's accessible the states a screen reader expects (window_access.cpp).
  void expose_web_view();
  // Whether readers are told the window is active before the window manager makes it so.
  void set_activating(bool activating);
  void connect_window_signals();
  void on_destroyed();

  // Showing and focus (window_showing.cpp).
  // Shows the window now, placing it first where it is a panel.
  void map_now();
  // The page is in, or will not come: a show that waited for it happens now.
  void page_settled();
  void check_focus_later();
  // Hands the window the keyboard now (set_focus on the main loop).
  void focus_now();

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_focus_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEvent*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

  AppImpl& app_;
  WindowConfig config_;
  GtkWindow* window_ = nullptr;  // owned by GTK's list of toplevels; cleared on destroy
  WebKitWebView* web_view_ = nullptr;
  std::shared_ptr<PageBridge> bridge_;
  // The object whose notifications a screen reader speaks (see announce); made at the first.
  GObjectPtr<GtkWidget> announcer_;
  // Key presses given to the page since the window was last focused (or its page loaded).
  std::int64_t keys_given_ = 0;
  std::shared_ptr<WindowImpl> self_hold_;  // keeps this alive while the GTK window exists
  bool panel_ = false;  // a layer surface (WindowConfig::panel where the compositor allows)
  int page_crashes_ = 0;
  bool loaded_ = false;            // the first document has finished loading
  bool show_when_loaded_ = false;  // shown before that: mapped once it has

  // Focus.
  bool reported_focus_ = false;
  bool focus_on_map_ = false;
  bool focus_when_loaded_ = false;  // asked for the focus while waiting for its page
  Timeout settle_timer_;  // a focus change waiting to be reported
  Timeout focus_check_;   // a pending second look at a focus taken by a key grab

  // Geometry.
  PhysicalPosition last_position_;
  PhysicalSize last_size_;
  struct Press {
    guint button = 0;
    gint root_x = 0;
    gint root_y = 0;
    guint32 time = 0;
  };
  std::optional<Press> last_press_;
};

}  // namespace glyfo_desktop::detail
