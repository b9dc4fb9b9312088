// Hands a failure up: the one early return every std::expected chain in the program spells
// the same way, so a step reads as the call and its check, nothing more.
#pragma once

#include <expected>
#include <utility>

// Returns `result`'s error from the enclosing function when `result` failed; its value stays put.
// `result` names a variable: it is evaluated twice.
#define GLYFO_RETURN_IF_ERROR(result)                                 \
  do {                                                                \
    if (!(result)) return std::unexpected(std::move((result).error())); \
  } while (false)
