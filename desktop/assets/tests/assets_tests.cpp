/*
 * Checks the packed table against the front-end build that is still on disk, then checks each step
 * of the resolver. The steps covered are exact-key lookup, how request paths are decoded and fall
 * back, content types, and the policy built for pages. Script hashes are recomputed with
 * libsodium's SHA-256 and compared with what script_hashes reports.
 */
#include <glyfo_assets/assets.hpp>

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The build output the table was packed from, read straight from disk.
std::map<std::string, std::vector<std::uint8_t>> dist_on_disk() {
  // GLYFO_TEST_DIST_DIR and GLYFO_TEST_DIST_SKIP are expected as compile definitions: the build
  // folder, and the relative path of a file to leave out.
  const fs::path dist = GLYFO_TEST_DIST_DIR;
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // The front-end build's completion stamp, when it lies in the folder, is not a page file.
    if (entry.path().lexically_relative(dist).generic_string() == GLYFO_TEST_DIST_SKIP) continue;
    std::vector<std::uint8_t> bytes(entry.file_size());
    std::ifstream in(entry.path(), std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(in) << entry.path();
    // The key is "/" plus the path relative to the folder with forward slashes, which is the form
    // the table uses.
    files["/" + entry.path().lexically_relative(dist).generic_string()] = std::move(bytes);
  }
  return files;
}

// A 32-byte digest encodes to 44 base64 characters. "'sha256-" adds 8 characters and the closing
// quote adds 1, giving the 53 that is checked below.
std::string sha256_source(std::span<const std::uint8_t> bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// The table holds exactly the files on disk, in the same order, and each entry decodes to the
// file's bytes at the size the entry recorded.
TEST(AssetTable, EveryFileDecodesByteForByteInKeyOrder) {
  const auto disk = dist_on_disk();
  ASSERT_FALSE(disk.empty());
  const auto table = glyfo_assets::entries();
  std::vector<std::string> keys;
  for (const auto& asset : table) keys.emplace_back(asset.key);
  std::vector<std::string> disk_keys;
  for (const auto& [key, bytes] : disk) disk_keys.push_back(key);
  EXPECT_EQ(keys, disk_keys);  // std::map orders keys the way the table does

  for (const auto& asset : table) {
    const auto decoded = glyfo_assets::get(asset.key);
    ASSERT_TRUE(decoded.has_value()) << asset.key;
    EXPECT_EQ(*decoded, disk.at(std::string(asset.key))) << asset.key;
    EXPECT_EQ(asset.size, decoded->size());
  }
  EXPECT_TRUE(disk.contains("/index.html"));
  EXPECT_TRUE(disk.contains("/settings.html"));
}

// get does no normalising. A relative key, a different case, a trailing slash and the empty key
// all miss; only find_key maps request paths to keys.
TEST(AssetTable, LookupIsByExactKey) {
  EXPECT_TRUE(glyfo_assets::get("/index.html").has_value());
  for (const std::string_view key : {"index.html", "/index.htm", "/INDEX.HTML", "/index.html/", "", "/"}) {
    EXPECT_FALSE(glyfo_assets::get(key).has_value()) << key;
  }
}

TEST(AssetTable, ScriptHashesAreTheSortedHashesOfTheDecodedScripts) {
  // libsodium has to be initialised before it hashes.
  ASSERT_GE(sodium_init(), 0);
  std::vector<std::string> expected;
  for (const auto& asset : glyfo_assets::entries()) {
    if (asset.key.ends_with(".js")) expected.push_back(sha256_source(*glyfo_assets::get(asset.key)));
  }
  ASSERT_FALSE(expected.empty());
  std::ranges::sort(expected);
  // script_hashes keeps the common hashes in ascending order, so they equal the sorted list of
  // hashes of the decoded ".js" entries.
  for (const std::string_view page : {"/index.html", "/settings.html"}) {
    const auto hashes = glyfo_assets::script_hashes(page);
    // Neither page has an inline script, so the list is the script files' hashes alone.
    EXPECT_EQ(std::vector<std::string>(hashes.begin(), hashes.end()), expected) << page;
    for (const auto hash : hashes) EXPECT_EQ(hash.size(), 53U);
  }
}

struct PathCase {
  std::string_view request;
  std::string_view key;
};

TEST(AssetResolver, RequestsFindTheirPageOrFallBackToThePicker) {
  // For example, "//" loses its trailing "/", and then its leading "/", and becomes index.html.
  // "%2F%2Fsettings" becomes "/settings", whose key "//settings" misses, so the picker answers.
  // "/assets/../settings.html" is looked up exactly as written and also misses.
  const std::vector<PathCase> cases = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"//", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"index", "/index.html"},
      {"settings", "/settings.html"},
      {"settings/", "/settings.html"},
      {"/settings", "/settings.html"},
      {"%73ettings", "/settings.html"},
      {"settings.html", "/settings.html"},
      {"/settings.html#ai", "/settings.html"},
      {"settings.html?section=ai", "/settings.html"},
      {"logo.svg", "/logo.svg"},
      {"/logo.svg/", "/logo.svg"},
      {"unknown", "/index.html"},
      {"/assets", "/index.html"},
      {"assets/missing.js", "/index.html"},
      // Decoding only forms a lookup key: nothing walks a folder, so nothing can escape one.
      {"../../etc/passwd", "/index.html"},
      {"%2e%2e/%2e%2e/etc/passwd", "/index.html"},
      {"/assets/../settings.html", "/index.html"},
      {"settings%00", "/index.html"},
      {"%00", "/index.html"},
      {"%2F%2Fsettings", "/index.html"},
      {"%FF%FE", "/index.html"},
      {"%", "/index.html"},
      {"%zz", "/index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glyfo_assets::find_key(c.request), std::optional<std::string>(c.key)) << '"' << c.request << '"';
  }
}

