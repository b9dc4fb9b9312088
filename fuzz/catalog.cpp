// A catalog text as the catalog reader gets it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "glyfo_core/emoji.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)glyfo_core::emoji::read_catalog(text);
  return 0;
}
