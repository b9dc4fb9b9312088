#include "pack.hpp"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <system_error>

namespace glyfo_asset_pack {
namespace {

namespace fs = std::filesystem;

std::expected<std::vector<std::uint8_t>, std::string> read_file(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) {
    return std::unexpected("cannot open " + path.string());
  }
  std::vector<std::uint8_t> bytes(size);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)) || in.peek() != EOF) {
    return std::unexpected("cannot read " + path.string() + " whole");
  }
  return bytes;
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::ranges::equal(text.substr(text.size() - suffix.size()), suffix, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

bool starts_with_ci_at(std::string_view text, std::size_t at, std::string_view prefix) {
  if (at > text.size() || text.size() - at < prefix.size()) return false;
  return ends_with_ci(text.substr(at, prefix.size()), prefix);
}

std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (starts_with_ci_at(text, i, needle)) return i;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// After "<name": a tag name ends at white space, '/' or '>'.
bool tag_name_ends(std::string_view html, std::size_t at) {
  return at < html.size() && (is_space(html[at]) || html[at] == '/' || html[at] == '>');
}

struct OpenTag {
  std::size_t content_begin = std::string_view::npos;  // npos: the tag never closes
  bool has_src = false;
};

// Reads the attributes of a start tag from just after its name up to and including '>'.
OpenTag read_start_tag(std::string_view html, std::size_t at) {
  OpenTag tag;
  std::size_t j = at;
  while (j < html.size() && html[j] != '>') {
    if (is_space(html[j]) || html[j] == '/') {
      ++j;
      continue;
    }
    const std::size_t name_begin = j++;  // a leading '=' belongs to the name
    while (j < html.size() && !is_space(html[j]) && html[j] != '/' && html[j] != '>' && html[j] != '=') {
      ++j;
    }
    if (j - name_begin == 3 && starts_with_ci_at(html, name_begin, "src")) {
      tag.has_src = true;
    }
    while (j < html.size() && is_space(html[j])) ++j;
    if (j < html.size() && html[j] == '=') {
      ++j;
      while (j < html.size() && is_space(html[j])) ++j;
      if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
        const auto close = html.find(html[j], j + 1);
        j = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (j < html.size() && !is_space(html[j]) && html[j] != '>') ++j;
      }
    }
  }
  if (j < html.size()) tag.content_begin = j + 1;
  return tag;
}

std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void append_string_literal(std::string& out, std::string_view text) {
  static constexpr char digits[] = "01234567";
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += ch;
    } else {
      out += '\\';
      out += digits[(c >> 6) & 7];
      out += digits[(c >> 3) & 7];
      out += digits[c & 7];
    }
  }
  out += '"';
}

void append_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += (i % 16 == 0) ? "\n    " : " ";
    out += "0x";
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 0xf];
    out += ',';
  }
  out += '\n';
}

}  // namespace

std::expected<std::vector<SourceFile>, std::string> collect(const fs::path& dist, std::span<const std::string> skip) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) {
    return std::unexpected("not a folder: " + dist.string());
  }
  std::vector<SourceFile> files;
  fs::recursive_directory_iterator it(dist, fs::directory_options::follow_directory_symlink, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string relative = it->path().lexically_relative(dist).generic_string();
    if (std::ranges::find(skip, relative) != skip.end()) continue;
    auto bytes = read_file(it->path());
    if (!bytes) return std::unexpected(bytes.error());
    files.push_back({"/" + relative, std::move(*bytes)});
  }
  if (ec) {
    return std::unexpected("cannot list " + dist.string() + ": " + ec.message());
  }
  std::ranges::sort(files, {}, &SourceFile::key);
  return files;
}

std::expected<std::vector<std::uint8_t>, std::string> compress(std::span<const std::uint8_t> bytes) {
  // An empty input still needs room for the stream's end marker.
  std::vector<std::uint8_t> out(std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 16));
  std::size_t size = out.size();
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                            bytes.data(), &size, out.data()) != BROTLI_TRUE) {
    return std::unexpected(std::string("Brotli compression failed"));
  }
  out.resize(size);
  return out;
}

std::string hash_source(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> b64{};
  sodium_bin2base64(b64.data(), b64.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64.data()) + "'";
}

