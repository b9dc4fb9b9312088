/*
 * Tests the asset packer's pieces against independent references. Hash sources are checked against
 * SHA-256 digests computed outside the code, and Brotli streams are decoded back with the
 * library's own decoder. Inline script extraction is checked against a table of HTML edge cases,
 * and collection and table rendering run against a real folder. The TempDist fixture gives each
 * test its own folder under the system temp directory, named by process id and test name and
 * holding an assets subfolder, and removes it afterwards. The table test checks ordering by the
 * positions at which hashes appear in the rendered source text.
 */
#include "pack.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

namespace pack = glyfo_asset_pack;

// Copies the characters as bytes so text inputs compare directly with the byte vectors the packer
// returns.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> brotli_decode(std::span<const std::uint8_t> stream, std::size_t size) {
  // One byte more than expected, so a stream that decodes to one extra byte still decodes fully
  // and then fails the comparison by its length.
  std::vector<std::uint8_t> out(size + 1);
  // In: the buffer's capacity; out: the number of bytes actually written.
  std::size_t decoded = out.size();
  EXPECT_EQ(BrotliDecoderDecompress(stream.size(), stream.data(), &decoded, out.data()),
            BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(decoded);
  return out;
}

TEST(Pack, HashSourcesMatchAnIndependentSha256) {
  ASSERT_GE(sodium_init(), 0);
  // Digests from `openssl dgst -sha256 -binary | base64`.
  EXPECT_EQ(pack::hash_source(std::string_view("alert(1)")), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
  EXPECT_EQ(pack::hash_source(std::string_view("")), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // 8 characters of "'sha256-", 44 Base64 characters for the 32 digest bytes and the closing quote
  // make 53.
  EXPECT_EQ(pack::hash_source(std::string_view("x")).size(), 53U);
}

TEST(Pack, CompressionRoundTrips) {
  // A fixed seed keeps the noise the same on every run.
  std::mt19937 random(7);
  std::vector<std::uint8_t> noise(70000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "export const row" + std::to_string(i) + " = \"\\u{1F600}\";\n";
  // Covers the empty stream, a single byte, 70000 random bytes that barely compress, and highly
  // repetitive text.
  for (const auto& input : {std::vector<std::uint8_t>{}, bytes_of("a"), noise, bytes_of(text)}) {
    const auto stream = pack::compress(input);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(brotli_decode(*stream, input.size()), input);
  }
  // The repetitive text must shrink below a tenth of its length.
  EXPECT_LT(pack::compress(bytes_of(text))->size(), text.size() / 10);
}

// One HTML input and the inline script texts expected from it, in document order; name labels a
// failure.
struct InlineCase {
  const char* name;
  std::string_view html;
  std::vector<std::string> scripts;
};

TEST(Pack, InlineScriptsAreThoseWithoutSrc) {
  // Each case pins a tokenizer rule. src counts only as a whole attribute name, in any case, and a
  // quoted '>' does not end a tag. Comments and the other raw-text elements hide tags, and only
  // "</script" ends a script. CR and CR LF become LF. An unclosed element runs to the end, while
  // an unclosed start tag yields nothing.
  const std::vector<InlineCase> cases = {
      {"external", R"(<script type="module" crossorigin src="/assets/a.js"></script>)", {}},
      {"inline", "<script>alert(1)</script>", {"alert(1)"}},
      {"upper case, spaced end tag", "<SCRIPT type=\"module\">x()</SCRIPT >", {"x()"}},
      {"src in another attribute's name", "<script data-src=\"x\">a()</script>", {"a()"}},
      {"unquoted upper-case src", "<script SRC=x.js>ignored</script>", {}},
      {"empty src is still external", "<script src>ignored</script>", {}},
      {"quoted >", "<script title=\"a>b\">c()</script>", {"c()"}},
      {"two pages' worth", "<script>a</script><p>t</p><script src=b.js></script><script>c</script>", {"a", "c"}},
      {"empty inline", "<script></script>", {""}},
      {"in a comment", "<!-- <script>no()</script> --><script>yes()</script>", {"yes()"}},
      {"inside a style", "<style>/* <script>no()</script> */</style>", {}},
      {"inside a title", "<title><script>no()</script></title>", {}},
      {"not a script tag", "<scripts>no()</scripts><scriptx>no()</scriptx>", {}},
      {"other end tags are text", "<script>if (a</b) f(\"<script>\")</script>", {"if (a</b) f(\"<script>\")"}},
      {"line ends as parsed", "<script>\r\na()\rb()\n</script>", {"\na()\nb()\n"}},
      {"unterminated", "<p><script>late()", {"late()"}},
      {"unterminated tag", "<script type=\"module", {}},
  };
  for (const auto& c : cases) {
    // Streaming c.name names the failing case in the test output.
    EXPECT_EQ(pack::inline_scripts(c.html), c.scripts) << c.name;
  }
}

class TempDist : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests from sharing a folder.
    root_ = std::filesystem::temp_directory_path() /
            ("glyfo_pack_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "assets");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::string& relative, std::string_view text) {
    // Binary mode writes the text byte for byte, so the collected bytes match it exactly.
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  std::filesystem::path root_;
};

TEST_F(TempDist, CollectsEveryFileSortedByKey) {
  write("settings.html", "s");
  write("index.html", "i");
  write("assets/b.js", "b");
  write("assets/a.css", "a");
  // done.stamp is dropped by its relative path in skip, not by its name or extension.
  write("done.stamp", "");
  const std::vector<std::string> skip = {"done.stamp"};
  const auto files = pack::collect(root_, skip);
  ASSERT_TRUE(files.has_value()) << files.error();
  std::vector<std::string> keys;
  for (const auto& f : *files) keys.push_back(f.key);
  // Keys gain a leading '/' and sort as strings, so the assets folder's files come before the
  // top-level pages.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/a.css", "/assets/b.js", "/index.html", "/settings.html"}));
  // Index 1 is /assets/b.js after sorting, which shows the bytes travel with their key.
  EXPECT_EQ((*files)[1].bytes, bytes_of("b"));

  // A folder that does not exist is an error, not an empty list.
  EXPECT_FALSE(pack::collect(root_ / "missing", {}).has_value());
}

TEST_F(TempDist, TableHoldsSortedScriptHashesAndInlineScriptHashesPerPage) {
  // One inline and one external script, so only the inline one's text should be hashed into this
  // page's list.
  write("index.html", "<script>alert(1)</script><script src=/assets/x.js></script>");
  write("assets/x.js", "x");
  write("assets/y.js", "y");
  write("assets/z.css", "z");
  const auto files = pack::collect(root_, {});
  ASSERT_TRUE(files.has_value());
  const auto source = pack::render_table(*files);
  ASSERT_TRUE(source.has_value());

  // Sorted here as render_table sorts them, so the first in order must appear first in the source.
  std::vector<std::string> js = {pack::hash_source(std::string_view("x")), pack::hash_source(std::string_view("y"))};
  std::ranges::sort(js);
  const auto first = source->find(js[0]);
  const auto second = source->find(js[1]);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_EQ(source->find(pack::hash_source(std::string_view("z"))), std::string::npos);  // style sheets get no hash
  const auto inline_hash = source->find(pack::hash_source(std::string_view("alert(1)")));
  EXPECT_NE(inline_hash, std::string::npos);
  // Page lists are written after the script hash list, so the inline hash lies beyond both file
  // hashes.
  EXPECT_GT(inline_hash, second);
}

}  // namespace
