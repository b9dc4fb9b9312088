#include "glyfo_desktop/builder.hpp"

#include <utility>
#include <vector>

namespace glyfo_desktop {

struct Builder::Parts {
  SecondInstanceHandler second_instance;
  bool single_instance = false;
  bool opener = false;
  bool global_shortcut = false;
  ShortcutHandler shortcut_handler;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states;
  SetupHandler setup;
  WindowEventHandler window_event;
  CommandHandler commands;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::single_instance(SecondInstanceHandler handler) {
  parts_->single_instance = true;
  parts_->second_instance = std::move(handler);
  return *this;
}
Builder& Builder::opener() {
  parts_->opener = true;
  return *this;
}
Builder& Builder::global_shortcut(ShortcutHandler handler) {
  parts_->global_shortcut = true;
  parts_->shortcut_handler = std::move(handler);
  return *this;
}
Builder& Builder::manage_erased(std::type_index type, std::shared_ptr<void> state) {
  parts_->states.emplace_back(type, std::move(state));
  return *this;
}
Builder& Builder::setup(SetupHandler handler) {
  parts_->setup = std::move(handler);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  parts_->window_event = std::move(handler);
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  parts_->commands = std::move(handler);
  return *this;
}

Result<std::unique_ptr<Application>> Builder::build(Context) {
  return std::unexpected(std::string("not built yet"));
}

}  // namespace glyfo_desktop