struct DecodeCase {
  std::string_view request;
  std::string_view file;
};

TEST(AssetResolver, RequestPathsArePercentDecodedWithInvalidUtf8Replaced) {
  // "%F0%9F%98x" decodes to three bytes that begin a 4-byte sequence and are followed by x, so the
  // cut sequence is repaired into a single U+FFFD.
  const std::vector<DecodeCase> cases = {
      {"/", "index.html"},
      {"", "index.html"},
      {"a%20b/", "a b"},
      {"a%2F", "a/"},  // the trailing "/" goes before decoding, an encoded one stays
      {"//a", "/a"},
      {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%F0%9F%98x", "\xEF\xBF\xBDx"},                               // a cut sequence is one replacement
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                         // overlong
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},          // a surrogate
      {"%F4%90%80%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"%", "%"},
      {"%4", "%4"},
      {"%4g", "%4g"},
      {"x%00y", std::string_view("x\0y", 3)},
      {"page?x=1#y", "page"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glyfo_assets::request_file(c.request), c.file) << '"' << c.request << '"';
  }
}

// This policy has no script-src, so the resolver adds one at the end.
constexpr std::string_view policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-src 'none'";

TEST(AssetResolver, PagesCarryThePolicyWithTheirScriptSources) {
  const auto resolve = glyfo_assets::resolver(std::string(policy));
  for (const std::string_view page : {"/index.html", "/settings.html"}) {
    const auto served = resolve(page);
    ASSERT_TRUE(served.has_value()) << page;
    EXPECT_EQ(served->mime_type, "text/html; charset=utf-8");
    EXPECT_EQ(served->body, *glyfo_assets::get(page));
    ASSERT_TRUE(served->csp.has_value());

    // The header is the whole policy followed by the added directive. nonce_end is the quote that
    // closes the nonce.
    const std::string head = std::string(policy) + "; script-src 'self' 'nonce-";
    ASSERT_TRUE(served->csp->starts_with(head)) << *served->csp;
    const auto nonce_end = served->csp->find('\'', head.size());
    ASSERT_NE(nonce_end, std::string::npos);
    // 16 bytes need at least 22 base64 characters before any padding.
    EXPECT_GE(nonce_end - head.size(), 22U);  // 16 random bytes
    std::string tail;
    for (const auto hash : glyfo_assets::script_hashes(page)) (tail += ' ') += hash;
    EXPECT_EQ(served->csp->substr(nonce_end + 1), tail);
    // script-src appears exactly once, so the resolver added the directive and did not duplicate
    // an existing one.
    EXPECT_EQ(served->csp->find("script-src"), served->csp->rfind("script-src"));
  }
  // A nonce is good for one response only.
  EXPECT_NE(resolve("/")->csp, resolve("/")->csp);
}

TEST(AssetResolver, OtherFilesCarryTheirTypeAndNoPolicy) {
  const auto resolve = glyfo_assets::resolver(std::string(policy));
  // Each key resolves to itself, because the first candidate in find_key is the key itself. Only
  // the ".html" entries carry a policy, which shows that no other entry is served as HTML.
  for (const auto& asset : glyfo_assets::entries()) {
    const auto served = resolve(asset.key);
    ASSERT_TRUE(served.has_value()) << asset.key;
    EXPECT_EQ(served->mime_type, glyfo_assets::content_type(asset.key));
    EXPECT_EQ(served->csp.has_value(), asset.key.ends_with(".html")) << asset.key;
  }
  // An unknown path is answered with the picker page's bytes.
  EXPECT_EQ(resolve("/nowhere")->body, *glyfo_assets::get("/index.html"));
}

TEST(AssetResolver, ContentTypesFollowTheExtension) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/picker-a1.js", "text/javascript"},
      {"/assets/styles-a1.css", "text/css"},
      {"/logo.svg", "image/svg+xml"},
      {"/LOGO.SVG", "image/svg+xml"},
      {"/data.json", "application/json"},
      {"/font.woff2", "font/woff2"},
      {"/blob", "application/octet-stream"},
      {"/dir.js/blob", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(glyfo_assets::content_type(key), type) << key;
}

// The program runs in the user's locale (GTK sets it), and in a Turkish one the C library
// lower-cases I to I: names must still match without regard to ASCII case.
TEST(AssetResolver, NamesMatchWithoutCaseInATurkishLocale) {
  // The current locale is saved so that it can be restored afterwards. When tr_TR.UTF-8 is
  // missing, setlocale fails and leaves the locale as it was, so skipping needs no restore.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) GTEST_SKIP() << "no tr_TR.UTF-8 locale";
  EXPECT_EQ(glyfo_assets::content_type("/FAVICON.ICO"), "image/vnd.microsoft.icon");
  EXPECT_EQ(glyfo_assets::with_sources("SCRIPT-SRC x", "script-src", std::vector<std::string_view>{"'sha256-a'"}),
            "SCRIPT-SRC x 'sha256-a'");
  std::setlocale(LC_ALL, before.c_str());
}

TEST(AssetResolver, SourcesJoinTheirDirectiveOrCreateItAfterSelf) {
  const std::vector<std::string_view> one = {"'sha256-a'"};
  struct Case {
    std::string_view policy;
    std::span<const std::string_view> sources;
    std::string_view expected;
  };
  // The cases cover a directive that is added after 'self', a directive that is present and gets
  // the sources after its own, an uppercase name that keeps its spelling, stray whitespace and
  // empty parts that are dropped, an empty policy with no sources, and a longer name that does not
  // match.
  const std::vector<Case> cases = {
      {"default-src 'self'", one, "default-src 'self'; script-src 'self' 'sha256-a'"},
      {"script-src 'self' blob:; img-src *", one, "script-src 'self' blob: 'sha256-a'; img-src *"},
      {"SCRIPT-SRC x", one, "SCRIPT-SRC x 'sha256-a'"},
      {" default-src 'self' ;; ", one, "default-src 'self'; script-src 'self' 'sha256-a'"},
      {"", {}, "script-src 'self'"},
      {"script-src-elem x", one, "script-src-elem x; script-src 'self' 'sha256-a'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glyfo_assets::with_sources(c.policy, "script-src", c.sources), c.expected) << c.policy;
  }
}

}  // namespace
