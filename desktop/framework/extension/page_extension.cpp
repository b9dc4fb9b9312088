// The web process side of page functions (see glyfo_desktop/page_functions.hpp): WebKit loads
// this module into every web process of the app; it gives each of the app's own pages an
// object of its native functions, which the page internals script takes in as `local`.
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
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) noexcept {
  guarded([&] {
    if (!webkit_frame_is_main_frame(frame)) return;
    const char* uri = webkit_frame_get_uri(frame);
    const auto page = uri == nullptr ? std::nullopt : glyfo_desktop::detail::page_of(uri, page_origin());
    if (!page) return;
    const auto all = glyfo_desktop::page_functions();
    if (std::ranges::none_of(all, [&](const auto& function) { return function.page == *page; })) return;
    prepare_once();
    auto context = glyfo_desktop::detail::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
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

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                                const GVariant* data) {
  guarded([&] {
    auto* value = const_cast<GVariant*>(data);
    if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      page_origin() = g_variant_get_string(value, nullptr);
    }
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
  });
}
