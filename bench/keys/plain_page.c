// The yardstick for the program's speed figures: the plainest WebKitGTK program that shows a
// page, with the renderer settings the desktop layer uses (an ephemeral, sandboxed web
// context, the document-viewer cache model, shared-memory frames without GL when there is no
// render node, a transparent 380x480 window without decorations). Not a test.
//
//   glyfo_plain_page PAGE.html
// Prints "<wall clock µs> ready" when the page posts `ready` to the `bench` message handler.
// Like the picker, it can be put away and brought back, for the show / type / hide cycles:
// the page posts `hide` (on Escape in an empty field) and SIGUSR1 shows the window again.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer window) {
  (void)manager;
  char* message = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  if (strcmp(message, "hide") == 0) {
    gtk_widget_hide(GTK_WIDGET(window));
  } else {
    printf("%lld %s\n", (long long)g_get_real_time(), message);
    fflush(stdout);
  }
  g_free(message);
}

static gboolean on_show(gpointer window) {
  gtk_window_present(GTK_WINDOW(window));
  return G_SOURCE_CONTINUE;
}

static gboolean has_render_node(void) {
  gboolean found = FALSE;
  GDir* dir = g_dir_open("/dev/dri", 0, NULL);
  if (dir) {
    const char* name;
    while ((name = g_dir_read_name(dir))) found |= g_str_has_prefix(name, "renderD");
    g_dir_close(dir);
  }
  return found;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PAGE.html\n", argv[0]);
    return 2;
  }
  if (!has_render_node()) {
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("GDK_GL", "disable", FALSE);
  }
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The cycles' readings after a collection give the web process a module of the bench's.
  const char* modules = g_getenv("GLYFO_BENCH_EXTENSIONS");
  if (modules) webkit_web_context_set_web_extensions_directory(context, modules);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Plain page");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_widget_set_size_request(window, 380, 480);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
  if (visual) {
    gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, NULL));
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), window);
  g_unix_signal_add(SIGUSR1, on_show, window);

  char* uri = g_filename_to_uri(argv[1], NULL, NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
