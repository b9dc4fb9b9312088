// The web process side of page functions (see glyfo_desktop/page_functions.hpp): WebKit loads
// this module into every web process of the app; it gives each of the app's own pages an
// object of its native functions, which the page internals script takes in as `local`, and
// collects a page's garbage when the page goes out of sight.
#include <dlfcn.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

#include "c_wall.hpp"
#include "glyfo_desktop/page_functions.hpp"
#include "gobject_ptr.hpp"
#include "page_script.hpp"
#include "permissions.hpp"

namespace {

using glyfo_desktop::detail::guarded;

// The app's page origin, as the program sent it; empty (no page gets anything) without it.
std::string& page_origin() {
  static std::string origin;
  return origin;
}

WebKitWebExtension*& this_extension() {
  static WebKitWebExtension* extension = nullptr;
  return extension;
}

// What a page showed and dropped stays held by JavaScript wrappers until a full collection,
// and JavaScriptCore times those by its own heap, which is small beside the DOM and render
// objects behind the wrappers: in some runs no full collection came for hundreds of showings
// and the web process piled up tens of megabytes. A page put out of sight is collected in
// full, when nobody waits on it.
//
// The public JSGarbageCollect only hints that a collection would pay off. The synchronous
// one is exported for WebKit's own tests but not declared in its public headers, so it is
// looked up when first needed: an engine without it still loads this module, with the hint.
using Collector = void (*)(JSContextRef);

Collector full_collector() {
  static const Collector collector = [] {
    void* symbol = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
    return symbol != nullptr ? reinterpret_cast<Collector>(symbol) : &JSGarbageCollect;
  }();
  return collector;
}

bool is_hidden(JSCContext* context) {
  auto state = glyfo_desktop::detail::adopt(jsc_context_evaluate(context, "document.visibilityState", -1));
  if (!jsc_value_is_string(state.get())) return false;
  g_autofree char* text = jsc_value_to_string(state.get());
  return g_strcmp0(text, "hidden") == 0;
}

gboolean collect_hidden_page(gpointer data) noexcept {
  guarded([&] {
    auto* page = webkit_web_extension_get_page(this_extension(), GPOINTER_TO_SIZE(data));
    if (page == nullptr) return;
    // The engine's C API takes the frame's context as the old frame calls give it; WebKit
    // marks them deprecated in favour of JSCContext, which has no collection to ask for.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    auto* frame = webkit_web_page_get_main_frame(page);
    JSGlobalContextRef global_context = webkit_frame_get_javascript_global_context(frame);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // Shown again meanwhile: its next frame would wait on the collection.
    auto context = glyfo_desktop::detail::adopt(webkit_frame_get_js_context(frame));
    if (global_context != nullptr && is_hidden(context.get())) full_collector()(global_context);
  });
  return G_SOURCE_REMOVE;
}

// The document's visibilitychange listener: the collection runs after the event's task.
void on_visibility_change(gpointer page_id) noexcept {
  guarded([&] {
    auto* context = jsc_context_get_current();
    if (context != nullptr && is_hidden(context)) g_idle_add(collect_hidden_page, page_id);
  });
}

void collect_when_hidden(JSCContext* context, WebKitWebPage* page) {
  auto global = glyfo_desktop::detail::adopt(jsc_context_get_global_object(context));
  auto document = glyfo_desktop::detail::adopt(jsc_value_object_get_property(global.get(), "document"));
  if (!jsc_value_is_object(document.get())) return;
  static_assert(sizeof(gsize) >= sizeof(guint64), "page ids travel as pointers");
  auto listener = glyfo_desktop::detail::adopt(
      jsc_value_new_function(context, nullptr, G_CALLBACK(on_visibility_change),
                             GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE, 0));
  auto kind = glyfo_desktop::detail::adopt(jsc_value_new_string(context, "visibilitychange"));
  // Its answer (undefined) is dropped at once.
  glyfo_desktop::detail::adopt(jsc_value_object_invoke_method(document.get(), "addEventListener", JSC_TYPE_VALUE,
                                                              kind.get(), JSC_TYPE_VALUE, listener.get(), G_TYPE_NONE));
}

// Once per web process, and only in one that shows a page with functions: the settings'
// process has no use for the picker's search tables.
void prepare_once() {
  static std::once_flag started;
  std::call_once(started, [] {
    // Beside the page's loading, not in its way. What the preparation used for a while stays
    // in this thread's malloc arena as free but touched pages unless given back.
    std::thread([] {
      guarded([] { glyfo_desktop::prepare_page_functions(); });
      malloc_trim(0);
    }).detach();
  });
}

char* call_function(const char* text, gpointer data) noexcept {
  return guarded(
      [&]() -> char* {
        const auto* function = static_cast<const glyfo_desktop::PageFunction*>(data);
        auto answer = function->call(text ? std::string_view(text) : std::string_view());
        // Transferred to JavaScriptCore; NULL arrives in the page as null.
        return answer ? g_strndup(answer->data(), answer->size()) : nullptr;
      },
      static_cast<char*>(nullptr));
}

// A new document in some frame: only the top frame showing one of the app's own pages gets
// that page's functions. The internals script, which runs after this at document start,
// takes the object and removes the name from the window.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* web_page, WebKitFrame* frame,
                              gpointer) noexcept {
  guarded([&] {
    if (!webkit_frame_is_main_frame(frame)) return;
    const char* uri = webkit_frame_get_uri(frame);
    const auto page = uri == nullptr ? std::nullopt : glyfo_desktop::detail::page_of(uri, page_origin());
    if (!page) return;
    auto context = glyfo_desktop::detail::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    collect_when_hidden(context.get(), web_page);
    const auto all = glyfo_desktop::page_functions();
    if (std::ranges::none_of(all, [&](const auto& function) { return function.page == *page; })) return;
    prepare_once();
    auto functions = glyfo_desktop::detail::adopt(jsc_value_new_object(context.get(), nullptr, nullptr));
    for (const auto& function : all) {
      if (function.page != *page) continue;
      const std::string name(function.name);
      auto value = glyfo_desktop::detail::adopt(
          jsc_value_new_function(context.get(), name.c_str(), G_CALLBACK(call_function),
                                 const_cast<glyfo_desktop::PageFunction*>(&function), nullptr, G_TYPE_STRING, 1,
                                 G_TYPE_STRING));
      jsc_value_object_define_property_data(functions.get(), name.c_str(), JSC_VALUE_PROPERTY_ENUMERABLE,
                                            value.get());
    }
    auto global = glyfo_desktop::detail::adopt(jsc_context_get_global_object(context.get()));
    jsc_value_object_define_property_data(global.get(), glyfo_desktop::detail::local_functions_global,
                                          JSC_VALUE_PROPERTY_CONFIGURABLE, functions.get());
  });
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                const GVariant* data) {
  guarded([&] {
    this_extension() = extension;
    auto* value = const_cast<GVariant*>(data);
    if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      page_origin() = g_variant_get_string(value, nullptr);
    }
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
  });
}
