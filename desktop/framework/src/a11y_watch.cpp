// Watching the accessibility bus for listeners that came after the pages (see a11y_watch.hpp).
#include "a11y_watch.hpp"

#include <utility>

#include <fmt/format.h>
#include <glyfo_core/log.hpp>

#include "c_wall.hpp"

namespace glyfo_desktop::detail {

namespace {

// The registry's well-known bus name, object path and interface on the accessibility bus; both the
// signal subscription and the GetRegisteredEvents call address it through these three.
constexpr const char* registry_name = "org.a11y.atspi.Registry";
constexpr const char* registry_path = "/org/a11y/atspi/registry";
constexpr const char* registry_interface = "org.a11y.atspi.Registry";
// A reader registers a few dozen event kinds in one go: the pages restart once, after it.
constexpr guint settle_ms = 700;

// True only when the failure came from cancel_, which the destructor cancels; each callback checks
// this before it casts self, so a callback that finishes after destruction never touches the
// watch.
bool cancelled(const GErrorOut& error) {
  return error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

// Starts an asynchronous chain of steps: session bus address, then a connection to the
// accessibility bus, then the subscription and the query. Without a session bus the watch stays
// inert and never restarts the pages.
AccessibilityWatch::AccessibilityWatch(std::function<void()> restart_pages)
    : restart_pages_(std::move(restart_pages)), cancel_(adopt(g_cancellable_new())) {
  session_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!session_) return;
  // GTK has asked for the accessibility bus already, so this starts nothing new.
  g_dbus_connection_call(session_.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                         G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, cancel_.get(), on_address, this);
}

// The order matters: cancelling first makes pending calls finish as cancelled. Removing the timer
// keeps on_settled from running with a stale pointer. Unsubscribing stops on_listener_registered.
AccessibilityWatch::~AccessibilityWatch() {
  g_cancellable_cancel(cancel_.get());
  if (settle_source_ != 0) g_source_remove(settle_source_);
  if (a11y_bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(a11y_bus_.get(), subscription_);
}

// The reply carries the accessibility bus address as "(s)". An empty or missing address ends the
// chain quietly, and the watch then does nothing.
void AccessibilityWatch::on_address(GObject* source, GAsyncResult* result, gpointer self) {
  guarded([&] {
    GErrorOut error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (cancelled(error)) return;
    if (!reply) {
      glyfo_core::log::info(fmt::format("No accessibility bus: {}", error.message()));
      return;
    }
    const gchar* address = nullptr;
    // "&s" borrows the string from reply, so address is valid only while reply lives, which is
    // until this lambda returns.
    g_variant_get(reply.get(), "(&s)", &address);
    if (!address || !*address) return;
    auto& watch = *static_cast<AccessibilityWatch*>(self);
    // MESSAGE_BUS_CONNECTION makes GDBus register with the bus and get a unique name, which
    // learn() compares against to skip this process's own registrations.
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, watch.cancel_.get(), on_connected, self);
  });
}

void AccessibilityWatch::on_connected(GObject*, GAsyncResult* result, gpointer self) {
  guarded([&] {
    GErrorOut error;
    auto bus = adopt(g_dbus_connection_new_for_address_finish(result, error.out()));
    if (cancelled(error)) return;
    if (!bus) {
      glyfo_core::log::info(fmt::format("The accessibility bus did not answer: {}", error.message()));
      return;
    }
    auto& watch = *static_cast<AccessibilityWatch*>(self);
    // Stored before subscribing, because learn() reads a11y_bus_ for the own-name check as soon as
    // signals arrive.
    watch.a11y_bus_ = std::move(bus);
    // Subscribed before the question, so that no registration falls between the two.
    watch.subscription_ = g_dbus_connection_signal_subscribe(
        watch.a11y_bus_.get(), registry_name, registry_interface, "EventListenerRegistered", registry_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_listener_registered, self, nullptr);
    // GetRegisteredEvents answers with (listener, event) pairs; on_registered_events reads them.
    g_dbus_connection_call(watch.a11y_bus_.get(), registry_name, registry_path, registry_interface,
                           "GetRegisteredEvents", nullptr, G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NONE, 5000,
                           watch.cancel_.get(), on_registered_events, self);
  });
}

// Every listed pair is learned with at_start set, which fills events_ but schedules no restart.
// known_ is set even when the call failed, so later signals count as new.
void AccessibilityWatch::on_registered_events(GObject* source, GAsyncResult* result, gpointer self) {
  guarded([&] {
    GErrorOut error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (cancelled(error)) return;
    auto& watch = *static_cast<AccessibilityWatch*>(self);
    if (reply) {
      GVariantIter* iter = nullptr;
      g_variant_get(reply.get(), "(a(ss))", &iter);
      const gchar* listener = nullptr;
      const gchar* event = nullptr;
      while (g_variant_iter_loop(iter, "(&s&s)", &listener, &event)) watch.learn(listener, event, true);
      g_variant_iter_free(iter);
    }
    watch.known_ = true;
  });
}

// Parameters that are not (ssas) are ignored; the third element, the list of properties, is
// skipped by passing nullptr for "@as".
void AccessibilityWatch::on_listener_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                const gchar*, GVariant* parameters, gpointer self) {
  guarded([&] {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssas)"))) return;
    const gchar* listener = nullptr;
    const gchar* event = nullptr;
    g_variant_get(parameters, "(&s&s@as)", &listener, &event, nullptr);
    auto& watch = *static_cast<AccessibilityWatch*>(self);
    // A registration seen before the registry's answer arrives is only recorded, like the answer's
    // own entries; the answer then finds it already present.
    watch.learn(listener, event, !watch.known_);
  });
}

// Restarts only for an event kind not seen before, heard after the start list, and from another
// connection than this one; a null listener never equals the unique name.
void AccessibilityWatch::learn(const char* listener, const char* event, bool at_start) {
  if (!event) return;
  // second is false for a duplicate, so repeated registrations of one kind never schedule
  // anything.
  bool added = events_.emplace(event).second;
  // Kinds already heard of are sent by the web processes anyway; the first answer only
  // tells what the pages will learn by themselves when they connect.
  if (!added || at_start) return;
  if (a11y_bus_ && g_strcmp0(listener, g_dbus_connection_get_unique_name(a11y_bus_.get())) == 0) return;
  // Debounce: each new kind restarts the 700 ms timer. For example, kinds arriving at 0, 100 and
  // 200 ms give one restart, at 900 ms.
  if (settle_source_ != 0) g_source_remove(settle_source_);
  settle_source_ = g_timeout_add(settle_ms, on_settled, this);
}

// settle_source_ is zeroed before returning G_SOURCE_REMOVE, since GLib destroys the source then;
// the destructor must not remove that id again.
gboolean AccessibilityWatch::on_settled(gpointer self) {
  return guarded(
      [&] {
        auto& watch = *static_cast<AccessibilityWatch*>(self);
        watch.settle_source_ = 0;
        glyfo_core::log::info("An accessibility client listens to new events; the pages start afresh to tell it.");
        if (watch.restart_pages_) watch.restart_pages_();
        return G_SOURCE_REMOVE;
      },
      G_SOURCE_REMOVE);
}

}  // namespace glyfo_desktop::detail
