/*
 * Builds a FakeApp that tests can drive, and sends commands through the real dispatcher. make_app
 * installs a Shared whose two data folders are both one given path, an Updates whose factory fails
 * unless the test gives one, and the hidden picker window. call passes a command to
 * dispatch_command with a Responder that writes into a shared ReplyRecord, then copies out what
 * that record holds.
 */
#include "test_support.hpp"


#include "glyfo_lib/commands.hpp"

namespace glyfo_test {
namespace fs = std::filesystem;

std::unique_ptr<FakeApp> make_app(const fs::path& folder, glyfo_lib::UpdateSettings updates) {
  auto app = std::make_unique<FakeApp>();
  auto shared = std::make_shared<glyfo_lib::Shared>();
  shared->folders = glyfo_files::Folders{folder, folder};
  app->manage(std::move(shared));
  // Tests that pass default settings still get a host and a factory, so Updates is never built
  // without them.
  if (updates.host.empty()) updates.host = "updates.example.test";
  if (!updates.make_updater) {
    updates.make_updater = [](const glyfo_desktop::UpdaterSettings&, std::chrono::milliseconds)
        -> std::expected<std::unique_ptr<glyfo_lib::app_updater::AppUpdater>, std::string> {
      return std::unexpected("no updater in this test");
    };
  }
  app->manage(std::make_shared<glyfo_lib::Updates>(std::move(updates)));
  glyfo_desktop::WindowConfig picker;
  picker.label = "picker";
  picker.url = "index.html";
  picker.visible = false;
  app->add_window(picker);
  return app;
}

Reply call(FakeApp& app, const std::string& command, nlohmann::json args) {
  auto sink = std::make_shared<ReplyRecord>();
  Reply reply;
  {
    // The inner scope ends the invocation, and the Responder it carries, before the wait below.
    glyfo_desktop::Invocation invocation{command, glyfo_desktop::CommandArgs(command, std::move(args)),
                                         "picker", glyfo_desktop::Responder(sink)};
    reply.handled = glyfo_lib::dispatch_command(app, invocation);
  }
  // An unhandled command returns at once, with answered, ok, value and text left at their
  // defaults.
  if (!reply.handled) return reply;
  reply.answered = sink->wait();
  // The fields are read under the sink's mutex, since a later answer may be written on another
  // thread.
  const std::lock_guard lock(sink->mutex);
  reply.ok = sink->ok;
  reply.value = sink->value;
  reply.text = sink->text;
  return reply;
}

}  // namespace glyfo_test
