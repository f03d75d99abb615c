#include "platform/linux/embed_views.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "platform/linux/web_origin.h"

namespace qv::platform::gtk {
namespace {

// Logical pixels as GTK's whole-number units; out-of-range values are clamped rather than
// handed to GTK as nonsense.
int to_pixels(double value, int low) {
  if (!std::isfinite(value)) return low;
  return static_cast<int>(std::lround(std::clamp(value, static_cast<double>(low), static_cast<double>(INT_MAX / 2))));
}

std::string missing(std::string_view label) { return "webview not found: " + std::string(label); }

}  // namespace

EmbedViews::EmbedViews(std::optional<std::filesystem::path> profile_data,
                       std::optional<std::filesystem::path> profile_cache,
                       std::optional<std::filesystem::path> guard_dir)
    : profile_data_(std::move(profile_data)), profile_cache_(std::move(profile_cache)), guard_dir_(std::move(guard_dir)) {
  std::error_code ec;
  guard_available_ = guard_dir_ && std::filesystem::is_regular_file(*guard_dir_ / kEmbedGuardFile, ec);
}

EmbedViews::~EmbedViews() {
  detach();
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
}

void EmbedViews::attach(GtkOverlay* overlay, WebKitWebView* main_view) {
  overlay_ = overlay;
  main_view_ = main_view;
  position_handler_ =
      g_signal_connect(overlay, "get-child-position", G_CALLBACK(&EmbedViews::on_get_child_position), this);
}

void EmbedViews::detach() {
  for (auto& child : children_) {
    if (child->view) g_signal_handlers_disconnect_by_data(child->view, child.get());
    if (child->close_source != 0) g_source_remove(child->close_source);
  }
  children_.clear();
  {
    std::lock_guard lock(labels_mutex_);
    labels_.clear();
  }
  if (overlay_ && position_handler_ != 0) g_signal_handler_disconnect(overlay_, position_handler_);
  position_handler_ = 0;
  overlay_ = nullptr;
  main_view_ = nullptr;
}

bool EmbedViews::has(std::string_view label) const {
  std::lock_guard lock(labels_mutex_);
  return labels_.find(label) != labels_.end();
}

EmbedViews::Child* EmbedViews::find(std::string_view label) const {
  for (const auto& child : children_) {
    if (child->label == label) return child.get();
  }
  return nullptr;
}

EmbedViews::Child* EmbedViews::find(WebKitWebView* view) const {
  for (const auto& child : children_) {
    if (child->view == view) return child.get();
  }
  return nullptr;
}

WebKitWebView* EmbedViews::view(std::string_view label) const {
  const Child* child = find(label);
  return child ? child->view : nullptr;
}

WebKitWebContext* EmbedViews::context() {
  if (context_) return context_.get();
  // A profile of its own: the web app's cookies and storage never mix with the program's
  // pages. They outlive a closed child; sign-out empties them (clear_data).
  if (profile_data_ && profile_cache_) {
    data_manager_ = adopt(webkit_website_data_manager_new("base-data-directory", profile_data_->c_str(),
                                                          "base-cache-directory", profile_cache_->c_str(), nullptr));
    const auto cookies = *profile_data_ / "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager_.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } else {
    data_manager_ = adopt(webkit_website_data_manager_new_ephemeral());
  }
  // No URI scheme of the program is registered here: qv-app and qv-asset URLs do not exist
  // for the children.
  context_ = adopt(webkit_web_context_new_with_website_data_manager(data_manager_.get()));
  if (guard_available_) webkit_web_context_set_web_extensions_directory(context_.get(), guard_dir_->c_str());
  g_signal_connect(context_.get(), "download-started", G_CALLBACK(&EmbedViews::on_download_started), this);
  return context_.get();
}

std::optional<std::string> EmbedViews::add(std::string_view label, const std::string& url,
                                           ChildNavigationHandler handler, const ChildViewRect& rect) {
  if (!overlay_) return "window not found: main";
  if (find(label)) return "a webview with label `" + std::string(label) + "` already exists";

  auto child = std::make_unique<Child>();
  child->owner = this;
  child->label = std::string(label);
  child->handler = std::move(handler);
  child->allocation = {to_pixels(rect.x, INT_MIN / 2), to_pixels(rect.y, INT_MIN / 2), to_pixels(rect.width, 0),
                       to_pixels(rect.height, 0)};

  WebKitWebContext* web_context = context();
  // The guard of the web processes started from here on learns the child's home; an empty
  // home lets the page go nowhere.
  const std::string home = web_origin(url.c_str()).value_or("");
  webkit_web_context_set_web_extensions_initialization_user_data(web_context, g_variant_new_string(home.c_str()));

  // An empty content manager of its own: no script message handler, no injected script.
  auto content_manager = adopt(webkit_user_content_manager_new());
  child->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                             content_manager.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(child->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  Child* data = child.get();
  g_signal_connect(child->view, "decide-policy", G_CALLBACK(&EmbedViews::on_decide_policy), data);
  g_signal_connect(child->view, "create", G_CALLBACK(&EmbedViews::on_create), data);
  g_signal_connect(child->view, "button-press-event", G_CALLBACK(&EmbedViews::on_input), data);
  g_signal_connect(child->view, "key-press-event", G_CALLBACK(&EmbedViews::on_input), data);
  g_signal_connect(child->view, "print", G_CALLBACK(&EmbedViews::on_print), data);
  g_signal_connect(child->view, "run-file-chooser", G_CALLBACK(&EmbedViews::on_file_chooser), data);
  g_signal_connect(child->view, "load-changed", G_CALLBACK(&EmbedViews::on_load_changed), data);
  g_signal_connect(child->view, "load-failed", G_CALLBACK(&EmbedViews::on_load_failed), data);
  g_signal_connect(child->view, "web-process-terminated", G_CALLBACK(&EmbedViews::on_web_process_terminated), data);
  // Whatever else could raise a window or a prompt of its own gets the quiet answer.
  g_signal_connect(child->view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   data);
  g_signal_connect(child->view, "show-notification",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNotification*, gpointer) -> gboolean { return TRUE; }), data);
  g_signal_connect(child->view, "authenticate",
                   G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) -> gboolean {
                     webkit_authentication_request_cancel(request);
                     return TRUE;
                   }),
                   data);
  g_signal_connect(child->view, "run-color-chooser",
                   G_CALLBACK(+[](WebKitWebView*, WebKitColorChooserRequest* request, gpointer) -> gboolean {
                     webkit_color_chooser_request_cancel(request);
                     return TRUE;
                   }),
                   data);
  g_signal_connect(child->view, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer) -> gboolean { return TRUE; }),
                   data);

  gtk_overlay_add_overlay(overlay_, GTK_WIDGET(child->view));
  gtk_widget_show(GTK_WIDGET(child->view));
  Child& added = *child;
  children_.push_back(std::move(child));
  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(added.label);
  }
  relayout(added);
  // The first address may carry a one-time code: it is neither written to the disk cache
  // nor answered from it. Nor does WebKit keep, under that address, its list of the page's
  // subresources for loading them early next time: it makes none for a conditional request,
  // and "If-Range" without "Range" is one that every server ignores.
  auto request = adopt(webkit_uri_request_new(url.c_str()));
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request.get())) {
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "If-Range", "\"qv-handoff\"");
  }
  webkit_web_view_load_request(added.view, request.get());
  return std::nullopt;
}

