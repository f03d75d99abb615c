#include "platform/linux/embed_views.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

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
                       std::optional<std::filesystem::path> profile_cache)
    : profile_data_(std::move(profile_data)), profile_cache_(std::move(profile_cache)) {}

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

WebKitWebView* EmbedViews::view(std::string_view label) const {
  const Child* child = find(label);
  return child ? child->view : nullptr;
}

WebKitWebContext* EmbedViews::context() {
  if (context_) return context_.get();
  // A profile of its own: the web app's cookies and storage never mix with the program's
  // pages, and they outlive a closed child (the next handoff replaces the session).
  WebKitWebsiteDataManager* manager = nullptr;
  if (profile_data_ && profile_cache_) {
    manager = webkit_website_data_manager_new("base-data-directory", profile_data_->c_str(), "base-cache-directory",
                                              profile_cache_->c_str(), nullptr);
    const auto cookies = *profile_data_ / "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } else {
    manager = webkit_website_data_manager_new_ephemeral();
  }
  // No URI scheme of the program is registered here: qv-app and qv-asset URLs do not exist
  // for the children.
  context_ = adopt(webkit_web_context_new_with_website_data_manager(manager));
  g_object_unref(manager);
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

  // An empty content manager of its own: no script message handler, no injected script.
  auto content_manager = adopt(webkit_user_content_manager_new());
  child->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), "user-content-manager",
                                             content_manager.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(child->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  g_signal_connect(child->view, "decide-policy", G_CALLBACK(&EmbedViews::on_decide_policy), child.get());
  g_signal_connect(child->view, "create", G_CALLBACK(&EmbedViews::on_create), child.get());

  gtk_overlay_add_overlay(overlay_, GTK_WIDGET(child->view));
  gtk_widget_show(GTK_WIDGET(child->view));
  Child& added = *child;
  children_.push_back(std::move(child));
  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(added.label);
  }
  relayout(added);
  webkit_web_view_load_uri(added.view, url.c_str());
  return std::nullopt;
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

std::optional<std::string> EmbedViews::close(std::string_view label) {
  Child* child = find(label);
  if (!child) return missing(label);
  forget(*child);
  return std::nullopt;
}

void EmbedViews::forget(Child& child) {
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

bool is_web_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "http" || scheme == "https";
}

}  // namespace

gboolean EmbedViews::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
  auto* child = static_cast<Child*>(data);
  // Handlers may close the view; keep it alive until the decision is made.
  auto keep = retain(view);
  const auto decide = [&](const std::string& url) { return child->handler ? child->handler(url) : false; };

  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The main frame's own document is checked here too: a web navigation that no user
    // started was let through to this point (see below), and a redirect ends here as well.
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
    const gchar* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response_decision));
    if (decide(uri ? uri : "")) return FALSE;  // WebKit's default for the response
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* raw_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = raw_uri ? raw_uri : "";

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // window.open and target=_blank: never a new window. An allowed page of the web app
    // opens in the child itself; a blank window is dropped.
    webkit_policy_decision_ignore(decision);
    if (decide(url) && url != "about:blank" && !url.empty()) webkit_web_view_load_uri(view, url.c_str());
    return TRUE;
  }

  // This decision does not say which frame navigates, and frames of other sites (videos,
  // payment forms) load through it without anyone clicking. So a web address that no user
  // asked for goes on here and is judged by its response, where the main frame is known;
  // what the user clicked is judged at once (and may go to the system browser).
  if (is_web_url(url) && !webkit_navigation_action_is_user_gesture(action)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (decide(url)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* EmbedViews::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace qv::platform::gtk
