// A bare WebKitGTK window for the launch benchmark: the same window size and the same page
// (a built UI folder served through a custom scheme), with nothing of the shell around it.
// Usage: bare_webview --root=DIR [--automation]
// With --automation it can be driven by WebKitWebDriver like the program itself.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Lets a unique_ptr hold one GObject reference: the end of the pointer's scope drops that
// reference, and the object itself lives on while someone else holds another.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// The one state block that main hands to the callbacks as user data. It lives on main's stack and
// is declared before the web context, so it is destroyed after it.
struct BareWindow {
  std::string root;
  bool automation = false;
  // Null once the window is destroyed, which is what on_view_close tests before it destroys it.
  GtkWidget* window = nullptr;
  // Borrowed: the window holds the reference once the view is added to it.
  WebKitWebView* view = nullptr;
};

// Chooses by suffix alone and is case-sensitive: "/app.mjs" gives text/javascript, while "/APP.JS"
// falls through to the generic binary type.
const char* content_type_for(const std::string& path) {
  auto ends_with = [&](const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    // The size test has to come first: for the path "a" and the suffix ".js", 1 - 3 would wrap
    // around and compare would throw.
    return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
  };
  if (ends_with(".html")) return "text/html";
  if (ends_with(".js") || ends_with(".mjs")) return "text/javascript";
  if (ends_with(".css")) return "text/css";
  if (ends_with(".json") || ends_with(".map")) return "application/json";
  if (ends_with(".png")) return "image/png";
  if (ends_with(".svg")) return "image/svg+xml";
  if (ends_with(".woff2")) return "font/woff2";
  if (ends_with(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

// Serves files under the root folder; ".." never leaves it (the URI path is normalised).
void on_bare_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto* bare = static_cast<BareWindow*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  // Matches two dots anywhere, so "/a..b.js" is refused as well as "/../x".
  if (path.find("..") != std::string::npos) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused");
    webkit_uri_scheme_request_finish_error(request, error);
    // The request does not take the error over, so it is freed here, as in the failure branch
    // below.
    g_error_free(error);
    return;
  }
  // Plain concatenation works because the path brings its own slash: "/ui" and "/index.html" give
  // "/ui/index.html".
  const std::string full = bare->root + path;
  GObjectPtr<GFile> file(g_file_new_for_path(full.c_str()));
  GError* error = nullptr;
  // The size is needed up front, since the finish call is given the stream's length.
  GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE,
                                               nullptr, &error));
  // The file is opened only if the query succeeded. After a failed query the error is already set,
  // and a set GError must not be passed to a second call.
  GObjectPtr<GFileInputStream> stream(info ? g_file_read(file.get(), nullptr, &error) : nullptr);
  if (!stream) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The request takes its own reference to the stream, so the local pointers can release theirs on
  // return.
  webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream.get()), g_file_info_get_size(info.get()),
                                   content_type_for(full));
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* bare = static_cast<BareWindow*>(data);
  // This runs the "destroy" handler set in main, which clears the pointer and ends the main loop.
  if (bare->window) gtk_widget_destroy(bare->window);
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The session gets the view that main already built, which has to be one created as controlled
  // by automation.
  return static_cast<BareWindow*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quorvantix");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  BareWindow bare;
  for (int i = 1; i < argc; ++i) {
    // Seven is the length of "--root=", so "--root=/ui" leaves "/ui". A later --root replaces an
    // earlier one, and unknown arguments are ignored.
    if (std::strncmp(argv[i], "--root=", 7) == 0) bare.root = argv[i] + 7;
    if (std::strcmp(argv[i], "--automation") == 0) bare.automation = true;
  }
  // Catches both a missing option and an empty "--root=".
  if (bare.root.empty()) {
    g_printerr("usage: bare_webview --root=DIR [--automation]\n");
    return 2;
  }

  GObjectPtr<WebKitWebContext> context(webkit_web_context_new());
  // Registered before the first load, which already uses the scheme. There is no destroy callback
  // because the data is on the stack.
  webkit_web_context_register_uri_scheme(context.get(), "bare", on_bare_scheme, &bare, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  // Module scripts are fetched with CORS, so the scheme must be enabled for it.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  if (bare.automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), &bare);
  }

  bare.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(bare.window), "Quorvantix (bare)");
  gtk_window_set_default_size(GTK_WINDOW(bare.window), 1280, 832);
  // Both properties can be set only at construction, so they are passed here and not through
  // setters later.
  bare.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                           "is-controlled-by-automation", bare.automation, nullptr));
  gtk_container_add(GTK_CONTAINER(bare.window), GTK_WIDGET(bare.view));
  g_signal_connect(bare.view, "close", G_CALLBACK(on_view_close), &bare);
  // The plus sign turns the captureless lambda into a plain function pointer, which G_CALLBACK can
  // cast.
  g_signal_connect(bare.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<BareWindow*>(data)->window = nullptr;
                     gtk_main_quit();
                   }),
                   &bare);
  webkit_web_view_load_uri(bare.view, "bare://localhost/index.html");
  gtk_widget_show_all(bare.window);
  gtk_main();
  return 0;
}
