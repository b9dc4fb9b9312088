// The pages, scripts, style sheet and logo compiled into the program, Brotli-compressed,
// with the script hashes that the pages' content security policy allows, and the
// resolver through which the desktop layer answers every page request.
#pragma once

#include <glyfo_desktop/context.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glyfo_assets {

struct Asset {
  std::string_view key;                      // "/" + path in the build output, e.g. "/index.html"
  std::span<const std::uint8_t> compressed;  // one complete Brotli stream
  std::size_t size;                          // bytes once decoded
};

// Every entry, sorted by key (byte order); the table is fixed when the program is built.
std::span<const Asset> entries();

// The decoded bytes of the entry with exactly this key.
std::optional<std::vector<std::uint8_t>> get(std::string_view key);

// The hash sources of every script file, ascending, then those of the page's inline scripts.
std::vector<std::string_view> script_hashes(std::string_view html_key);

// Answers a request path as the web view gives it (still percent-encoded): the entry's
// bytes, its content type and, for HTML pages, `csp` with a `script-src` directive of
// 'self', a fresh nonce and the page's script hashes. Nothing when no entry matches.
glyfo_desktop::AssetResolver resolver(std::string csp);

// ---- The steps of `resolver`, exposed for the desktop layer's logs and for tests. ----

// Drops any query or fragment and one trailing "/", percent-decodes (invalid UTF-8 becomes
// U+FFFD), drops one leading "/"; empty becomes "index.html".
std::string request_file(std::string_view request_path);

// The key that answers a request: "/" + file, then + ".html", then + "/index.html", then the
// picker page "/index.html"; nothing only when none of these is in the table.
std::optional<std::string> find_key(std::string_view request_path);

// "text/html; charset=utf-8", "text/javascript", "text/css", "image/svg+xml", ...;
// "application/octet-stream" for anything unknown.
std::string_view content_type(std::string_view key);

// `policy` with `sources` appended to `directive`; when the policy lacks the directive it is
// added at the end, starting with 'self'.
std::string with_sources(std::string_view policy, std::string_view directive,
                         std::span<const std::string_view> sources);

}  // namespace glyfo_assets
