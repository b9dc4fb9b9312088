// What the user types, as scan, find and the search take it: any bytes, broken UTF-8 too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "glyfo_core/emoji.hpp"
#include "glyfo_core/search.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace emoji = glyfo_core::emoji;
  namespace search = glyfo_core::search;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto found = emoji::scan(text);
  // Each emoji once, every one a catalog record.
  const auto all = emoji::all();
  for (std::size_t i = 0; i < found.size(); ++i) {
    FUZZ_CHECK(found[i] >= all.data() && found[i] < all.data() + all.size());
    FUZZ_CHECK(std::count(found.begin(), found.end(), found[i]) == 1);
  }
  (void)emoji::find(text);
  (void)emoji::plain(text);
  (void)emoji::codepoints(text);
  (void)search::words(text);
  (void)search::is_telling(text);
  const auto results = search::search(text, 96);
  FUZZ_CHECK(results.size() <= 96);
  // The literal emoji lead, in order.
  for (std::size_t i = 0; i < std::min(found.size(), results.size()); ++i) {
    FUZZ_CHECK(results[i] == found[i]);
  }
  return 0;
}
