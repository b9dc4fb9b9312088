// The text both search benchmarks scan: what a chat message with emoji looks like.
#pragma once

#include <string>

#include "glyfo_core/text.hpp"

namespace glyfo_bench {

// About 600 scalar values of chat text with emoji, tones and a ZWJ sequence between words.
inline std::string chat_text() {
  const std::string piece =
      "Great news \U0001F389 we shipped it! Thanks everyone \U0001F44D\U0001F3FD "
      "pizza tonight? \U0001F355\u2764\uFE0F see you \U0001F469\u200D\U0001F4BB later. ";
  std::string text;
  while (glyfo_core::text::scalar_count(text) < 600) text += piece;
  return text;
}

}  // namespace glyfo_bench