void EmbedViews::clear_data(std::function<void(std::optional<std::string>)> done) {
  context();  // the profile may hold an earlier run's data while no child exists yet
  using Done = std::function<void(std::optional<std::string>)>;
  auto pending = std::make_unique<Done>(std::move(done));
  webkit_website_data_manager_clear(
      data_manager_.get(), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> finish(static_cast<Done*>(data));
        GError* raw = nullptr;
        const gboolean cleared =
            webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &raw);
        GErrorPtr error(raw);
        (*finish)(cleared ? std::nullopt : std::optional<std::string>(error_text(error)));
      },
      pending.release());
}

void EmbedViews::relayout(Child& child) {
  gtk_widget_queue_resize(GTK_WIDGET(child.view));
  // Uncovered pixels of the main view stay stale unless it redraws.
  if (main_view_) gtk_widget_queue_draw(GTK_WIDGET(main_view_));
}

std::optional<std::string> EmbedViews::set_position(std::string_view label, double x, double y) {
  Child* child = find(label);
  if (!child) return missing(label);
  child->allocation.x = to_pixels(x, INT_MIN / 2);
  child->allocation.y = to_pixels(y, INT_MIN / 2);
  relayout(*child);
  return std::nullopt;
}

std::optional<std::string> EmbedViews::set_size(std::string_view label, double width, double height) {
  Child* child = find(label);
  if (!child) return missing(label);
  child->allocation.width = to_pixels(width, 0);
  child->allocation.height = to_pixels(height, 0);
  relayout(*child);
  return std::nullopt;
}

