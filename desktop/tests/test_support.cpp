#include "test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "glyfo_lib/commands.hpp"

namespace glyfo_test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device device;
  path_ = fs::temp_directory_path() / ("glyfo-shell-test-" + std::to_string(device()) + "-" +
                                       std::to_string(device()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code error;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) ::setenv(name_.c_str(), value->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

EnvGuard::~EnvGuard() {
  if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

struct LogCapture::Store {
  std::mutex mutex;
  std::vector<Record> records;
};

LogCapture::LogCapture() : store_(std::make_shared<Store>()) {
  glyfo_core::log::install([store = store_](glyfo_core::log::Level level, std::string_view target,
                                            std::string_view message) {
    const std::lock_guard lock(store->mutex);
    store->records.push_back({level, std::string(target), std::string(message)});
  });
}

LogCapture::~LogCapture() { glyfo_core::log::install({}); }

std::vector<LogCapture::Record> LogCapture::records() const {
  const std::lock_guard lock(store_->mutex);
  return store_->records;
}

std::vector<std::string> LogCapture::warnings() const {
  std::vector<std::string> out;
  for (const auto& record : records())
    if (record.level == glyfo_core::log::Level::Warn) out.push_back(record.message);
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::unique_ptr<FakeApp> make_app(const fs::path& folder, glyfo_lib::UpdateSettings updates) {
  auto app = std::make_unique<FakeApp>();
  auto shared = std::make_shared<glyfo_lib::Shared>();
  shared->folders = {folder, folder};
  app->manage(std::move(shared));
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
    glyfo_desktop::Invocation invocation{command, glyfo_desktop::CommandArgs(command, std::move(args)),
                                         "picker", glyfo_desktop::Responder(sink)};
    reply.handled = glyfo_lib::dispatch_command(app, invocation);
  }
  if (!reply.handled) return reply;
  reply.answered = sink->wait();
  const std::lock_guard lock(sink->mutex);
  reply.ok = sink->ok;
  reply.value = sink->value;
  reply.text = sink->text;
  return reply;
}

}  // namespace glyfo_test
