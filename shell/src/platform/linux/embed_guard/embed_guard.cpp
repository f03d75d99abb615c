// Loaded into the web processes of the embedded web app's child web views. WebKitGTK's
// navigation policy does not say which frame navigates; here, before a request leaves the
// web process, the page's own load can be told from a frame's. A request for the page itself
// to an origin other than the child's home is turned away, so another site receives nothing;
// frames load as the policy let them.
//
// The page's own request is known by the page's address: WebKit sets it to the address the
// page is loading as soon as the page (never a frame) starts a load, before its request is
// sent; at a redirect it still holds the hop being left when the next request is sent. The
// fetch-metadata header alone would not do: WebKit sends "Sec-Fetch-Dest" only to addresses
// it trusts, so a plain http:// address of another site comes without it.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <string_view>

#include "platform/linux/web_origin.h"

namespace {

constexpr const char* kRefusedAddress = "qv-refused://refused/";
std::string g_home_origin;  // "scheme://host:port"; empty: no page may leave for any site

std::string_view without_fragment(const char* address) {
  std::string_view text(address ? address : "");
  return text.substr(0, text.find('#'));
}

bool same_address(const char* left, const char* right) {
  return left && right && without_fragment(left) == without_fragment(right);
}

// Whether `request` is the page's own document: its first request, or a redirect of it.
bool is_page_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected,
                     bool web_address) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  if (destination) return g_ascii_strcasecmp(destination, "document") == 0;
  // Only a web address reaches another site; the page's own "blob:" and the like are left to
  // the navigation policy.
  if (!web_address) return false;
  const char* page_address = webkit_web_page_get_uri(page);
  if (same_address(webkit_uri_request_get_uri(request), page_address)) return true;
  // A redirect of the page's load: the page's address is still the hop it leaves.
  return redirected && same_address(webkit_uri_response_get_uri(redirected), page_address);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  using qv::platform::gtk::AddressKind;
  // Read as WebKit will send it; what cannot be read is never home.
  const AddressKind kind = qv::platform::gtk::address_kind(webkit_uri_request_get_uri(request), g_home_origin);
  if (kind == AddressKind::home) return FALSE;
  if (!is_page_request(page, request, redirected, kind == AddressKind::foreign)) return FALSE;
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
