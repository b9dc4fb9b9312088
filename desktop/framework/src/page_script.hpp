// The script every page of the app gets at document start: the page internals through
// which the pages' two bridge modules reach native code.
#pragma once

#include <string>
#include <string_view>

namespace glyfo_desktop::detail {

// The name of the script message channel (window.webkit.messageHandlers.<name>).
inline constexpr const char* message_channel = "glyfo";

// Where the web process extension leaves the page functions for the internals script, which
// takes them in as `local` and removes the name from the window.
inline constexpr const char* local_functions_global = "__GLYFO_LOCAL__";

// token: letters and digits only; every message of the page carries it, so a frame that did
// not get this script (only the top frame does) cannot pass as the page.
std::string internals_script(std::string_view token);

// A fresh token: 32 lower-case hex digits from the system's random source.
std::string new_page_token();

// Bodies for webkit_web_view_call_async_javascript_function. The values come in as the
// function's arguments, the JSON as text that the page parses: nothing is pasted into code.
// Arguments are numbers and strings only (WebKit refuses booleans there).
inline constexpr const char* answer_body =
    "window.__GLYFO_INTERNALS__.answer(id, ok === 1, JSON.parse(payload));";
inline constexpr const char* callback_body =
    "window.__GLYFO_INTERNALS__.runCallback(handler, JSON.parse(payload));";

}  // namespace glyfo_desktop::detail
