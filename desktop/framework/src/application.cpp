// The built application: runs the loop, then ends with the exit code or starts the program
// again from its file.
#include <unistd.h>

#include <fmt/format.h>
#include <glyfo_core/log.hpp>

#include <cerrno>
#include <cstring>
#include <utility>

#include "c_wall.hpp"
#include "gtk_app.hpp"
#include "own_process.hpp"

namespace glyfo_desktop::detail {

namespace {

class ApplicationImpl final : public Application {
 public:
  explicit ApplicationImpl(std::unique_ptr<AppImpl> app) : app_(std::move(app)) {}
  ~ApplicationImpl() override {
    if (app_->gtk_app) g_signal_handlers_disconnect_by_data(app_->gtk_app.get(), app_.get());
  }
  App& handle() override { return *app_; }

  int run(RunEventHandler handler) override {
    app_->run_handler = std::move(handler);
    auto* app = app_.get();
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          guarded([&] { static_cast<AppImpl*>(data)->start(); });
          return G_SOURCE_REMOVE;
        },
        app, nullptr);
    g_application_run(G_APPLICATION(app->gtk_app.get()), 0, nullptr);
    // The run time is not joined here: a provider request still on its way must not hold up
    // the end of the program (or its restart, which replaces every thread anyway).
    if (app->restart_requested) return start_again();
    return app->final_code.value_or(0);
  }

 private:
  // Replaces this process with a fresh start of the program; 1 if that fails.
  int start_again() {
    auto args = own_arguments();
    auto argv = argv_of(args);
    // The path as found at start holds the program as it is now, an installed update included.
    const auto& path = app_->executable;
    execv(g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE) ? path.c_str() : "/proc/self/exe", argv.data());
    glyfo_core::log::error(fmt::format("The program could not start again: {}", std::strerror(errno)));
    return 1;
  }

  std::unique_ptr<AppImpl> app_;
};

}  // namespace

std::unique_ptr<Application> make_application(std::unique_ptr<AppImpl> app) {
  return std::make_unique<ApplicationImpl>(std::move(app));
}

}  // namespace glyfo_desktop::detail
