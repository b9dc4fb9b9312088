// The glyfo:// scheme the pages load from: each request answered from Context::assets with
// the file's type, its content security policy and no type sniffing.
#include <libsoup/soup.h>

#include <optional>
#include <string>

#include "c_wall.hpp"
#include "gtk_app.hpp"

namespace glyfo_desktop::detail {

namespace {

// Adds "; charset=utf-8" to text-like types that name no charset. For example, "text/html" becomes
// "text/html; charset=utf-8", while "image/png" and "text/css; charset=latin1" stay as they are.
std::string with_charset(const std::string& mime) {
  bool text = mime.starts_with("text/") || mime == "application/javascript" || mime == "application/json" ||
              mime == "image/svg+xml";
  if (text && mime.find("charset") == std::string::npos) return mime + "; charset=utf-8";
  return mime;
}

// Serves only host "localhost", passing the request path to Context::assets. An unparsable URI,
// another host, no assets callback or no asset all finish with G_IO_ERROR_NOT_FOUND.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<AppImpl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GErrorOut parse_error;
  GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_ENCODED, parse_error.out()));
  bool local = parsed && g_strcmp0(g_uri_get_host(parsed.get()), "localhost") == 0;
  std::optional<ServedAsset> asset;
  if (local && app.context().assets) asset = app.context().assets(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto size = asset->body.size();
  // g_bytes_new copies the body, so the stream does not depend on asset after this function
  // returns.
  GBytesPtr bytes(g_bytes_new(asset->body.data(), size));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto owned_response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  auto* response = owned_response.get();
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  auto content_type = with_charset(asset->mime_type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // The headers replace what set_content_type gave, so the type goes in here too.
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Content-Type is appended again because setting the header set replaces the type given just
  // above.
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (asset->csp) soup_message_headers_append(headers, "Content-Security-Policy", asset->csp->c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

// Every request of the scheme runs inside guarded. &app is the handler's data, so the AppImpl must
// outlive the web context.
void register_asset_scheme(AppImpl& app, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(
      context, "glyfo",
      [](WebKitURISchemeRequest* request, gpointer data) {
        guarded([&] { serve_asset(request, data); });
      },
      &app, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  // Marked secure so pages loaded from it count as a secure context. Marked CORS-enabled so the
  // pages may fetch from the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, "glyfo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "glyfo");
}

}  // namespace glyfo_desktop::detail
