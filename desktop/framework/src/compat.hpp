// The GTK and WebKitGTK versions this layer builds against, and the one place that knows
// which calls each version offers.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#if !GTK_CHECK_VERSION(3, 24, 0)
#error "GTK 3.24 or newer is needed"
#endif

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 4.1 at version 2.40 or newer is needed (call_async_javascript_function)"
#endif

namespace glyfo_desktop::detail::compat {

// Script messages arrive as a WebKitJavascriptResult in the 4.1 API; the value inside is
// what we read.
inline JSCValue* message_value(WebKitJavascriptResult* result) {
  return webkit_javascript_result_get_js_value(result);
}

// Whether GTK opened a Wayland display (GTK built without its Wayland backend never does).
inline bool is_wayland(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  return display && GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

// WebKit hands frames from the web process to the window as DMA-BUFs when it can. Without a
// GPU render node (virtual X servers, some remote sessions) that path shows an empty window,
// so the shared-memory path is chosen up front, and GL is kept out of this process. The web
// processes' JavaScriptCore is also told to stop at its baseline JIT (memory). Must run
// before GTK opens the display and while no other thread exists: it sets environment
// variables (a value the user set is kept). Later calls do nothing.
void choose_web_renderer();

// The variables choose_web_renderer set (never one the user set): they concern this program
// only, so programs it launches are started without them.
const std::vector<const char*>& renderer_variables();

}  // namespace glyfo_desktop::detail::compat
