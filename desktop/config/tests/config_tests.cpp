/*
 * Checks the compiled-in configuration against fixed expectations: identity and the exact policy
 * text, every property of the single picker window, the one grant, and package data. It also
 * covers the updater's endpoint and key and the default icon's pixels. The updater test decodes
 * the key with libsodium's Base64 and checks it layer by layer. The icon tests sample single
 * pixels at chosen coordinates rather than comparing whole images. The last test checks that the
 * build put the bundle icon files in the folder named by GLYFO_TEST_ICONS_DIR.
 */
#include <glyfo_config/config.hpp>

#include <glyfo/build_settings.hpp>

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(Configuration, IdentityAndPolicy) {
  const auto config = glyfo_config::configuration();
  EXPECT_EQ(config.product_name, "Glyfo");
  EXPECT_EQ(config.version, glyfo::build::version);
  EXPECT_EQ(config.identifier, glyfo::build::app_id);
  // The length is pinned whatever value the build settings supply.
  EXPECT_EQ(config.identifier.size(), 13U);
  // Directive order matters to whoever reads or patches the header; script-src is added per page.
  EXPECT_EQ(config.csp,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; "
            "form-action 'none'; frame-src 'none'");
  // Fails on its own if a script-src slips in while the full text above is being updated.
  EXPECT_EQ(config.csp.find("script-src"), std::string::npos);
#ifdef GLYFO_DEV_SERVER
  EXPECT_EQ(config.dev_url, "http://127.0.0.1:1441/");
#else
  // Without GLYFO_DEV_SERVER no development address may be set.
  EXPECT_FALSE(config.dev_url.has_value());
#endif
}

TEST(Configuration, OnlyThePickerWindowHiddenBorderlessAndFloating) {
  const auto config = glyfo_config::configuration();
  ASSERT_EQ(config.windows.size(), 1U);
  const auto& w = config.windows.front();
  EXPECT_EQ(w.label, "picker");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Glyfo");
  EXPECT_EQ(w.width, 380);
  EXPECT_EQ(w.height, 480);
  EXPECT_FALSE(w.min_width.has_value());
  EXPECT_FALSE(w.min_height.has_value());
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.transparent);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.visible);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_TRUE(w.panel);
  EXPECT_TRUE(w.visible_on_all_workspaces);
  EXPECT_TRUE(w.skip_taskbar);
  EXPECT_TRUE(w.focus);
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.create);
  // Fields that configuration never sets are pinned too, so a changed default in WindowConfig
  // shows up here.
  EXPECT_FALSE(w.overlay_title_bar);
  EXPECT_FALSE(w.hidden_title);
}

TEST(Configuration, OneLocalGrantForBothWindows) {
  const auto grants = glyfo_config::permissions();
  ASSERT_EQ(grants.size(), 1U);
  // Order matters: vectors compare element by element.
  EXPECT_EQ(grants[0].windows, (std::vector<std::string>{"picker", "settings"}));
  EXPECT_EQ(grants[0].permissions,
            (std::vector<glyfo_desktop::Permission>{glyfo_desktop::Permission::CoreDefault,
                                                    glyfo_desktop::Permission::AllowStartDragging}));
}

TEST(Configuration, PackageInfo) {
  const auto info = glyfo_config::package_info();
  EXPECT_EQ(info.name, "Glyfo");
  EXPECT_EQ(info.version, glyfo::build::version);
  // Only the length and the final full stop are pinned, not the wording.
  EXPECT_EQ(info.description.size(), 68U);
  EXPECT_EQ(info.description.back(), '.');
  EXPECT_EQ(info.package_name, "glyfo");
}

