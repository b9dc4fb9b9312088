// Start-up and the application's life: reading the state, building the application from
// the compiled configuration, and the callbacks that keep the program in the background.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <glyfo_desktop/app.hpp>
#include <glyfo_desktop/context.hpp>

namespace glyfo_lib {

// The whole program: start-up, then the event loop until an exit with a code.
[[noreturn]] void run();

// The application context from the compiled configuration and the embedded assets.
// (`run` is the function above, so this cannot live in a namespace of that name.)
glyfo_desktop::Context run_inner();

// Once, when the loop is ready: the global shortcut, the update thread.
glyfo_desktop::Result<void> on_setup(glyfo_desktop::App& app);
// What the desktop made of the shortcut where it binds it (the portal): the keys it chose
// are shown, a refusal or a desktop without the portal becomes the shortcut problem. The
// settings open at a refusal, and at the first start only without the portal.
void on_shortcut_binding(glyfo_desktop::App& app, const glyfo_desktop::ShortcutBinding& binding);
// Keeps the program alive when windows close; shows the picker when reopened.
void on_app_event(glyfo_desktop::App& app, glyfo_desktop::RunEvent& event);
// A second launch shows the picker of this one.
void on_second_instance(glyfo_desktop::App& app, std::vector<std::string> args, std::string cwd);

// A temporary file of a data file's write older than this is a leftover of a write that was
// killed: a write takes milliseconds.
inline constexpr std::chrono::minutes LEFTOVER_AGE{1};

// Reads what the shell keeps in memory from the data folder and the keyring, after removing
// the leftovers of killed writes there. Without data folders it says why and starts from the
// defaults.
struct Shared;
std::shared_ptr<Shared> load_shared();

}  // namespace glyfo_lib
