// The two URL schemes: the embedded UI (qv-app) and local PDFs in the asset scope (qv-asset).
#include <libsoup/soup.h>

#include <cstdio>

#include "lib/assets.h"
#include "platform/asset_protocol.h"
#include "platform/linux/linux_application.h"

namespace qv::platform::gtk {
namespace {

// Covers the statuses the handlers below use; any other one is described as a server error, so a
// new status needs its own case.
const char* reason_phrase(unsigned status) {
  switch (status) {
    case 200: return "OK";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Internal Server Error";
  }
}

// Answers `request` with `stream` (`length` bytes, -1 when unknown). The response is
// readable by the program's own pages only.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, unsigned status,
            const char* content_type, const std::string& allowed_origin) {
  // The response takes its own reference to the stream; the caller still releases its own.
  auto response = adopt(webkit_uri_scheme_response_new(stream, length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason_phrase(status));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowed_origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Serves bytes from memory without copying them: the string moves to the heap and the GBytes
// points into it. The free function gets the string object, not its characters, and deletes it
// with the last reference.
void finish_bytes(WebKitURISchemeRequest* request, std::string bytes, unsigned status, const char* content_type,
                  const std::string& allowed_origin) {
  // Read before the move below empties `bytes`.
  const auto length = static_cast<gint64>(bytes.size());
  auto owned = std::make_unique<std::string>(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer text) { std::unique_ptr<std::string>(static_cast<std::string*>(text)); },
                                            owned.get());
  (void)owned.release();
  // The stream holds the bytes from here on, so the local reference can go at once.
  auto stream = adopt(g_memory_input_stream_new_from_bytes(data));
  g_bytes_unref(data);
  finish(request, stream.get(), length, status, content_type, allowed_origin);
}

// An empty body, but still with the origin header, so that the page can read the status of a
// refused request.
void finish_status(WebKitURISchemeRequest* request, unsigned status, const std::string& allowed_origin) {
  finish_bytes(request, std::string(), status, "text/plain", allowed_origin);
}

// The program's schemes serve the main view alone: any other view (the embedded web app's
// child, whatever context it lives in) is refused.
bool from_main_view(WebKitURISchemeRequest* request, WebKitWebView* main_view) {
  // Without the null test, a request that has no view would equal a main view that does not exist
  // yet.
  return main_view != nullptr && webkit_uri_scheme_request_get_web_view(request) == main_view;
}

// A request without a method counts as a GET. HEAD is answered the same way as GET, body included.
bool is_read_method(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  return method == nullptr || std::string_view(method) == "GET" || std::string_view(method) == "HEAD";
}

}  // namespace

// An unknown key and an asset that fails to decompress both give nothing, which on_app_scheme
// answers with 404; only the second is logged. Each call decompresses anew.
AssetSource embedded_asset_source() {
  return [](std::string_view key) -> std::optional<ServedAsset> {
    const EmbeddedAsset* asset = find_embedded_asset(key);
    if (asset == nullptr) return std::nullopt;
    auto bytes = decompress_asset(*asset);
    if (!bytes) {
      // The key is a string_view and need not end in a null byte, so its length is passed along.
      std::fprintf(stderr, "embedded asset %.*s cannot be decompressed: %s\n", static_cast<int>(key.size()),
                   key.data(), bytes.error().message.c_str());
      return std::nullopt;
    }
    return ServedAsset{std::string(asset->content_type), std::move(bytes).value()};
  };
}

// The view is checked first, then the method, and only then the address, so another view gets 403
// whether or not the asset exists.
void LinuxApplication::on_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* application = static_cast<LinuxApplication*>(self);
  const std::string& origin = application->content_origin_;
  if (!from_main_view(request, application->view_)) return finish_status(request, 403, origin);
  if (!is_read_method(request)) return finish_status(request, 405, origin);
  const auto key = app_asset_key(webkit_uri_scheme_request_get_uri(request));
  if (!key) return finish_status(request, 404, origin);
  auto asset = application->options_.assets(*key);
  if (!asset) return finish_status(request, 404, origin);
  finish_bytes(request, std::move(asset->bytes), 200, asset->content_type.c_str(), origin);
}

// Same order of checks as on_app_scheme, then the scope decision. The scope is checked on every
// request, before the file is opened.
void LinuxApplication::on_asset_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* application = static_cast<LinuxApplication*>(self);
  const std::string& origin = application->content_origin_;
  if (!from_main_view(request, application->view_)) return finish_status(request, 403, origin);
  if (!is_read_method(request)) return finish_status(request, 405, origin);
  const auto requested = asset_url_path(webkit_uri_scheme_request_get_uri(request));
  if (!requested) return finish_status(request, 404, origin);
  const auto decision = check_asset_access(*requested, g_get_home_dir());
  if (decision.access == AssetAccess::NotFound) return finish_status(request, 404, origin);
  if (decision.access == AssetAccess::Forbidden) return finish_status(request, 403, origin);

  // Streamed from disk: a large PDF is never read whole into memory.
  auto file = adopt(g_file_new_for_path(decision.file.c_str()));
  GError* raw_error = nullptr;
  // A file that passed the check can still fail to open: one that is gone answers 404, any other
  // failure, such as missing permission, 403.
  auto stream = adopt(g_file_read(file.get(), nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!stream) return finish_status(request, g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ? 404 : 403, origin);
  // The size is asked of the open stream, so it belongs to the file being sent. If that fails, -1
  // sends it with an unknown length.
  gint64 length = -1;
  if (auto info = adopt(g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr))) {
    length = g_file_info_get_size(info.get());
  }
  // WebKit reads the stream after this returns; the response keeps it open.
  finish(request, G_INPUT_STREAM(stream.get()), length, 200, "application/pdf", origin);
}

}  // namespace qv::platform::gtk
