// The application updater: reads the update manifest, compares versions, downloads the
// offered program, verifies its minisign signature against the configured public key and
// only then replaces the installed program in one rename.
//
// Manifest (JSON, at the configured endpoint; status 204 also means "no update"):
//   {"version": "0.2.0", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 of .minisig>"}}}
// The package at "url" is the new program file itself. Both are fetched over HTTPS from the
// address given, without following redirects.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glyfo_lib::app_updater {

// ---- Versions (semantic versioning 2.0.0 precedence; build metadata is ignored) ----

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre{};  // pre-release identifiers, empty for a release

  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// "1.2.3", "1.2.3-rc.1+build.5", with an optional leading "v". Nothing when malformed.
std::optional<Version> parse_version(std::string_view text);

// ---- Signatures (minisign, Ed25519) ----

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The configured key: standard Base64 of the two-line minisign public-key text.
std::expected<PublicKey, std::string> read_public_key(std::string_view base64_text);

// Checks a package against the signature (standard Base64 of the .minisig text): the key id
// must match, the signature ("Ed" over the data, or "ED" over its BLAKE2b-512) must verify,
// and so must the global signature over the signature and its trusted comment. Gives the
// trusted comment, which only now can be believed.
std::expected<std::string, std::string> verify(const PublicKey& key, std::span<const std::uint8_t> data,
                                               std::string_view signature_base64);

// The name a release's package is signed under: "glyfo-<version>-<target>", the version
// exactly as the manifest writes it, e.g. "glyfo-0.2.0-linux-x86_64".
std::string package_name(std::string_view version);

// Whether a trusted comment names the package: one of its tab-separated fields is
// "file:<name>". `minisign -S -m glyfo-0.2.0-linux-x86_64` writes such a comment by default
// ("timestamp:<n>\tfile:glyfo-0.2.0-linux-x86_64\thashed"); so does
// `-t "file:glyfo-0.2.0-linux-x86_64"`. An older package, validly signed, names its own
// version and so cannot pass for a newer one.
bool names_package(std::string_view trusted_comment, std::string_view name);

// ---- Manifest ----

// The platform key this build looks for in "platforms", e.g. "linux-x86_64".
std::string_view target();

struct FoundUpdate {
  std::string version;
  std::optional<std::string> notes;  // exactly as the manifest gives them
  std::string url;                   // the download address
  std::string signature;             // Base64 of the .minisig text
  std::optional<std::string> pub_date;
  std::chrono::seconds download_timeout{600};

  bool operator==(const FoundUpdate&) const = default;
};

// A newer version than `current` for this target, nothing when the manifest offers none
// newer, or an error text when the manifest cannot be used.
std::expected<std::optional<FoundUpdate>, std::string> read_manifest(std::string_view json_text,
                                                                     std::string_view current);

// ---- The updater ----

class AppUpdater {
 public:
  AppUpdater() = default;
  AppUpdater(const AppUpdater&) = delete;
  AppUpdater& operator=(const AppUpdater&) = delete;
  virtual ~AppUpdater() = default;

  // Fetches the manifest within the request time-out and compares versions.
  virtual std::expected<std::optional<FoundUpdate>, std::string> check() = 0;
  // Downloads within the update's time-out, verifies, then replaces the installed program.
  virtual std::expected<void, std::string> download_and_install(const FoundUpdate& update) = 0;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // the first one is asked
  std::string pubkey;                  // Base64 of the minisign public-key text
  std::string current_version;
  std::chrono::milliseconds timeout{20'000};
  // Where the program is replaced; empty: the running program (/proc/self/exe, resolved).
  std::filesystem::path install_path{};
  // A PEM bundle trusted instead of the system's roots: tests, and test builds
  // (GLYFO_TEST_CA_FILE with test hooks on); empty in a release.
  std::string ca_file{};
  // The largest answers taken; a longer one fails the check or the download before it fills
  // the memory. A manifest is a few hundred bytes, the program some 40 MB.
  std::size_t max_manifest_bytes = std::size_t{1} << 20;
  std::size_t max_package_bytes = std::size_t{256} << 20;
};

// Fails when there is no endpoint or the public key cannot be read.
std::expected<std::unique_ptr<AppUpdater>, std::string> make_updater(UpdaterConfig config);

// Writes the bytes beside `target`, syncs them, makes them executable (0755) and renames
// them over `target`; on failure `target` is untouched.
std::expected<void, std::string> install_file(const std::filesystem::path& target,
                                              std::span<const std::uint8_t> bytes);

}  // namespace glyfo_lib::app_updater
