// usage.json as the usage reader gets it; what it accepts is written and read back alike.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "glyfo_core/usage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using glyfo_core::usage::Usage;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = Usage::deserialize(text);
  if (!read) return 0;
  (void)read->frequent(16);
  const auto again = Usage::deserialize(read->serialize());
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->entries.size() == read->entries.size());
  read->record("\xF0\x9F\x98\x80");  // 😀
  FUZZ_CHECK(read->entries.size() <= glyfo_core::usage::MAX_ENTRIES);
  return 0;
}
