// Default forms of the interfaces' additions, for implementations that only know the value
// form (test doubles among them).
#include "glyfo_desktop/app.hpp"
#include "glyfo_desktop/window.hpp"

#include <glyfo_core/expected.hpp>

namespace glyfo_desktop {

namespace {

Result<nlohmann::json> read_json(const std::string& text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::unexpected(std::string("The event payload is not JSON."));
  return value;
}

}  // namespace

Result<void> App::emit_json(std::string_view event, std::string json_text) {
  auto value = read_json(json_text);
  GLYFO_RETURN_IF_ERROR(value);
  return emit(event, *value);
}

Result<void> Window::emit_json(std::string_view event, std::string json_text) {
  auto value = read_json(json_text);
  GLYFO_RETURN_IF_ERROR(value);
  return emit(event, *value);
}

Result<void> Window::announce(std::string_view, std::int64_t) { return {}; }

}  // namespace glyfo_desktop
