// One HTTP exchange through libcurl: a fresh handle per request, no retry.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "glyfo_ai/provider.hpp"

namespace glyfo_ai::provider::detail {

struct Request {
  const char* method = "GET";      // "GET" or "POST"
  std::string url;                 // full address
  std::vector<std::string> headers;  // "name: value", sent in this order
  std::string body;                // POST only
};

// No answer of a provider comes near this (model lists are the largest, some tens of KiB);
// a body past it ends the exchange as a transport failure rather than filling the memory.
inline constexpr std::size_t max_body_bytes = std::size_t{4} << 20;

// Performs the request with the transport's settings. 4xx and 5xx come back as responses;
// the error text (curl's own words) is for the log only and may need scrubbing.
Outcome perform(const Request& request, const Transport& transport);

}  // namespace glyfo_ai::provider::detail
