// The update manifest as the update check gets it from the server.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "glyfo_lib/app_updater.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace au = glyfo_lib::app_updater;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto found = au::read_manifest(text, "0.1.0");
  if (found && *found) {
    // Only a newer version is ever offered.
    const auto offered = au::parse_version((*found)->version);
    FUZZ_CHECK(offered.has_value());
    FUZZ_CHECK(*offered > *au::parse_version("0.1.0"));
  }
  return 0;
}
