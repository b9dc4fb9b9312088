// A package signature (Base64 of the .minisig text) as the manifest brings it, checked
// against a fixed key and package; the same text also goes to the public-key reader.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_check.hpp"
#include "glyfo_lib/app_updater.hpp"

namespace {

// A throw-away key pair made for this target; the corpus holds its signature of the package.
constexpr std::string_view public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNEM2OEMxQjBDOTc5RkI3NApSV1IwKzNuSnNN"
    "Rm9UTmw4NkFzbFplSXJJQlN3VWhhNmZsK2U3b1pNNU0yYjJRSEszUSsva3pXTAo=";
constexpr std::string_view package = "fuzz package\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace au = glyfo_lib::app_updater;
  static const auto key = au::read_public_key(public_key);
  FUZZ_CHECK(key.has_value());
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)au::read_public_key(text);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
  (void)au::verify(*key, bytes, text);
  return 0;
}
