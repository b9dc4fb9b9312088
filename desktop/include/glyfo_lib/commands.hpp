// The commands the pages call: their arguments, answers, errors and effects. Their names come
// from the pages' table (glyfo_lib/page_names.hpp).
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <glyfo_desktop/app.hpp>
#include <glyfo_desktop/ipc.hpp>

#include "glyfo_ai/provider.hpp"

namespace glyfo_lib {

// The provider work the three provider commands run on the blocking pool. The program uses
// glyfo_ai's; tests may register their own as managed state.
struct ProviderCalls {
  std::function<std::expected<glyfo_core::suggest::Suggestions, glyfo_ai::provider::AskError>(
      const glyfo_core::settings::Settings&, std::string_view)>
      suggest = glyfo_ai::provider::suggest;
  std::function<std::expected<std::vector<std::string>, glyfo_ai::provider::AskError>(
      glyfo_core::settings::ProviderId)>
      models = glyfo_ai::provider::models;
};

// Answers every call to a command of the pages' table (glyfo_lib/page_names.hpp) exactly
// once (the provider commands later, from the run time) and returns true; false for any other
// name.
bool dispatch_command(glyfo_desktop::App& app, glyfo_desktop::Invocation& call) noexcept;

// The key trimmed of Unicode white space at both ends; nothing when it is empty or holds
// white space inside.
std::optional<std::string> clean_key(std::string_view key);

}  // namespace glyfo_lib
