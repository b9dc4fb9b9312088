/*
 * Implements the updater's parts: semantic-version parsing and precedence, minisign key and
 * signature checks with libsodium, manifest reading, a size-capped HTTPS fetch through libcurl,
 * and the replacement of the program file. `make_updater` parses the public key once and hands it
 * to an `HttpUpdater`, whose `check` fetches the first endpoint and passes the body to
 * `read_manifest`. Its `download_and_install` fetches the package, runs `verify` and
 * `names_package` on it, and only then calls `install_file`. libsodium and libcurl are each
 * initialised once per process, on first use.
 */
#include "glyfo_core/expected.hpp"
#include "glyfo_lib/app_updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace glyfo_lib::app_updater {
namespace fs = std::filesystem;

// ---- Versions ----

namespace {

// Empty text is not digits, so an empty component such as the middle of "1..3" fails in `numeric`.
bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A leading zero is refused except in "0" itself ("01" fails, "0" passes); a value past the 64-bit
// range makes from_chars report an error, which also gives nothing.
std::optional<std::uint64_t> numeric(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Only ASCII letters, digits and the hyphen, and never empty, so "rc..1" fails on its empty middle
// identifier.
bool identifier_chars(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Always gives at least one part and keeps empty ones: "" gives one empty part and "a.b." gives
// "a", "b", "". The identifier checks rely on seeing those empty parts.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  // Only one leading 'v' is dropped; "vv1.2.3" then fails in the core.
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata after the first '+' is checked and then dropped, so it never affects ordering.
  // For "1.2.3-rc.1+build.5" the identifiers "build" and "5" are checked and the text becomes
  // "1.2.3-rc.1".
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.'))
      if (!identifier_chars(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  // The first hyphen ends the core; later hyphens belong to the identifiers, so "1.0.0-x-y" has
  // the pre-release "x-y". A bare trailing hyphen ("1.0.0-") is refused.
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  Version version;
  const auto major = numeric(core[0]);
  const auto minor = numeric(core[1]);
  const auto patch = numeric(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  if (!pre.empty()) {
    for (auto part : split(pre, '.')) {
      if (!identifier_chars(part)) return std::nullopt;
      // Numeric identifiers may not have leading zeros ("01" fails), while mixed ones such as "0a"
      // may.
      if (all_digits(part) && part.size() > 1 && part.front() == '0') return std::nullopt;
      version.pre.emplace_back(part);
    }
  }
  return version;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // Identifiers are compared pairwise up to the shorter list. For example, 1.0.0-2 is below
  // 1.0.0-11 because "2" is shorter, and 1.0.0-1 is below 1.0.0-alpha because a numeric identifier
  // is lower.
  const auto common = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    const bool x_num = all_digits(x);
    const bool y_num = all_digits(y);
    if (x_num && y_num) {
      // Equal-length digit strings compare as numbers; a longer one is larger (no leading zeros).
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      // Digit strings of equal length without leading zeros order by text exactly as by value.
      if (auto c = x.compare(y) <=> 0; c != 0) return c;
    } else if (x_num != y_num) {
      return x_num ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  return a.pre.size() <=> b.pre.size();
}

// ---- Signatures ----

namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

// sodium_init runs once, through the function-local static; its result is cached, so a failure is
// never retried.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::expected<std::vector<std::uint8_t>, std::string> from_base64(std::string_view text,
                                                                  std::string_view what) {
  // Base64 yields at most 3 bytes per 4 characters; the extra 3 cover an unpadded tail. For
  // example, 56 characters give room for 45 bytes, enough for the 42 of a key.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // White space is skipped, but decoding must consume the whole text, so anything trailing that is
  // not Base64 makes it fail.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n", &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(fmt::format("the {} is not Base64", what));
  bytes.resize(length);
  return bytes;
}

// A final newline would leave empty rows at the end; they are dropped so that the row counts below
// are exact, while empty rows in the middle still count.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  for (auto line : split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    result.push_back(line);
  }
  while (!result.empty() && result.back().empty()) result.pop_back();
  return result;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::expected<PublicKey, std::string> read_public_key(std::string_view base64_text) {
  if (!sodium_ready()) return std::unexpected("the signature library did not start");
  const auto text = from_base64(base64_text, "public key");
  GLYFO_RETURN_IF_ERROR(text);
  const auto rows = lines(as_text(*text));
  // A minisign public key is an untrusted comment line followed by one Base64 line.
  if (rows.size() != 2 || !rows[0].starts_with(UNTRUSTED_PREFIX))
    return std::unexpected("the public key is not a minisign public key");
  const auto raw = from_base64(rows[1], "public key");
  GLYFO_RETURN_IF_ERROR(raw);
  // The 42 bytes are the algorithm "Ed" (2), the key id (8) and the Ed25519 key (32); the offsets
  // 2 and 10 below follow this layout.
  if (raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected("the public key is not an Ed25519 minisign key");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<std::string, std::string> verify(const PublicKey& key, std::span<const std::uint8_t> data,
                                               std::string_view signature_base64) {
  if (!sodium_ready()) return std::unexpected("the signature library did not start");
  const auto text = from_base64(signature_base64, "signature");
  GLYFO_RETURN_IF_ERROR(text);
  const auto rows = lines(as_text(*text));
  // The rows are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (rows.size() != 4 || !rows[0].starts_with(UNTRUSTED_PREFIX) ||
      !rows[2].starts_with(TRUSTED_PREFIX))
    return std::unexpected("the signature is not a minisign signature");
  const auto raw = from_base64(rows[1], "signature");
  GLYFO_RETURN_IF_ERROR(raw);
  // The 74 bytes are the algorithm (2), the key id (8) and the Ed25519 signature (64). "Ed" signs
  // the data itself; "ED" signs its BLAKE2b-512 hash.
  if (raw->size() != 74 || (*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D'))
    return std::unexpected("the signature is not an Ed25519 minisign signature");
  // The key id is compared before any cryptography, so a signature made with another key gets its
  // own message.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), raw->begin() + 2))
    return std::unexpected("the signature was made with another key");
  const std::uint8_t* signature = raw->data() + 10;

  const bool prehashed = (*raw)[1] == 'D';
  // crypto_generichash_BYTES_MAX is 64 bytes, the BLAKE2b-512 digest that prehashed signatures
  // sign; it is computed without a key.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  const std::uint8_t* message = data.data();
  std::size_t message_size = data.size();
  if (prehashed) {
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    message = digest.data();
    message_size = digest.size();
  }
  if (crypto_sign_verify_detached(signature, message, message_size, key.key.data()) != 0)
    return std::unexpected("the signature does not match the package");

  // The global signature covers the 64 signature bytes followed by the trusted comment without its
  // prefix. A changed comment, or a comment moved onto another signature, therefore fails.
  const auto global = from_base64(rows[3], "global signature");
  GLYFO_RETURN_IF_ERROR(global);
  if (global->size() != crypto_sign_BYTES)
    return std::unexpected("the global signature has the wrong length");
  const auto comment = rows[2].substr(TRUSTED_PREFIX.size());
  std::vector<std::uint8_t> signed_comment(signature, signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return std::unexpected("the trusted comment does not match its signature");
  // The comment is returned only after both signatures hold; the untrusted comment is never used.
  return std::string(comment);
}

std::string package_name(std::string_view version) {
  return fmt::format("glyfo-{}-{}", version, target());
}

// Fields are split on tabs and must equal "file:<name>" exactly. So
// "timestamp:1\tfile:glyfo-0.2.0-linux-x86_64\thashed" names glyfo-0.2.0-linux-x86_64, but a field
// with anything after that name does not.
bool names_package(std::string_view trusted_comment, std::string_view name) {
  return std::ranges::any_of(split(trusted_comment, '\t'), [&](std::string_view field) {
    return field.starts_with("file:") && field.substr(5) == name;
  });
}

// ---- Manifest ----

std::string_view target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  // An architecture with neither macro gets "linux-unknown", which read_manifest looks up like any
  // other key.
  return "linux-unknown";
#endif
}

std::expected<std::optional<FoundUpdate>, std::string> read_manifest(std::string_view json_text,
                                                                     std::string_view current) {
  // Parsing with exceptions off: invalid JSON comes back as a discarded value instead of throwing.
  const auto manifest = nlohmann::json::parse(json_text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    return std::unexpected("the manifest is not a JSON object");
  // Gives a pointer into the manifest, or null when the key is missing or not a string. The
  // pointers stay valid because `manifest` lives to the end of the function.
  const auto text_at = [](const nlohmann::json& object, const char* key) -> const std::string* {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const auto* version_text = text_at(manifest, "version");
  if (version_text == nullptr) return std::unexpected("the manifest has no version");
  const auto offered = parse_version(*version_text);
  if (!offered) return std::unexpected(fmt::format("the version \"{}\" is malformed", *version_text));
  const auto running = parse_version(current);
  if (!running) return std::unexpected("the program's own version is malformed");
  // An equal or older offer is "no update" before the platforms are looked at, so a manifest
  // lacking this target is an error only when it offers something newer.
  if (*offered <= *running) return std::optional<FoundUpdate>{};

  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return std::unexpected("the manifest has no platforms");
  const auto entry = platforms->find(std::string(target()));
  if (entry == platforms->end() || !entry->is_object())
    return std::unexpected(fmt::format("the manifest offers nothing for {}", target()));
  const auto* url = text_at(*entry, "url");
  const auto* signature = text_at(*entry, "signature");
  if (url == nullptr || signature == nullptr)
    return std::unexpected(fmt::format("the entry for {} lacks its url or signature", target()));

  FoundUpdate found;
  // The version is kept exactly as written, including a leading 'v' or build metadata, because
  // `package_name` must match the name the package was signed under.
  found.version = *version_text;
  if (const auto* notes = text_at(manifest, "notes")) found.notes = *notes;
  if (const auto* date = text_at(manifest, "pub_date")) found.pub_date = *date;
  found.url = *url;
  found.signature = *signature;
  // download_timeout keeps its default of 600 seconds here.
  return found;
}

// ---- Transfer ----

namespace {

struct Fetched {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// The body as it arrives, up to a limit.
struct Sink {
  // Points at the Fetched body being filled; `limit` is the largest body accepted.
  std::vector<std::uint8_t>* body;
  std::size_t limit;
  bool too_large = false;
};

struct CurlDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};

// The body never exceeds the limit, so `limit - size` cannot wrap. Returning fewer bytes than
// offered makes curl abort the transfer, and `too_large` tells this case apart from other write
// errors.
extern "C" std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  try {
    auto& sink = *static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    if (bytes > sink.limit - sink.body->size()) {
      sink.too_large = true;
      return 0;  // tells curl to stop
    }
    sink.body->insert(sink.body->end(), data, data + bytes);
    return bytes;
  } catch (...) {
    // A bad_alloc from insert must not cross into curl's C code, so it also aborts the transfer.
    return 0;  // out of memory
  }
}

// HTTPS only, from the address given and no other: a redirect is answered as its status, so
// neither the manifest nor the package can be sent from elsewhere. At most `limit` bytes of
// body, within the time-out.
std::expected<Fetched, std::string> fetch(const std::string& url, std::chrono::milliseconds timeout,
                                          const std::string& ca_file, std::size_t limit) {
  static std::once_flag once;
  // The global curl setup runs once per process, however many threads fetch.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected("the transfer could not be set up");
  Fetched fetched;
  Sink sink{&fetched.body, limit};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Only https is allowed, so an http address fails in curl before any request.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl's timeouts from using signals, which would be unsafe with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The limit covers the whole transfer, from connecting to the last byte.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Glyfo-Updater");
  // A declared length past the limit ends the transfer before the body; the sink catches
  // the bodies that declare none.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  const CURLcode code = curl_easy_perform(h);
  // The size is checked first because an abort from `collect` comes back as a write error, which
  // would otherwise be reported as a plain transfer failure.
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(fmt::format("the answer is larger than {} bytes", limit));
  if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  // The status is read only after a completed transfer; callers decide which statuses to accept.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &fetched.status);
  return fetched;
}

std::string status_problem(std::string_view who, long status) {
  if (status >= 300 && status < 400)
    return fmt::format("{} redirected elsewhere (status {}), which is not followed", who, status);
  return fmt::format("{} answered with status {}", who, status);
}

class HttpUpdater final : public AppUpdater {
 public:
  HttpUpdater(UpdaterConfig config, PublicKey key) : config_(std::move(config)), key_(key) {}

  // Only the first endpoint is ever asked; make_updater has already made sure it exists and is not
  // empty.
  std::expected<std::optional<FoundUpdate>, std::string> check() override {
    const auto fetched =
        fetch(config_.endpoints.front(), config_.timeout, config_.ca_file, config_.max_manifest_bytes);
    GLYFO_RETURN_IF_ERROR(fetched);
    // 204 means no update and carries no manifest to parse.
    if (fetched->status == 204) return std::optional<FoundUpdate>{};
    if (fetched->status != 200) return std::unexpected(status_problem("the update server", fetched->status));
    return read_manifest(as_text(fetched->body), config_.current_version);
  }

  std::expected<void, std::string> download_and_install(const FoundUpdate& update) override {
    const auto fetched = fetch(update.url, update.download_timeout, config_.ca_file, config_.max_package_bytes);
    GLYFO_RETURN_IF_ERROR(fetched);
    if (fetched->status != 200) return std::unexpected(status_problem("the download", fetched->status));
    // Nothing is written before the signature holds, and it must be the signature of this
    // version's package: an older one, signed as well, would otherwise go in under the
    // newer number.
    const auto comment = verify(key_, fetched->body, update.signature);
    GLYFO_RETURN_IF_ERROR(comment);
    const auto name = package_name(update.version);
    if (!names_package(*comment, name))
      return std::unexpected(fmt::format("the signature's trusted comment does not name {}", name));
    fs::path target = config_.install_path;
    if (target.empty()) {
      std::error_code error;
      // canonical resolves symlinks, so the rename replaces the real program file and not a link
      // to it.
      target = fs::canonical("/proc/self/exe", error);
      if (error) return std::unexpected(fmt::format("the installed program was not found: {}", error.message()));
    }
    return install_file(target, fetched->body);
  }

 private:
  UpdaterConfig config_;
  PublicKey key_;
};

// Must run before any call that can change errno; this is why `fail` builds its text before close
// and unlink.
std::string errno_text(std::string_view what) {
  return fmt::format("{}: {}", what, std::generic_category().message(errno));
}

}  // namespace

std::expected<std::unique_ptr<AppUpdater>, std::string> make_updater(UpdaterConfig config) {
  // An empty first endpoint is refused like a missing one.
  if (config.endpoints.empty() || config.endpoints.front().empty())
    return std::unexpected("no update endpoint is configured");
  if (config.pubkey.empty()) return std::unexpected("no update public key is configured");
  auto key = read_public_key(config.pubkey);
  GLYFO_RETURN_IF_ERROR(key);
  // The key is decoded once here and kept by value for every later check.
  return std::make_unique<HttpUpdater>(std::move(config), *key);
}

std::expected<void, std::string> install_file(const fs::path& target,
                                              std::span<const std::uint8_t> bytes) {
  // The temporary file sits in the target's own folder so the rename stays on one file system; a
  // bare file name uses the current folder.
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // mkstemp fills in the XXXXXX and creates the file with mode 0600; for example, /usr/bin/glyfo
  // gets a hidden /usr/bin/.glyfo.update-AbC123.
  std::string temp = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::unexpected(errno_text("the new program could not be written"));
  const auto fail = [&](std::string_view what) {
    auto text = errno_text(what);
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(text));
  };
  std::size_t done = 0;
  // write may store fewer bytes than asked, so the loop continues from `done`; an interrupted call
  // is retried.
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail("the new program could not be written");
    }
    done += static_cast<std::size_t>(written);
  }
  // The mode is set before the rename, so the target is never a file that cannot be run.
  if (::fchmod(fd, 0755) != 0) return fail("the new program could not be made executable");
  // Syncing before the rename means a crash cannot leave the target name on a file with missing
  // contents.
  if (::fsync(fd) != 0) return fail("the new program could not be synced");
  // Here the descriptor is handled separately from `fail`, which would close it a second time.
  if (::close(fd) != 0) {
    auto text = errno_text("the new program could not be closed");
    ::unlink(temp.c_str());
    return std::unexpected(std::move(text));
  }
  // rename replaces the target in one step; on failure only the temporary file is removed, and the
  // old program stays.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    auto text = errno_text("the new program could not replace the old one");
    ::unlink(temp.c_str());
    return std::unexpected(std::move(text));
  }
  // The rename itself is made durable too; a failure here leaves a working program behind.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace glyfo_lib::app_updater