std::optional<std::string> EmbedViews::evaluate(std::string_view label, const std::string& script) {
  Child* child = find(label);
  if (!child) return missing(label);
  webkit_web_view_evaluate_javascript(child->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return std::nullopt;
}

std::optional<std::string> EmbedViews::show(std::string_view label) {
  Child* child = find(label);
  if (!child) return missing(label);
  gtk_widget_show(GTK_WIDGET(child->view));
  relayout(*child);
  return std::nullopt;
}

std::optional<std::string> EmbedViews::hide(std::string_view label) {
  Child* child = find(label);
  if (!child) return missing(label);
  // Hidden, not unloaded: the page, its scroll position, form input and session stay.
  gtk_widget_hide(GTK_WIDGET(child->view));
  if (main_view_) gtk_widget_queue_draw(GTK_WIDGET(main_view_));
  return std::nullopt;
}

void EmbedViews::hide_all() {
  for (const auto& child : children_) hide(child->label);
}

std::optional<std::string> EmbedViews::close(std::string_view label) {
  Child* child = find(label);
  if (!child) return missing(label);
  forget(*child);
  return std::nullopt;
}

void EmbedViews::forget(Child& child) {
  if (child.close_source != 0) g_source_remove(child.close_source);
  {
    std::lock_guard lock(labels_mutex_);
    labels_.erase(labels_.find(std::string_view(child.label)));
  }
  WebKitWebView* view = child.view;
  g_signal_handlers_disconnect_by_data(view, &child);
  std::erase_if(children_, [&](const auto& entry) { return entry.get() == &child; });
  gtk_widget_destroy(GTK_WIDGET(view));
  if (main_view_) gtk_widget_queue_draw(GTK_WIDGET(main_view_));
}

gboolean EmbedViews::on_get_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer self) {
  auto* views = static_cast<EmbedViews*>(self);
  for (const auto& child : views->children_) {
    if (GTK_WIDGET(child->view) == widget) {
      *allocation = child->allocation;
      return TRUE;
    }
  }
  return FALSE;
}

namespace {

constexpr gint64 kInputMicroseconds = 2'000'000;  // how long a press may still open something

// A reply that WebKit would save instead of showing: named an attachment, or of a type it
// cannot show.
bool would_download(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (!disposition) return false;
  std::string_view text(disposition);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return g_ascii_strncasecmp(text.data(), "attachment", 10) == 0;
}

}  // namespace

bool EmbedViews::input_fresh(const Child& child, bool click) {
  const UserInput& input = child.input;
  if (input.at == 0 || input.used || (click && !input.click)) return false;
  return g_get_monotonic_time() - input.at < kInputMicroseconds;
}

ChildNavigationVerdict EmbedViews::verdict(Child& child, const std::string& url, bool user_gesture) {
  if (!child.handler) return ChildNavigationVerdict::refuse;
  const auto decided = child.handler(ChildNavigation{url, user_gesture});
  if (decided == ChildNavigationVerdict::opened_outside) child.input.used = true;
  return decided;
}

gboolean EmbedViews::on_input(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* child = static_cast<Child*>(data);
  child->input = UserInput{g_get_monotonic_time(), event->type == GDK_BUTTON_PRESS, false};
  return FALSE;  // the page gets the event as always
}

