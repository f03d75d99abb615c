// Child web views laid over the main view of window "main" (the embedded web app). They
// show remote content, so they get none of the main view's powers: a web context of their
// own (no program schemes registered, a separate persistent profile), an empty content
// manager (no bridge), no new windows, developer tools only in debug builds. Nothing they
// do reaches the user's machine without the user: no downloads, no permissions, no print
// window or file chooser without a click, no system browser without a click or key press,
// and the page itself never leaves its home origin (a web-process guard cancels the
// request, see embed_guard/embed_guard.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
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

// File name of the web-process guard inside its folder.
inline constexpr const char* kEmbedGuardFile = "libqv-embed-guard.so";

class EmbedViews {
 public:
  // `profile_data` and `profile_cache`: the folders of the children's own profile; nothing
  // makes it ephemeral (no folder could be resolved). `guard_dir`: the folder that holds the
  // web-process guard; without it no page may leave for another site even in a frame.
  EmbedViews(std::optional<std::filesystem::path> profile_data, std::optional<std::filesystem::path> profile_cache,
             std::optional<std::filesystem::path> guard_dir = std::nullopt);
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
  // Hides every child, keeping their pages (the main view's page was loaded again).
  void hide_all();
  std::optional<std::string> close(std::string_view label);
  // Empties the children's profile: cookies, storage and caches. `done` runs on the main
  // thread once WebKit has finished, with its text on failure.
  void clear_data(std::function<void(std::optional<std::string>)> done);

  // The child's web view, for the platform's own tests; null when there is none.
  WebKitWebView* view(std::string_view label) const;
  // Whether the web-process guard was found (and is loaded into the children's processes).
  bool guarded() const { return guard_available_; }

 private:
  // The user's last press of a mouse button or key inside a child.
  struct UserInput {
    gint64 at = 0;       // monotonic microseconds; 0: none yet
    bool click = false;  // a mouse button, not a key
    bool used = false;   // a native window or the system browser has answered it already
  };

  struct Child {
    EmbedViews* owner = nullptr;
    std::string label;
    WebKitWebView* view = nullptr;  // owned by the overlay
    GdkRectangle allocation{};
    ChildNavigationHandler handler;
    UserInput input;
    guint close_source = 0;  // pending close after the web process ended
  };

  Child* find(std::string_view label) const;
  Child* find(WebKitWebView* view) const;
  WebKitWebContext* context();
  void relayout(Child& child);
  void forget(Child& child);
  ChildNavigationVerdict verdict(Child& child, const std::string& url, bool user_gesture);
  // Whether the user's last input may open something now; `click` asks for a mouse button.
  static bool input_fresh(const Child& child, bool click);

  static gboolean on_get_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer child);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_input(GtkWidget*, GdkEvent* event, gpointer child);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer child);
  static gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer child);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer child);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer child);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer child);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer);

  std::optional<std::filesystem::path> profile_data_;
  std::optional<std::filesystem::path> profile_cache_;
  std::optional<std::filesystem::path> guard_dir_;
  bool guard_available_ = false;
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> context_;
  GtkOverlay* overlay_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  gulong position_handler_ = 0;
  bool native_window_open_ = false;  // a print window or file chooser of a child is up
  std::vector<std::unique_ptr<Child>> children_;
  mutable std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;
};

}  // namespace qv::platform::gtk
