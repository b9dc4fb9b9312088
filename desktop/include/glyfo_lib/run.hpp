// Start-up and the application's life: reading the state, building the application from
// the compiled configuration, and the callbacks that keep the program in the background.
#pragma once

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
// are shown, a refusal or a desktop without the portal becomes the shortcut problem.
void on_shortcut_binding(glyfo_desktop::App& app, const glyfo_desktop::ShortcutBinding& binding);
// Keeps the program alive when windows close; shows the picker when reopened.
void on_app_event(glyfo_desktop::App& app, glyfo_desktop::RunEvent& event);
// A second launch shows the picker of this one.
void on_second_instance(glyfo_desktop::App& app, std::vector<std::string> args, std::string cwd);

// Reads what the shell keeps in memory from the data folder and the keyring.
struct Shared;
std::shared_ptr<Shared> load_shared();

}  // namespace glyfo_lib