// Returns an empty vector on malformed input, which callers treat as failure; a buffer as long as
// the text always suffices because decoding shrinks it.
std::vector<unsigned char> base64_decode(std::string_view text) {
  std::vector<unsigned char> out(text.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  out.resize(len);
  return out;
}

// The updater can verify nothing unless the key has minisign's public-key form.
TEST(Configuration, UpdaterKeyIsAMinisignPublicKey) {
  const auto config = glyfo_config::configuration();
  EXPECT_EQ(config.updater.endpoints, std::vector<std::string>{std::string(glyfo::build::update_endpoint)});
  ASSERT_EQ(config.updater.endpoints.size(), 1U);
  EXPECT_TRUE(config.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(config.updater.endpoints[0].ends_with("/download/latest.json"));

  // 152 Base64 characters decode to at most 114 bytes, which must hold the comment line, a newline
  // and the key line.
  ASSERT_EQ(config.updater.pubkey.size(), 152U);
  const auto text_bytes = base64_decode(config.updater.pubkey);
  ASSERT_FALSE(text_bytes.empty());
  const std::string text(text_bytes.begin(), text_bytes.end());
  const auto newline = text.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string comment = text.substr(0, newline);
  std::string key_line = text.substr(newline + 1);
  // One trailing newline after the key line is allowed and dropped.
  if (key_line.ends_with('\n')) key_line.pop_back();
  EXPECT_EQ(key_line.find('\n'), std::string::npos);

  const std::string prefix = "untrusted comment: minisign public key ";
  ASSERT_TRUE(comment.starts_with(prefix)) << comment;
  const std::string key_id = comment.substr(prefix.size());
  // 16 hex digits spell the 8-byte key id.
  ASSERT_EQ(key_id.size(), 16U);
  EXPECT_EQ(key_id.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos);

  const auto key = base64_decode(key_line);
  // 42 bytes: a 2-byte algorithm tag, an 8-byte key id and a 32-byte public key.
  ASSERT_EQ(key.size(), 42U);
  EXPECT_EQ(key[0], 'E');
  EXPECT_EQ(key[1], 'd');
  // The comment prints the 8-byte key id as a little-endian number.
  std::string id_from_key;
  // Reading bytes 9 down to 2 gives most-significant-first text, so id bytes 01 02 03 04 05 06 07
  // 08 print as "0807060504030201".
  for (int i = 9; i >= 2; --i) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto byte = key[static_cast<std::size_t>(i)];
    id_from_key += hex[byte >> 4];
    id_from_key += hex[byte & 0xF];
  }
  std::string upper_id = key_id;
  // Upper-cased so that either case of hex digits in the comment matches.
  for (auto& c : upper_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(id_from_key, upper_id);
}

struct Pixel {
  std::uint8_t r, g, b, a;
};

Pixel pixel(const glyfo_desktop::Icon& icon, std::size_t x, std::size_t y) {
  // Row-major with 4 bytes per pixel: (2,16) on a 32-wide icon starts at byte (16*32+2)*4 = 2056.
  const std::size_t i = (y * icon.width + x) * 4;
  return {icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2], icon.rgba[i + 3]};
}

// The thresholds leave room for antialiasing at the edges of the white shapes.
bool is_white(Pixel p) { return p.a == 255 && p.r > 240 && p.g > 240 && p.b > 240; }
bool is_accent(Pixel p) {
  // Each channel may differ by up to 6 from the expected accent value.
  auto near = [](int v, int want) { return v >= want - 6 && v <= want + 6; };
  return p.a == 255 && near(p.r, 0xc2) && near(p.g, 0x32) && near(p.b, 0x7a);
}

TEST(DefaultIcon, RoundedAccentSquareWithAWinkingFace) {
  const auto icon = glyfo_config::default_icon();
  ASSERT_EQ(icon.width, 32U);
  ASSERT_EQ(icon.height, 32U);
  // 32 × 32 pixels × 4 bytes = 4096.
  ASSERT_EQ(icon.rgba.size(), 4096U);

  // A transparent margin two pixels wide all round.
  for (std::size_t y = 0; y < 32; ++y) {
    for (std::size_t x = 0; x < 32; ++x) {
      // Columns and rows 0–1 and 30–31 form the margin.
      const bool margin = x < 2 || y < 2 || x >= 30 || y >= 30;
      if (margin) {
        EXPECT_EQ(pixel(icon, x, y).a, 0) << x << "," << y;
      }
    }
  }
  // Rounded corners: the square's corner pixel is (partly) cut, its edges' middles are not.
  EXPECT_LT(pixel(icon, 2, 2).a, 255);
  EXPECT_TRUE(is_accent(pixel(icon, 2, 16)));
  EXPECT_TRUE(is_accent(pixel(icon, 16, 2)));
  EXPECT_TRUE(is_accent(pixel(icon, 16, 16)));  // between the eyes and the smile

  EXPECT_TRUE(is_white(pixel(icon, 11, 12)));  // the open eye is round: white through its middle
  EXPECT_TRUE(is_white(pixel(icon, 11, 13)));
  EXPECT_TRUE(is_white(pixel(icon, 20, 12)));  // the closed eye is a thin arc
  EXPECT_FALSE(is_white(pixel(icon, 20, 14)));
  EXPECT_TRUE(is_white(pixel(icon, 16, 21)));  // the bottom of the smile
}

TEST(DefaultIcon, BundleIconsAreRendered) {
  // GLYFO_TEST_ICONS_DIR is defined by the build as the folder holding the rendered icons.
  const std::filesystem::path dir = GLYFO_TEST_ICONS_DIR;
  for (const auto* name : {"32x32.png", "128x128.png", "128x128@2x.png"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / name)) << name;
  }
}

}  // namespace
