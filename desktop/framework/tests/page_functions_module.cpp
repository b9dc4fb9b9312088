// The layer tests' web process extension module: page functions that show what went in and
// one that declines.
#include <glyfo_desktop/page_functions.hpp>

#include <nlohmann/json.hpp>

namespace {

std::optional<std::string> echo(std::string_view text) {
  return nlohmann::json{{"text", text}, {"from", "the web process"}}.dump();
}

std::optional<std::string> decline(std::string_view) { return std::nullopt; }

}  // namespace

namespace glyfo_desktop {

std::span<const PageFunction> page_functions() {
  // The test picker's page; the other test pages get none.
  static constexpr PageFunction functions[] = {{"echo", echo, "index.html"}, {"decline", decline, "index.html"}};
  return functions;
}

void prepare_page_functions() {}

}  // namespace glyfo_desktop
