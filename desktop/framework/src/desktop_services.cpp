// The clipboard (GTK's) and the opener (GIO's launchers), and the opener for a program that
// registered none.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <fmt/format.h>

#include <cstring>
#include <utility>

#include "c_wall.hpp"
#include "compat.hpp"
#include "gobject_ptr.hpp"
#include "gtk_app.hpp"
#include "main_thread.hpp"

namespace glyfo_desktop::detail {

namespace {

// Each method hands its GTK work as a lambda to call_on_main and returns whatever Result that
// lambda yields; the text is copied into a std::string first so the lambda owns its characters
// instead of viewing the caller's buffer.
class GtkClipboard final : public Clipboard {
 public:
  Result<void> write_text(std::string_view text) override {
    return call_on_main([text = std::string(text)]() -> Result<void> {
      auto* display = gdk_display_get_default();
      if (!display) return std::unexpected(std::string("There is no display."));
      auto* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
      if (!clipboard) return std::unexpected(std::string("There is no clipboard."));
      // GTK's text targets are collected in a list and turned into a table of count entries, the
      // form gtk_clipboard_set_with_data takes.
      GBoxedPtr<GtkTargetList, gtk_target_list_unref> targets(gtk_target_list_new(nullptr, 0));
      gtk_target_list_add_text_targets(targets.get(), 0);
      int count = 0;
      auto* table = gtk_target_table_new_from_list(targets.get(), &count);
      // From here on the clipboard owns this copy: the get callback serves it for each paste
      // request, and the clear callback frees it once another owner takes the clipboard.
      auto* owned = g_strndup(text.data(), text.size());
      gboolean taken = gtk_clipboard_set_with_data(
          clipboard, table, static_cast<guint>(count),
          [](::GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
            guarded([&] { gtk_selection_data_set_text(selection, static_cast<const gchar*>(data), -1); });
          },
          [](::GtkClipboard*, gpointer data) { g_free(data); }, owned);
      // The table is freed whether or not the clipboard took the text.
      gtk_target_table_free(table, count);
      // When setting fails, GTK ignores both callbacks, so the copy would never be freed by them
      // and is freed here instead.
      if (!taken) {
        g_free(owned);
        return std::unexpected(std::string("The clipboard did not take the text."));
      }
      // A clipboard manager keeps the text once this program hides or ends.
      gtk_clipboard_set_can_store(clipboard, nullptr, 0);
      gtk_clipboard_store(clipboard);
      return {};
    });
  }

  Result<std::string> read_text() override {
    return call_on_main([]() -> Result<std::string> {
      auto* display = gdk_display_get_default();
      if (!display) return std::unexpected(std::string("There is no display."));
      // gtk_clipboard_wait_for_text waits for the clipboard's owner to answer and yields null when
      // no text is offered; that null becomes the error below.
      GCharPtr text(gtk_clipboard_wait_for_text(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD)));
      if (!text) return std::unexpected(std::string("The clipboard holds no text."));
      return std::string(text.get());
    });
  }
};

class GioOpener final : public Opener {
 public:
  Result<void> open_url(std::string_view url) override {
    return call_on_main([url = std::string(url)]() -> Result<void> { return launch(url); });
  }

  // The path is made absolute because g_filename_to_uri takes only absolute paths. The session
  // bus's FileManager1 ShowItems is tried first, with the empty startup id and a 3000 ms timeout.
  Result<void> reveal_item(const std::filesystem::path& path) override {
    return call_on_main([path]() -> Result<void> {
      auto absolute = std::filesystem::absolute(path);
      GErrorOut uri_error;
      GCharPtr uri(g_filename_to_uri(absolute.c_str(), nullptr, uri_error.out()));
      if (!uri) return std::unexpected(uri_error.message());
      GErrorOut bus_error;
      auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, bus_error.out()));
      if (bus) {
        const gchar* items[] = {uri.get(), nullptr};
        GErrorOut call_error;
        GVariantPtr reply(g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
            call_error.out()));
        // Any failure on this path (no bus, no such service, a timeout) is not reported; it only
        // leads to the folder fallback below.
        if (reply) return {};
      }
      // No file manager that selects items: open the folder itself, or the one that holds
      // the file, with whatever handles folders.
      std::error_code kind_error;
      // With an error_code, is_directory does not throw, and a path it cannot inspect counts as a
      // file. For example, /home/u/a.txt opens /home/u.
      auto folder = std::filesystem::is_directory(absolute, kind_error) ? absolute : absolute.parent_path();
      GErrorOut folder_error;
      GCharPtr folder_uri(g_filename_to_uri(folder.c_str(), nullptr, folder_error.out()));
      if (!folder_uri) return std::unexpected(folder_error.message());
      return launch(folder_uri.get());
    });
  }

 private:
  // The renderer variables are removed from the launch context so the launched program does not
  // inherit them. Without a display, the context stays null, and the launch goes ahead without
  // one.
  static Result<void> launch(const std::string& uri) {
    auto* display = gdk_display_get_default();
    GObjectPtr<GdkAppLaunchContext> launch_context;
    if (display) launch_context = adopt(gdk_display_get_app_launch_context(display));
    if (launch_context) {
      for (const char* name : compat::renderer_variables()) {
        g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(launch_context.get()), name);
      }
    }
    GErrorOut error;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(launch_context.get()), error.out())) {
      return std::unexpected(error.message());
    }
    return {};
  }
};

// Used when no opener was registered, so the handle is never null. Every call fails with the same
// message.
class MissingOpener final : public Opener {
 public:
  Result<void> open_url(std::string_view) override { return missing(); }
  Result<void> reveal_item(const std::filesystem::path&) override { return missing(); }

 private:
  static Result<void> missing() { return std::unexpected(std::string("The opener is not registered.")); }
};

}  // namespace

std::unique_ptr<Clipboard> make_gtk_clipboard() { return std::make_unique<GtkClipboard>(); }
std::unique_ptr<Opener> make_gio_opener() { return std::make_unique<GioOpener>(); }
std::unique_ptr<Opener> make_missing_opener() { return std::make_unique<MissingOpener>(); }

}  // namespace glyfo_desktop::detail
