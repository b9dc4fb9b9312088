// Screen readers that start after the pages: WebKit's sandboxed web process learns which
// accessibility events anyone listens to only once, when it first reaches the accessibility
// bus. Later registrations are announced by the registry as broadcasts that WebKit's own
// D-Bus proxy in front of the sandbox does not let through, so the page would stay silent
// for a reader started later. The watch sees those registrations from outside the sandbox
// and asks for fresh web processes, which read the listeners anew.
#pragma once

#include <functional>
#include <set>
#include <string>

#include <gio/gio.h>

#include "gobject_ptr.hpp"

namespace glyfo_desktop::detail {

class AccessibilityWatch {
 public:
  // restart_pages runs on the main thread, once a burst of new event kinds has settled.
  explicit AccessibilityWatch(std::function<void()> restart_pages);
  AccessibilityWatch(const AccessibilityWatch&) = delete;
  AccessibilityWatch& operator=(const AccessibilityWatch&) = delete;
  ~AccessibilityWatch();

 private:
  static void on_address(GObject* source, GAsyncResult* result, gpointer self);
  static void on_connected(GObject* source, GAsyncResult* result, gpointer self);
  static void on_registered_events(GObject* source, GAsyncResult* result, gpointer self);
  static void on_listener_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                     GVariant* parameters, gpointer self);
  static gboolean on_settled(gpointer self);
  void learn(const char* listener, const char* event, bool at_start);

  std::function<void()> restart_pages_;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusConnection> session_;
  GObjectPtr<GDBusConnection> a11y_bus_;
  guint subscription_ = 0;
  guint settle_source_ = 0;
  bool known_ = false;  // the listeners of the moment are read
  std::set<std::string> events_;
};

}  // namespace glyfo_desktop::detail
