// A page message as the window's bridge gets it ({"cmd": ..., "args": {...}}), handed to the
// shell's command handler against an in-memory desktop layer. Commands that reach the
// keyring, the network or the process itself are left out; the provider commands answer
// from a stand-in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "glyfo_core/bounded_json.hpp"
#include "glyfo_lib/commands.hpp"
#include "glyfo_lib/page_names.hpp"
#include "test_support.hpp"

namespace {

namespace command = glyfo_lib::page::command;
constexpr std::array<std::string_view, 14> fuzzed{
    command::get_model,     command::catalog,       command::find,
    command::suggest,       command::test_provider, command::list_models,
    command::copy,          command::clear_usage,   command::set_settings,
    command::open_key_page, command::hide_picker,   command::open_settings,
    command::close_settings, command::reveal};

glyfo_test::FakeApp& app() {
  // tmpfs where there is one: every copy writes usage.json, synced.
  static const bool tmp = [] {
    if (std::getenv("TMPDIR") == nullptr) ::setenv("TMPDIR", "/dev/shm", 1);
    return true;
  }();
  (void)tmp;
  static glyfo_test::TempDir data;
  static const auto made = [] {
    auto made_app = glyfo_test::make_app(data.path());
    glyfo_lib::ProviderCalls calls;
    calls.suggest = [](const glyfo_core::settings::Settings&, std::string_view)
        -> std::expected<glyfo_core::suggest::Suggestions, glyfo_ai::provider::AskError> {
      return glyfo_core::suggest::Suggestions{};
    };
    calls.models = [](glyfo_core::settings::ProviderId)
        -> std::expected<std::vector<std::string>, glyfo_ai::provider::AskError> {
      return std::vector<std::string>{"m"};
    };
    made_app->manage(std::make_shared<glyfo_lib::ProviderCalls>(std::move(calls)));
    return made_app;
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = glyfo_core::json::parse_bounded(text);
  if (!message.is_object()) return 0;
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return 0;
  const auto command = cmd->get<std::string>();
  bool allowed = false;
  for (const auto name : fuzzed) allowed = allowed || name == command;
  if (!allowed) return 0;
  const auto args = message.find("args");
  nlohmann::json arguments = args == message.end() ? nlohmann::json::object() : std::move(*args);
  auto& shell = app();
  (void)glyfo_test::call(shell, command, std::move(arguments));
  // Emitted models pile up in the stand-in; nothing reads them here.
  const std::lock_guard lock(shell.mutex);
  shell.emitted.clear();
  shell.created.clear();
  return 0;
}
