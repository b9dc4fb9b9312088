// The settings record as the set_settings argument brings it from a page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "glyfo_core/bounded_json.hpp"
#include "glyfo_core/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using glyfo_core::settings::Settings;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)Settings::deserialize_text(text);
  const auto value = glyfo_core::json::parse_bounded(text);
  if (value.is_discarded()) return 0;
  (void)glyfo_core::settings::read_provider(value);
  auto read = Settings::deserialize(value);
  if (!read) return 0;
  const Settings repaired = std::move(*read).repaired();
  // The JSON form the pages receive reads back as the same record.
  const auto again = Settings::deserialize_text(repaired.serialize());
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == repaired);
  return 0;
}
