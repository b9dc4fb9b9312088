// A web process module for the cycles bench only (bench/keys/run.mjs, GLYFO_BENCH_COLLECT):
// on SIGUSR2 the web process collects its page's JavaScript garbage at once (a full,
// synchronous JavaScriptCore collection, which frees the DOM nodes that only dead wrappers
// held) and hands malloc's free pages back. A reading some seconds later, when WebKit's own
// allocator has given back what the collection freed, holds what the page keeps, whenever
// JavaScriptCore would have collected on its own. The program gets it as a second module
// beside its own (a copy of the program with both in its web-extensions folder), the plain
// page from the folder it is given.
#include <JavaScriptCore/JavaScript.h>
#include <glib-unix.h>
#include <malloc.h>
#include <signal.h>
#include <webkit2/webkit-web-extension.h>

// Exported by JavaScriptCore, declared only in its private headers: the collection JSC's own
// tests ask for.
extern void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

static WebKitWebPage* last_page;  // the page of this process (one a process here), weakly held

static gboolean on_collect(gpointer data) {
  (void)data;
  if (last_page) {
    // The only calls of this API that reach a JSContextRef.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(last_page);
    JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : NULL;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (context) JSSynchronousGarbageCollectForDebugging(context);
  }
  malloc_trim(0);
  return G_SOURCE_CONTINUE;
}

static void on_page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer data) {
  (void)extension;
  (void)data;
  if (last_page) g_object_remove_weak_pointer(G_OBJECT(last_page), (gpointer*)&last_page);
  last_page = page;
  g_object_add_weak_pointer(G_OBJECT(page), (gpointer*)&last_page);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), NULL);
  g_unix_signal_add(SIGUSR2, on_collect, NULL);
}
