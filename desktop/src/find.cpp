#include "find.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

#include "glyfo_core/search.hpp"

namespace glyfo_lib::find {

namespace {
constexpr std::size_t LIMIT = 96;
std::atomic<bool> pages_own_search{false};
}  // namespace

std::string answer(std::string_view text) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto* emoji : glyfo_core::search::search(text, LIMIT)) out.push_back(emoji->c);
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void prepare() { glyfo_core::search::prepare(); }

void set_pages_search(bool own) { pages_own_search = own; }
bool pages_search() { return pages_own_search; }

}  // namespace glyfo_lib::find
