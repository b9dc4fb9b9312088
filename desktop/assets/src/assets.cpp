/*
 * Serves the assets compiled into the program. find_asset binary-searches the generated table by
 * key, and decode inflates an entry's Brotli stream into a buffer of the entry's recorded size.
 * The resolver runs request_file, find_key, get and content_type on every request. For HTML
 * responses it builds the policy header: with_sources adds a fresh nonce, the common script hashes
 * and the page's own hashes to the configured policy's script-src. Lookups depend on
 * detail::table() being sorted by key in byte order.
 */
#include <glyfo_assets/assets.hpp>

#include "asset_table.hpp"

#include <brotli/decode.h>
#include <sodium.h>

#include <algorithm>
#include <array>

#include "glyfo_core/text.hpp"

namespace glyfo_assets {
namespace {

const Asset* find_asset(std::string_view key) {
  const auto table = detail::table();
  // lower_bound finds the first key that is not less than the request, so the equality check is
  // what rejects a near miss. For example, "/index.htm" lands on "/index.html" but does not match
  // it.
  const auto it = std::ranges::lower_bound(table, key, {}, &Asset::key);
  return it != table.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::vector<std::uint8_t>> decode(const Asset& asset) {
  // One spare byte: a zero-length buffer may have no address, which the decoder refuses.
  std::vector<std::uint8_t> out(asset.size + 1);
  // decoded goes in as the buffer's capacity and comes out as the count of bytes written. The
  // spare byte lets a stream that inflates to more than asset.size show up as decoded == size + 1,
  // which is then refused.
  std::size_t decoded = out.size();
  if (BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != asset.size) {
    return std::nullopt;
  }
  // Drops the spare byte.
  out.resize(decoded);
  return out;
}

// Returns -1 for a character that is not a hex digit, so that percent_decode can test both digits
// before it uses either of them.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes the byte XX; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The condition i + 2 < size requires both digits to be present, so "%4" at the end stays
    // literal. "%73" becomes 7*16+3 = 0x73, the letter s. i += 2 and the loop's ++i together step
    // past the whole escape.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Only ASCII whitespace counts here, so splitting the policy never depends on the process locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// 16 random bytes, encoded in padded original base64, give 24 characters. The buffer size includes
// the terminating NUL that sodium_bin2base64 writes, which is where std::string(b64.data()) stops.
std::string fresh_nonce() {
  std::array<unsigned char, 16> random{};
  randombytes_buf(random.data(), random.size());
  std::array<char, sodium_base64_ENCODED_LEN(16, sodium_base64_VARIANT_ORIGINAL)> b64{};
  sodium_bin2base64(b64.data(), b64.size(), random.data(), random.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'nonce-" + std::string(b64.data()) + "'";
}

}  // namespace

std::span<const Asset> entries() { return detail::table(); }

std::optional<std::vector<std::uint8_t>> get(std::string_view key) {
  const Asset* asset = find_asset(key);
  if (asset == nullptr) return std::nullopt;
  return decode(*asset);
}

// The common script hashes come first, followed by the hashes from every row whose key matches. A
// key with no row gets only the common hashes.
std::vector<std::string_view> script_hashes(std::string_view html_key) {
  const auto common = detail::script_hashes();
  std::vector<std::string_view> hashes(common.begin(), common.end());
  for (const auto& page : detail::page_hashes()) {
    if (page.key == html_key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

// The query and fragment are cut, and the trailing "/" removed, before decoding. An encoded "%2F"
// or "%3F" therefore survives into the file name. Only one leading "/" is removed, so "//a"
// becomes "/a".
std::string request_file(std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string file = glyfo_core::text::repaired(percent_decode(path));
  if (file.starts_with('/')) file.erase(0, 1);
  if (file.empty()) file = "index.html";
  return file;
}

// For example, "settings" tries "/settings" and then "/settings.html", which matches. The last
// candidate, "/index.html", is a table key, so the result is empty only when the table lacks that
// page.
std::optional<std::string> find_key(std::string_view request_path) {
  std::string base = request_file(request_path);
  base.insert(base.begin(), '/');
  for (std::string key : {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
    if (find_asset(key) != nullptr) return key;
  }
  return std::nullopt;
}

std::string_view content_type(std::string_view key) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr std::array<Type, 17> types{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  }};
  // A dot counts as starting an extension only when it comes after the last slash, so
  // "/dir.js/blob" has none. The comparison covers the whole extension, ignores ASCII case and
  // ignores the locale, so "/LOGO.SVG" matches ".svg" and ".htm" does not match ".html".
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto extension = key.substr(dot);
    for (const auto& type : types) {
      if (glyfo_core::text::equal_ignoring_ascii_case(extension, type.extension)) return type.mime;
    }
  }
  return "application/octet-stream";
}

// The policy is split on ';', each part is trimmed, empty parts are dropped, and the parts are
// joined again with "; ". Sources go only to the first directive whose whole name equals the given
// one, ignoring ASCII case, so "script-src-elem" does not count as a match.
std::string with_sources(std::string_view policy, std::string_view directive,
                         std::span<const std::string_view> sources) {
  std::vector<std::string> directives;
  bool found = false;
  while (!policy.empty()) {
    const auto end = policy.find(';');
    const auto part = trim(policy.substr(0, end));
    // When no ';' remains, this part was the last one, and emptying the policy ends the loop.
    policy = end == std::string_view::npos ? std::string_view() : policy.substr(end + 1);
    if (part.empty()) continue;
    std::string text(part);
    const auto name = part.substr(0, part.find_first_of(" \t\n\r\f"));
    if (!found && glyfo_core::text::equal_ignoring_ascii_case(name, directive)) {
      found = true;
      for (const auto source : sources) (text += ' ') += source;
    }
    directives.push_back(std::move(text));
  }
  if (!found) {
    std::string text = std::string(directive) + " 'self'";
    for (const auto source : sources) (text += ' ') += source;
    directives.push_back(std::move(text));
  }
  std::string out;
  for (const auto& text : directives) {
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

glyfo_desktop::AssetResolver resolver(std::string csp) {
  // Readies the random source for the nonces; repeated calls are harmless. Should it fail,
  // randombytes_buf opens its source on first use (and stops the program if it has none).
  [[maybe_unused]] const int ready = sodium_init();
  // The lambda owns the policy text. A request that matches no key, or whose entry fails to
  // decode, gets nothing back.
  return [csp = std::move(csp)](std::string_view path) -> std::optional<glyfo_desktop::ServedAsset> {
    const auto key = find_key(path);
    if (!key) return std::nullopt;
    auto body = get(*key);
    if (!body) return std::nullopt;
    const auto type = content_type(*key);
    glyfo_desktop::ServedAsset served{std::string(type), std::move(*body), std::nullopt};
    // Whatever is served as HTML runs scripts, so whatever is served as HTML gets the policy.
    if (type.starts_with("text/html")) {
      // The policy travels as the response header; the page itself is served unchanged. The
      // nonce is new for every response, so it can never be guessed from an earlier page.
      const std::string nonce = fresh_nonce();
      // The nonce comes first, followed by the common hashes and then the page's hashes. With the
      // policy in the tests, the header ends "; script-src 'self' 'nonce-…' 'sha256-…'".
      std::vector<std::string_view> sources{nonce};
      const auto hashes = script_hashes(*key);
      sources.insert(sources.end(), hashes.begin(), hashes.end());
      served.csp = with_sources(csp, "script-src", sources);
    }
    return served;
  };
}

}  // namespace glyfo_assets
