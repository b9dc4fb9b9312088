// The program's web process extension module: the picker's search answered inside its page,
// in the same task as the key that changed the query, so the letter and its matches are
// drawn in one frame.
#include <glyfo_config/config.hpp>
#include <glyfo_desktop/page_functions.hpp>

#include "find.hpp"
#include "glyfo_lib/page_names.hpp"

namespace {

std::optional<std::string> find_now(std::string_view text) {
  // The command refuses it, with its reason.
  if (text.size() > glyfo_lib::find::MAX_QUERY) return std::nullopt;
  return glyfo_lib::find::answer_alone(text);
}

}  // namespace

namespace glyfo_desktop {

std::span<const PageFunction> page_functions() {
  static constexpr PageFunction functions[] = {
      {glyfo_lib::page::command::find, find_now, glyfo_config::picker_page}};
  return functions;
}

void prepare_page_functions() { glyfo_lib::find::prepare_alone(); }

}  // namespace glyfo_desktop
