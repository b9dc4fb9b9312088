#include "find.hpp"

#include <nlohmann/json.hpp>

#include "glyfo_core/search.hpp"

namespace glyfo_lib::find {

namespace {
constexpr std::size_t LIMIT = 96;
}

std::string answer(std::string_view text) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto* emoji : glyfo_core::search::search(text, LIMIT)) out.push_back(emoji->c);
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void prepare() { glyfo_core::search::search("a", 1); }

}  // namespace glyfo_lib::find