gboolean EmbedViews::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
  auto* child = static_cast<Child*>(data);
  // Handlers may close the view; keep it alive until the decision is made.
  auto keep = retain(view);

  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // The child saves nothing: a reply that would become a download is not taken, in any
    // frame. (A download started otherwise is cancelled as it starts.)
    if (would_download(response_decision)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // The page's own document must be one it may show: a "blob:" meant for frames only is
    // stopped here when the page itself was sent to it.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
    const gchar* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response_decision));
    if (child->owner->verdict(*child, uri ? uri : "", false) == ChildNavigationVerdict::allow) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* raw_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = raw_uri ? raw_uri : "";
  // WebKit's word alone is not enough: it counts a script that runs soon after any click.
  // The user's own press in this child must be fresh and not yet used to leave it.
  const bool user_gesture = webkit_navigation_action_is_user_gesture(action) && input_fresh(*child, false);
  const auto decided = child->owner->verdict(*child, url, user_gesture);

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // window.open and target=_blank: never a new window. An allowed page of the web app
    // opens in the child itself; a blank window is dropped.
    webkit_policy_decision_ignore(decision);
    if (decided == ChildNavigationVerdict::allow && url != "about:blank" && !url.empty()) {
      webkit_web_view_load_uri(view, url.c_str());
    }
    return TRUE;
  }

  // This decision does not say which frame navigates. A frame-only address goes on: for
  // another site the web-process guard cancels the request when it is the page's own (and
  // without the guard nothing may go there); a "blob:" or "about:srcdoc" of the page is
  // stopped at its response or its commit when the page itself went there. An address that
  // cannot be read may be a web one.
  bool use = decided == ChildNavigationVerdict::allow;
  if (decided == ChildNavigationVerdict::frame_only) {
    use = is_non_web_address(url.c_str()) || child->owner->guard_available_;
  }
  if (use) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void EmbedViews::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* child = static_cast<Child*>(data);
  // "about:srcdoc" loads without a request or a response: the page that sent itself there is
  // only seen once it is there. It goes back to where it was.
  const gchar* uri = webkit_web_view_get_uri(view);
  if (child->owner->verdict(*child, uri ? uri : "", false) == ChildNavigationVerdict::allow) return;
  if (webkit_web_view_can_go_back(view)) {
    webkit_web_view_go_back(view);
  } else {
    webkit_web_view_load_uri(view, "about:blank");
  }
}

gboolean EmbedViews::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) {
  auto* child = static_cast<Child*>(data);
  // WebKit's error page would stand under the refused address; the page stays as it was.
  return child->owner->verdict(*child, uri ? uri : "", false) == ChildNavigationVerdict::allow ? FALSE : TRUE;
}

gboolean EmbedViews::on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer data) {
  auto* child = static_cast<Child*>(data);
  EmbedViews* views = child->owner;
  // Only the user's click opens the print window, one click one window, never two at once.
  if (views->native_window_open_ || !input_fresh(*child, true)) return TRUE;
  child->input.used = true;
  views->native_window_open_ = true;
  auto keep = retain(view);
  auto keep_operation = retain(operation);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // Modal over the window until the user answers; the child may be closed meanwhile.
  webkit_print_operation_run_dialog(operation, gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr);
  views->native_window_open_ = false;
  return TRUE;
}

gboolean EmbedViews::on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto* child = static_cast<Child*>(data);
  EmbedViews* views = child->owner;
  // The file chooser only reads what the user picks; still, only a press of the user opens
  // it, and never beside another native window of a child.
  if (views->native_window_open_ || !input_fresh(*child, false)) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  child->input.used = true;
  views->native_window_open_ = true;
  // WebKit's own dialog answers the request; the request ends with it.
  g_object_weak_ref(
      G_OBJECT(request), +[](gpointer owner, GObject*) { static_cast<EmbedViews*>(owner)->native_window_open_ = false; },
      views);
  return FALSE;
}

void EmbedViews::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* child = static_cast<Child*>(data);
  std::fprintf(stderr, "embedded web app: the web process of \"%s\" ended (%s); closing it\n", child->label.c_str(),
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit");
  // Closed once the signal is over: the next show creates it again through a new handoff.
  // Nothing starts it again by itself, so a page that keeps crashing cannot loop.
  if (child->close_source != 0) return;
  child->close_source = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* ended = static_cast<Child*>(data);
        ended->close_source = 0;
        ended->owner->forget(*ended);
        return G_SOURCE_REMOVE;
      },
      child);
}

void EmbedViews::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // The web app saves nothing on this machine: no file is written, replaced or removed.
  webkit_download_cancel(download);
}

GtkWidget* EmbedViews::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace qv::platform::gtk
