// Version texts as the manifest offers them; the order must stay a total order.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "glyfo_lib/app_updater.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace au = glyfo_lib::app_updater;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Two versions, split at the first line feed.
  const auto cut = text.find('\n');
  const auto a = au::parse_version(text.substr(0, cut));
  const auto b = cut == std::string_view::npos ? std::nullopt : au::parse_version(text.substr(cut + 1));
  if (a) FUZZ_CHECK((*a <=> *a) == 0);
  if (a && b) {
    const auto forward = *a <=> *b;
    const auto backward = *b <=> *a;
    FUZZ_CHECK((forward < 0) == (backward > 0));
    FUZZ_CHECK((forward == 0) == (backward == 0));
  }
  return 0;
}
