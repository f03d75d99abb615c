// Child web views laid over the main view of window "main" (the embedded web app). They
// show remote content, so they get none of the main view's powers: a web context of their
// own (no program schemes registered, a separate persistent profile), an empty content
// manager (no bridge), no new windows, developer tools only in debug builds.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/gobject_ptr.h"
#include "platform/platform.h"

namespace qv::platform::gtk {

class EmbedViews {
 public:
  // `profile_data` and `profile_cache`: the folders of the children's own profile; nothing
  // makes it ephemeral (no folder could be resolved).
  EmbedViews(std::optional<std::filesystem::path> profile_data, std::optional<std::filesystem::path> profile_cache);
  ~EmbedViews();
  EmbedViews(const EmbedViews&) = delete;
  EmbedViews& operator=(const EmbedViews&) = delete;

  // The overlay that holds the main view; children are laid over it. Main thread.
  void attach(GtkOverlay* overlay, WebKitWebView* main_view);
  // The window is going away and takes its children with it.
  void detach();

  bool has(std::string_view label) const;  // any thread
  std::optional<std::string> add(std::string_view label, const std::string& url, ChildNavigationHandler handler,
                                 const ChildViewRect& rect);
  std::optional<std::string> set_position(std::string_view label, double x, double y);
  std::optional<std::string> set_size(std::string_view label, double width, double height);
  std::optional<std::string> evaluate(std::string_view label, const std::string& script);
  std::optional<std::string> show(std::string_view label);
  std::optional<std::string> hide(std::string_view label);
  std::optional<std::string> close(std::string_view label);

  // The child's web view, for the platform's own tests; null when there is none.
  WebKitWebView* view(std::string_view label) const;

 private:
  struct Child {
    EmbedViews* owner = nullptr;
    std::string label;
    WebKitWebView* view = nullptr;  // owned by the overlay
    GdkRectangle allocation{};
    ChildNavigationHandler handler;
  };

  Child* find(std::string_view label) const;
  WebKitWebContext* context();
  void relayout(Child& child);
  void forget(Child& child);

  static gboolean on_get_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer child);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);

  std::optional<std::filesystem::path> profile_data_;
  std::optional<std::filesystem::path> profile_cache_;
  GObjectPtr<WebKitWebContext> context_;
  GtkOverlay* overlay_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  gulong position_handler_ = 0;
  std::vector<std::unique_ptr<Child>> children_;
  mutable std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;
};

}  // namespace qv::platform::gtk
