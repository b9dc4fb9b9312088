#include "glyfo_core/search.hpp"

namespace glyfo_core::search {
std::vector<const Emoji*> search(std::string_view, std::size_t) { return {}; }
std::vector<std::string> words(std::string_view) { return {}; }
std::uint32_t rate(std::string_view, std::string_view, std::uint32_t, std::uint32_t, bool,
                   std::uint32_t) {
  return 0;
}
bool is_telling(std::string_view) { return false; }
}  // namespace glyfo_core::search
