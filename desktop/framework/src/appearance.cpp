// The desktop's colour-scheme preference, read from the settings portal and handed to GTK.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include "appearance.hpp"
#include "c_wall.hpp"
#include "gobject_ptr.hpp"
#include "portal_names.hpp"

namespace glyfo_desktop::detail {

namespace {

// The settings portal interface, plus the namespace and key of the colour-scheme setting;
// on_changed filters on the latter two.
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* scheme_key = "color-scheme";

// 0: no preference, 1: prefer dark, 2: prefer light. The page's colour-scheme media query
// follows GTK's dark preference.
void apply(GVariant* value) {
  // Read answers the value wrapped once more than ReadOne and the change signal do.
  GVariantPtr inner(g_variant_ref(value));
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) inner.reset(g_variant_get_variant(inner.get()));
  // A value that is not a uint32 leaves GTK's setting as it was.
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return;
  // Only 1 sets dark. Both 0 and 2 set prefer-dark to FALSE, so switching from dark to "no
  // preference" turns the pages light.
  gboolean dark = g_variant_get_uint32(inner.get()) == 1 ? TRUE : FALSE;
  if (auto* settings = gtk_settings_get_default()) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

// Reply is (v); child 0 is that variant, and apply() unwraps any further nesting.
void on_read(GObject* source, GAsyncResult* result, gpointer) {
  guarded([&] {
    GErrorOut error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (!reply) return;  // no portal: GTK's own theme decides
    GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    apply(value.get());
  });
}

// The parameters are (namespace, key, value). The bus already filters on namespace through arg0,
// but the key is checked here too.
void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer) {
  guarded([&] {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* raw = nullptr;
    // "v" hands out a new reference, which value adopts, so it is released even when the key does
    // not match.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &raw);
    GVariantPtr value(raw);
    if (g_strcmp0(space, appearance_namespace) == 0 && g_strcmp0(key, scheme_key) == 0) apply(value.get());
  });
}

}  // namespace

// Subscribes before reading, so a change made while Read is pending is still delivered. Without a
// session bus nothing is set and GTK keeps its theme.
AppearanceWatch::AppearanceWatch() {
  bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus_) return;
  subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), portal::service, settings_interface, "SettingChanged",
                                                     portal::path, appearance_namespace, G_DBUS_SIGNAL_FLAGS_NONE,
                                                     on_changed, nullptr, nullptr);
  // NO_AUTO_START makes the call fail rather than start a portal. With no cancellable and no user
  // data, on_read touches no watch state even after destruction.
  g_dbus_connection_call(bus_.get(), portal::service, portal::path, settings_interface, "Read",
                         g_variant_new("(ss)", appearance_namespace, scheme_key), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, on_read, nullptr);
}

AppearanceWatch::~AppearanceWatch() {
  if (bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

}  // namespace glyfo_desktop::detail
