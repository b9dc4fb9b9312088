// Page functions: answers a page gets inside its own task, from native code in the page's web
// process, without the message round trip of a command. A program that has any builds a web
// process extension module from one source file that defines page_functions() and links the
// layer's glyfo_desktop_page_extension; Builder::page_extensions names the module's folder.
// The page each belongs to reaches it as __GLYFO_INTERNALS__.local.<name>(text); other pages
// and other origins get nothing.
//
// They run on the web process's main thread while the page waits, so each must be quick, and
// they see nothing of the program's state: only what the module itself holds.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace glyfo_desktop {

struct PageFunction {
  std::string_view name;
  // The page's one text argument; gives JSON text, or nothing when the page should ask the
  // program's command of the same name instead (which then answers or refuses as always).
  std::optional<std::string> (*call)(std::string_view text);
  // The page that gets it: its path under the app's origin as the window that shows it names
  // it ("index.html"), without a query or fragment.
  std::string_view page;
};

// Both defined by the extension module. prepare_page_functions runs once in a web process,
// on a thread of its own, as the first page there that gets functions starts loading, so
// that the first call finds what it needs made; a web process of other pages never runs it.
std::span<const PageFunction> page_functions();
void prepare_page_functions();

}  // namespace glyfo_desktop
