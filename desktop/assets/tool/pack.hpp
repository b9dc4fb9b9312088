// Turns the pages' build output into the compiled-in asset table.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glyfo_asset_pack {

struct SourceFile {
  std::string key;  // "/" + the path inside the build output folder, '/'-separated
  std::vector<std::uint8_t> bytes;
};

// Every regular file below `dist` except those whose relative path is in `skip`, sorted by key.
std::expected<std::vector<SourceFile>, std::string> collect(const std::filesystem::path& dist,
                                                            std::span<const std::string> skip);

// One complete Brotli stream at the highest quality.
std::expected<std::vector<std::uint8_t>, std::string> compress(std::span<const std::uint8_t> bytes);

// "'sha256-<standard Base64 with padding>'": a CSP hash source over the bytes as given.
std::string hash_source(std::span<const std::uint8_t> bytes);
std::string hash_source(std::string_view text);

// The text of each <script> element without a src attribute, with line ends as the browser's
// parser leaves them (CR LF and lone CR become LF), so that its hash matches what the page runs.
std::vector<std::string> inline_scripts(std::string_view html);

// The C++ source that defines the table: entries sorted by key, the sorted hashes of every
// ".js" file and, per HTML file, the hashes of its inline scripts.
std::expected<std::string, std::string> render_table(std::span<const SourceFile> files);

}  // namespace glyfo_asset_pack
