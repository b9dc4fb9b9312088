// A provider's answer as finish and the answer readers get it: the first byte picks the
// provider and the status, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "glyfo_ai/provider.hpp"
#include "glyfo_core/suggest.hpp"
#include "provider_detail.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace provider = glyfo_ai::provider;
  using glyfo_core::settings::ProviderId;
  // An empty input has no selector byte, and data[0] below needs at least one.
  if (size == 0) return 0;
  // Static, so the candidate sets are built once and shared by every run.
  static const auto sets = glyfo_core::suggest::candidate_sets("pizza party");
  // Eight entries so three selector bits index it; four of them are 200, so half of all selectors
  // give a success status.
  static constexpr long statuses[] = {200, 200, 200, 200, 401, 404, 429, 500};
  const auto selector = data[0];
  const auto which = (selector & 1U) != 0 ? ProviderId::vek : ProviderId::anthropic;
  // For example, selector 0x0B has bit 0 set, giving vek, and (0x0B >> 1) & 7 = 5, giving status
  // 404.
  const long status = statuses[(selector >> 1U) & 7U];
  const provider::Response response{status,
                                    std::string(reinterpret_cast<const char*>(data) + 1, size - 1)};
  const auto answer = provider::finish(which, "sk-fuzz-key", response);
  // On failure only the error's message is exercised; the answer readers run only on success.
  if (!answer) {
    (void)answer.error().message(which);
    return 0;
  }
  (void)glyfo_core::suggest::read_answer(provider::anthropic_answer(*answer));
  (void)provider::vek_answer(*answer, sets);
  (void)provider::detail::input_tokens(*answer);
  (void)provider::model_names(*answer, "data", "id");
  (void)provider::model_names(*answer, "models", "name");
  return 0;
}
