#include "transport.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <glyfo/build_settings.hpp>

namespace glyfo_ai::provider {

namespace {

std::mutex override_lock;
std::optional<Transport> override_transport;

}  // namespace

Transport Transport::built_in() {
  Transport out{
      .anthropic_base = fmt::format("https://{}", glyfo::build::anthropic_api_host),
      .vek_base = fmt::format("https://{}", glyfo::build::vek_api_host),
  };
  // Only an end-to-end test build honours this, to trust the loopback server it starts.
  if constexpr (glyfo::build::test_hooks) {
    if (const char* ca = std::getenv("GLYFO_TEST_CA_FILE"); ca != nullptr && *ca != '\0') {
      out.extra_ca_file = ca;
    }
  }
  return out;
}

Transport transport() {
  std::scoped_lock lock(override_lock);
  if (override_transport) return *override_transport;
  return Transport::built_in();
}

void testing::set_transport(std::optional<Transport> replacement) {
  std::scoped_lock lock(override_lock);
  override_transport = std::move(replacement);
}

}  // namespace glyfo_ai::provider

namespace glyfo_ai::provider::detail {

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
};

// curl_global_init is not safe to race with handle creation, so it runs once, before the
// first handle, under the guarantee of a function-local static.
void ensure_curl_global() { static const CurlGlobal global; }

struct EasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

struct Body {
  std::string text;
  bool too_large = false;
};

// libcurl hands the body over in pieces; an exception must not cross back into C, so a
// failed append ends the transfer instead (curl then reports a write error), and so does a
// body growing past the cap.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  try {
    auto* body = static_cast<Body*>(user);
    const std::size_t bytes = size * count;
    if (bytes > max_body_bytes - body->text.size()) {
      body->too_large = true;
      return 0;
    }
    body->text.append(data, bytes);
    return bytes;
  } catch (...) {
    return 0;
  }
}

// Adds the extra CA bundle to the roots the TLS context already trusts, so the system's
// roots stay in force beside it.
CURLcode on_ssl_context(CURL* /*handle*/, void* ssl_context, void* user) noexcept {
  try {
    auto* context = static_cast<SSL_CTX*>(ssl_context);
    const auto* path = static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    if (store == nullptr || X509_STORE_load_file(store, path->c_str()) != 1) {
      return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
  } catch (...) {
    return CURLE_SSL_CACERT_BADFILE;
  }
}

std::string_view scheme_of(std::string_view url) {
  const auto end = url.find("://");
  return end == std::string_view::npos ? std::string_view{} : url.substr(0, end);
}

}  // namespace

Outcome perform(const Request& request, const Transport& settings) {
  ensure_curl_global();
  Easy easy(curl_easy_init());
  if (!easy) return std::unexpected(std::string("the HTTP client could not be created"));
  CURL* handle = easy.get();

  HeaderList headers;
  for (const auto& line : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return std::unexpected(std::string("out of memory for headers"));
    static_cast<void>(headers.release());
    headers.reset(grown);
  }
  // A large body must go out at once, not wait for a "100 Continue" the server may not send.
  if (curl_slist* grown = curl_slist_append(headers.get(), "Expect:"); grown != nullptr) {
    static_cast<void>(headers.release());
    headers.reset(grown);
  }

  // Only the scheme of the configured base is allowed: https in production, so neither a
  // redirect nor a changed address can move a key onto plain HTTP.
  const std::string scheme(scheme_of(request.url));
  Body body;
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string user_agent = fmt::format("Glyfo/{}", glyfo::build::version);

  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, scheme.c_str());
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, scheme.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  if (std::string_view(request.method) == "POST") {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  if (!settings.extra_ca_file.empty()) {
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &settings.extra_ca_file);
  }

  const CURLcode code = curl_easy_perform(handle);
  if (body.too_large) {
    return std::unexpected(
        fmt::format("the answer is larger than {} MiB", max_body_bytes >> 20));
  }
  if (code != CURLE_OK) {
    const std::string_view detail(error_text);
    if (detail.empty()) return std::unexpected(std::string(curl_easy_strerror(code)));
    return std::unexpected(fmt::format("{}: {}", curl_easy_strerror(code), detail));
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return Response{status, std::move(body.text)};
}

}  // namespace glyfo_ai::provider::detail
