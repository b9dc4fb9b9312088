// Building and running the application: services in the order registered, managed state,
// callbacks, then the event loop on the main thread.
//
//   auto app = glyfo_desktop::Builder()
//                  .single_instance(on_second_instance)
//                  .opener()
//                  .global_shortcut(toggle_picker)
//                  .manage(shared)
//                  .setup(on_setup)
//                  .on_window_event(on_window_event)
//                  .invoke_handler(dispatch_command)
//                  .build(std::move(context));
//   if (!app) fatal(app.error());
//   return (*app)->run(on_app_event);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>

#include "glyfo_desktop/app.hpp"
#include "glyfo_desktop/context.hpp"
#include "glyfo_desktop/ipc.hpp"

namespace glyfo_desktop {

// Chooses how GTK and WebKit draw on this machine. It sets environment variables, so a
// program calls it first in main, before any other thread starts; build() calls it too,
// which then does nothing.
void prepare_graphics();

class Application {
 public:
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  virtual ~Application() = default;

  virtual App& handle() = 0;
  // Runs the event loop until an exit request goes through; gives the exit code. After a
  // restart it does not return: the process image is replaced by a fresh start.
  virtual int run(RunEventHandler handler) = 0;

 protected:
  Application() = default;
};

class Builder {
 public:
  Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

  // Uniqueness over the session bus under the configuration's identifier. In a second
  // launch build() hands the launch to the running instance, which calls handler (from a
  // task of the run time), and ends the second process with exit code 0. Without a
  // reachable session bus every launch starts normally.
  Builder& single_instance(SecondInstanceHandler handler);
  Builder& opener();
  // The folder of the program's web process extension module, which gives its pages their
  // page functions (see page_functions.hpp). Without it, or where the folder holds no module,
  // the pages have none and ask the program's commands.
  Builder& page_extensions(std::string directory);
  // The X11 key grab on an X display, the GlobalShortcuts portal elsewhere (or where the
  // environment sets GLYFO_GLOBAL_SHORTCUT=portal). `bound` learns what the desktop made of
  // a portal registration.
  Builder& global_shortcut(ShortcutHandler handler, ShortcutBindingHandler bound = {});

  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    return manage_erased(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(state)));
  }

  // State that takes a while to make (files, the keychain): build() makes it on a thread of
  // its own while GTK starts and the windows' pages begin to load, and waits for it before
  // it returns, so setup, commands and events always find it made. What make throws fails
  // build().
  template <class T>
  Builder& manage_made_by(std::function<std::shared_ptr<T>()> make) {
    return manage_later_erased(std::type_index(typeid(T)),
                               [make = std::move(make)] { return std::static_pointer_cast<void>(make()); });
  }

  // Runs once on the loop's ready event, after the configured windows exist. An error ends
  // run() with exit code 1.
  Builder& setup(SetupHandler handler);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& invoke_handler(CommandHandler handler);

  // Initialises GTK, claims the single instance, creates the configured windows (so their
  // pages start loading as early as possible), then the other services in the order
  // registered. Windows configured visible show once the loop runs. Must be called on the
  // thread that will run the loop.
  Result<std::unique_ptr<Application>> build(Context context);

 private:
  Builder& manage_erased(std::type_index type, std::shared_ptr<void> state);
  Builder& manage_later_erased(std::type_index type, std::function<std::shared_ptr<void>()> make);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace glyfo_desktop
