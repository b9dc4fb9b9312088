/*
 * Turns a search text into compact JSON text: an array of at most 96 emoji spellings, taken either
 * from the full emoji search or from the spellings-only search. A process-wide flag records
 * whether the pages run their own search.
 */
#include "find.hpp"

#include <atomic>
#include <vector>

#include <nlohmann/json.hpp>

#include "glyfo_core/bounded_json.hpp"
#include "glyfo_core/search.hpp"

namespace glyfo_lib::find {

namespace {
constexpr std::size_t LIMIT = 96;
// Atomic, so one thread may set the flag while another reads it, with no lock.
std::atomic<bool> pages_own_search{false};
}  // namespace

namespace {
std::string json_of(const std::vector<std::string_view>& spellings) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto spelling : spellings) out.push_back(spelling);
  return glyfo_core::json::compact(out);
}
}  // namespace

std::string answer(std::string_view text) {
  std::vector<std::string_view> spellings;
  for (const auto* emoji : glyfo_core::search::search(text, LIMIT)) spellings.emplace_back(emoji->c);
  return json_of(spellings);
}

void prepare() { glyfo_core::search::prepare(); }

std::string answer_alone(std::string_view text) {
  return json_of(glyfo_core::search::search_spellings(text, LIMIT));
}

void prepare_alone() { glyfo_core::search::prepare_spellings(); }

void set_pages_search(bool own) { pages_own_search = own; }
bool pages_search() { return pages_own_search; }

}  // namespace glyfo_lib::find
