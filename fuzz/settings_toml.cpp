// config.toml as the settings reader gets it: any text, read, repaired, written and read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "glyfo_core/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using glyfo_core::settings::Settings;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = Settings::from_toml(text);
  if (!read) return 0;
  const Settings repaired = std::move(*read).repaired();
  // What the writer writes, the reader reads back unchanged, and repairs to itself.
  const auto again = Settings::from_toml(repaired.to_toml());
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == repaired);
  FUZZ_CHECK(Settings(*again).repaired() == repaired);
  return 0;
}
