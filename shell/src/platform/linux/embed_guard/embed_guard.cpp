// Loaded into the web processes of the embedded web app's child web views. WebKitGTK's
// navigation policy does not say which frame navigates; only here, before a request leaves
// the web process, does a document request say whether it is for the page itself or for a
// frame. A request for the page itself to an origin other than the child's home is
// cancelled, so another site receives nothing; frames load as the policy let them.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "platform/linux/web_origin.h"

namespace {

constexpr const char* kRefusedAddress = "qv-refused://refused/";
std::string g_home_origin;  // "scheme://host:port"; empty: no page may leave for any site

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  // Frames ("iframe", "frame", "embed", "object") and subresources go on.
  if (!destination || g_ascii_strcasecmp(destination, "document") != 0) return FALSE;
  const auto origin = qv::platform::gtk::web_origin(webkit_uri_request_get_uri(request));
  const bool home = !g_home_origin.empty() && origin && *origin == g_home_origin;
  if (home) return FALSE;
  // Cancelling (TRUE) would load an empty document in the page's place; an address of a
  // scheme nothing serves fails at once, sends nothing, and the page stays as it was.
  webkit_uri_request_set_uri(request, kRefusedAddress);
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) g_home_origin = g_variant_get_string(data, nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
