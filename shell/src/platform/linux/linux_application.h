// The GTK + WebKitGTK application: one GtkApplication (single instance over D-Bus), window
// "main" with its web view, the page bridge, the URL schemes and the file drops.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/page_ends.h"
#include "lib/unique_fd.h"
#include "platform/application.h"
#include "platform/linux/embed_views.h"
#include "platform/bridge_message.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/main_queue.h"
#include "platform/linux/plugin_host.h"
#include "platform/plugin_registry.h"

namespace qv::platform::gtk {

// One file the app scheme serves.
struct ServedAsset {
  std::string content_type;
  std::string bytes;
};
// Looks up an asset by its key ("/index.html"); nothing when there is no such file.
using AssetSource = std::function<std::optional<ServedAsset>(std::string_view key)>;
// The program's source: the embedded UI table.
AssetSource embedded_asset_source();

struct LinuxOptions {
  bool automation = false;           // --automation: WebDriver may drive the main view
  bool exit_process_at_end = true;   // the loop's end ends the process (tests keep it alive)
  std::string application_id;        // empty: the context's identifier
  AssetSource assets;                // empty: the embedded UI
  // The folder of the child web views' web-process guard; empty: "web-extensions" next to
  // the program.
  std::optional<std::filesystem::path> embed_guard_dir;
};

class LinuxApplication final : public Application, public PluginHost {
 public:
  LinuxApplication(GObjectPtr<GtkApplication> gtk_app, const AppContext& context, App& app,
                   AppCallbacks callbacks, LinuxOptions options, std::vector<std::string> argv);
  ~LinuxApplication() override;
  LinuxApplication(const LinuxApplication&) = delete;
  LinuxApplication& operator=(const LinuxApplication&) = delete;

  // Application
  int run_event_loop() override;

  // Platform
  bool post_to_main(std::function<void()> job) override;
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> job) override;
  void close_main_window() override;
  void emit_to_page(std::string_view event, std::string payload_json) override;
  void present_main_window() override;
  std::optional<std::string> open_url(const std::string& url) override;
  std::optional<std::filesystem::path> resource_dir() const override;
  std::optional<std::filesystem::path> app_data_dir() const override;
  std::optional<std::filesystem::path> app_log_dir() const override;
  bool has_window(std::string_view label) const override;
  bool has_child_view(std::string_view label) const override;
  std::optional<std::string> add_child_view(std::string_view window_label, std::string_view label,
                                            const std::string& url, ChildNavigationHandler handler,
                                            const ChildViewRect& rect) override;
  std::optional<std::string> set_child_view_position(std::string_view label, double x, double y) override;
  std::optional<std::string> set_child_view_size(std::string_view label, double width, double height) override;
  std::optional<std::string> evaluate_in_child_view(std::string_view label, const std::string& script) override;
  std::optional<std::string> show_child_view(std::string_view label) override;
  std::optional<std::string> hide_child_view(std::string_view label) override;
  std::optional<std::string> close_child_view(std::string_view label) override;
  void clear_child_data(std::function<void(std::optional<std::string>)> done) override;

  // PluginHost
  App& app() override { return app_; }
  const AppContext& context() const override { return context_; }
  GtkWindow* main_window() const override { return window_; }
  bool automation() const override { return options_.automation; }
  void request_exit(bool restart) override;

  // Creates window "main" and runs the setup hook, once. The loop's first (local) command
  // line calls it; the platform's tests call it without one.
  void start_main_window();

  PluginRegistry& plugins() { return plugins_; }
  // The main view, for the platform's own tests; null before the window exists.
  WebKitWebView* main_web_view() const { return view_; }
  // The child web views over the main view, for the platform's own tests.
  EmbedViews& embed_views() { return *embed_views_; }
  // The origin whose pages may use the bridge.
  const std::string& content_origin() const { return content_origin_; }
  // This run's bridge secret (tests post raw messages with it).
  const std::string& bridge_secret() const { return bridge_secret_; }

 private:
  struct DropState {
    bool inside = false;          // a file drag is over the view
    bool dropping = false;        // data was asked for a drop
    bool enter_pending = false;   // data was asked to announce the drag's entry
    double x = 0, y = 0;
    guint leave_source = 0;       // a deferred drag-leave (GTK sends leave before drop)
  };

  // Lifecycle
  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self);
  static void on_shutdown(GApplication*, gpointer self);
  void create_main_window();

  // Web view
  WebKitWebContext* create_web_context();
  WebKitUserContentManager* create_content_manager();
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  // The UI's address, as loaded at start.
  std::string main_url() const;
  // Puts a native message in place of the page, which is not loaded again.
  void show_page_ended_message();
  static void on_window_destroy(GtkWidget*, gpointer self);
  static gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  // Schemes (uri_schemes.cpp)
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer self);

  // Bridge (ipc_bridge.cpp)
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer self);
  void handle_page_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void trace_page_call(std::string_view command);
  void evaluate_in_page(std::string script);

  // File drops (file_drop.cpp)
  void connect_file_drop();
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext* ctx, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* data,
                                    guint info, guint time, gpointer self);
  static int on_deferred_drag_leave(gpointer self);
  void emit_drag_event(std::string_view event, const std::vector<std::string>& paths, bool with_position);

  GObjectPtr<GtkApplication> gtk_app_;
  AppContext context_;
  App& app_;
  AppCallbacks callbacks_;
  LinuxOptions options_;
  // The program's path as it was at start: an update replaces the file behind it, and a
  // restart must run the new one (/proc/self/exe keeps naming the old, deleted file).
  std::optional<std::filesystem::path> executable_path_;
  std::vector<std::string> argv_;
  std::shared_ptr<MainQueue> main_queue_ = MainQueue::create();
  PluginRegistry plugins_;
  std::string content_origin_;
  // Automation runs only: a line per page call (arrival time, command) for the IPC benchmark.
  UniqueFd ipc_trace_;
  const std::string bridge_secret_ = new_bridge_secret();

  GObjectPtr<WebKitWebContext> web_context_;
  GtkWindow* window_ = nullptr;      // owned by GTK until destroyed
  WebKitWebView* view_ = nullptr;    // a child of the window
  GtkStack* pages_ = nullptr;        // the window's content: the page's overlay, later the message
  PageEnds page_ends_;               // ends of the main view's web process that the program did not ask for
  std::unique_ptr<EmbedViews> embed_views_;
  DropState drop_;
  bool started_ = false;
  bool closing_ = false;  // the close was agreed to: no more asking
  bool restart_requested_ = false;
};

}  // namespace qv::platform::gtk