std::string hash_source(std::string_view text) {
  return hash_source(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  std::size_t i = 0;
  while (i < html.size()) {
    if (html.compare(i, 4, "<!--") == 0) {
      const auto end = html.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    // Script, style and the other raw-text elements hold text, not tags, up to their end tag.
    bool matched = false;
    for (const std::string_view name : {"script", "style", "textarea", "title"}) {
      if (html[i] != '<' || !starts_with_ci_at(html, i + 1, name) || !tag_name_ends(html, i + 1 + name.size())) {
        continue;
      }
      matched = true;
      const OpenTag tag = read_start_tag(html, i + 1 + name.size());
      if (tag.content_begin == std::string_view::npos) return scripts;
      const std::string end_tag = "</" + std::string(name);
      const auto close = find_ci(html, end_tag, tag.content_begin);
      const auto content_end = close == std::string_view::npos ? html.size() : close;
      if (name == "script" && !tag.has_src) {
        scripts.push_back(normalize_line_ends(html.substr(tag.content_begin, content_end - tag.content_begin)));
      }
      i = close == std::string_view::npos ? html.size() : close + end_tag.size();
      break;
    }
    if (!matched) ++i;
  }
  return scripts;
}

std::expected<std::string, std::string> render_table(std::span<const SourceFile> files) {
  std::string out;
  out += "// Generated by glyfo_asset_pack from the pages' build output. Do not edit.\n";
  out += "#include \"asset_table.hpp\"\n\n#include <algorithm>\n#include <array>\n\n";
  out += "namespace glyfo_assets::detail {\nnamespace {\n\n";

  std::vector<std::string> script_hashes;
  for (std::size_t n = 0; n < files.size(); ++n) {
    const auto& file = files[n];
    auto compressed = compress(file.bytes);
    if (!compressed) return std::unexpected(file.key + ": " + compressed.error());
    out += "// " + std::to_string(file.bytes.size()) + " bytes: ";
    append_string_literal(out, file.key);
    out += "\nconstexpr std::uint8_t brotli_" + std::to_string(n) + "[] = {";
    append_bytes(out, *compressed);
    out += "};\n\n";
    if (ends_with_ci(file.key, ".js")) script_hashes.push_back(hash_source(file.bytes));
  }
  std::ranges::sort(script_hashes);

  out += "constexpr std::array<Asset, " + std::to_string(files.size()) + "> assets{{\n";
  for (std::size_t n = 0; n < files.size(); ++n) {
    out += "    {";
    append_string_literal(out, files[n].key);
    out += ", brotli_" + std::to_string(n) + ", " + std::to_string(files[n].bytes.size()) + "},\n";
  }
  out += "}};\n";
  out += "static_assert(std::ranges::is_sorted(assets, {}, &Asset::key), \"lookups search the keys in order\");\n\n";

  out += "constexpr std::array<std::string_view, " + std::to_string(script_hashes.size()) + "> script_hash_list{{\n";
  for (const auto& hash : script_hashes) {
    out += "    ";
    append_string_literal(out, hash);
    out += ",\n";
  }
  out += "}};\n\n";

  std::string pages;
  std::size_t page_count = 0;
  for (const auto& file : files) {
    if (!ends_with_ci(file.key, ".html") && !ends_with_ci(file.key, ".htm")) continue;
    std::vector<std::string> hashes;
    for (const auto& script : inline_scripts(std::string_view(reinterpret_cast<const char*>(file.bytes.data()),
                                                              file.bytes.size()))) {
      hashes.push_back(hash_source(script));
    }
    std::ranges::sort(hashes);
    const std::string name = "page_" + std::to_string(page_count++);
    out += "constexpr std::array<std::string_view, " + std::to_string(hashes.size()) + "> " + name + "{{";
    for (const auto& hash : hashes) {
      out += "\n    ";
      append_string_literal(out, hash);
      out += ",";
    }
    out += "}};\n";
    pages += "    {";
    append_string_literal(pages, file.key);
    pages += ", " + name + "},\n";
  }
  out += "\nconstexpr std::array<PageHashes, " + std::to_string(page_count) + "> page_hash_list{{\n" + pages + "}};\n\n";

  out += "}  // namespace\n\n";
  out += "std::span<const Asset> table() { return assets; }\n";
  out += "std::span<const std::string_view> script_hashes() { return script_hash_list; }\n";
  out += "std::span<const PageHashes> page_hashes() { return page_hash_list; }\n\n";
  out += "}  // namespace glyfo_assets::detail\n";
  return out;
}

}  // namespace glyfo_asset_pack
