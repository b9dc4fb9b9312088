#include "glyfo_core/bounded_json.hpp"

namespace glyfo_core::json {

nlohmann::json parse_bounded(std::string_view text) {
  bool too_deep = false;
  // The callback sees each value with its depth; refusing the first one too deep keeps the
  // parser from building anything below it, and the flag turns the whole text down.
  const nlohmann::json::parser_callback_t guard =
      [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (static_cast<std::size_t>(depth) <= max_depth) return true;
        too_deep = true;
        return false;
      };
  auto value = nlohmann::json::parse(text, guard, false);
  if (too_deep) return nlohmann::json(nlohmann::json::value_t::discarded);
  return value;
}

}  // namespace glyfo_core::json
