#include "platform/linux/linux_application.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/app_folders.h"
#include "platform/asset_protocol.h"
#include "platform/linux/bridge_script.h"
#include "platform/navigation_policy.h"

namespace qv::platform::gtk {
namespace {

constexpr const char* kBridgeHandlerName = "qvIpc";

}  // namespace

LinuxApplication::LinuxApplication(GObjectPtr<GtkApplication> gtk_app, const AppContext& context, App& app,
                                   AppCallbacks callbacks, LinuxOptions options, std::vector<std::string> argv)
    : gtk_app_(std::move(gtk_app)),
      context_(context),
      app_(app),
      callbacks_(std::move(callbacks)),
      options_(std::move(options)),
      argv_(std::move(argv)) {
  std::error_code ec;
  if (auto exe = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) executable_path_ = std::move(exe);
  if (!options_.assets) options_.assets = embedded_asset_source();
  if (context_.use_dev_server) {
    content_origin_ = url_origin(context_.dev_url).value_or(std::string(kAppOrigin));
  } else {
    content_origin_ = std::string(kAppOrigin);
  }
  if (options_.automation) {
    if (const char* trace = std::getenv("QV_IPC_TRACE"); trace && *trace) {
      ipc_trace_.reset(::open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    }
  }
  if (!options_.embed_guard_dir && executable_path_ && executable_path_->has_parent_path()) {
    options_.embed_guard_dir = executable_path_->parent_path() / "web-extensions";
  }
  embed_views_ = std::make_unique<EmbedViews>(folder_under(g_get_user_data_dir(), {context_.identifier, "web-content"}),
                                              folder_under(g_get_user_cache_dir(), {context_.identifier, "web-content"}),
                                              options_.embed_guard_dir);
  g_signal_connect(gtk_app_.get(), "command-line", G_CALLBACK(&LinuxApplication::on_command_line), this);
  g_signal_connect(gtk_app_.get(), "shutdown", G_CALLBACK(&LinuxApplication::on_shutdown), this);
}

LinuxApplication::~LinuxApplication() {
  main_queue_->close();
  if (drop_.leave_source != 0) g_source_remove(drop_.leave_source);
  g_signal_handlers_disconnect_by_data(gtk_app_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  embed_views_->detach();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (web_context_) g_signal_handlers_disconnect_by_data(web_context_.get(), this);
}

// ---- Lifecycle ----

int LinuxApplication::run_event_loop() {
  std::vector<char*> raw_argv;
  for (auto& arg : argv_) raw_argv.push_back(arg.data());
  raw_argv.push_back(nullptr);
  // A termination request (logout, kill) ends the loop like closing the window, so the exit
  // work runs and the engine process is not left behind.
  const auto quit_on_signal = [](gpointer gtk_app) -> gboolean {
    g_application_quit(G_APPLICATION(gtk_app));
    return G_SOURCE_CONTINUE;
  };
  const guint term_source = g_unix_signal_add(SIGTERM, quit_on_signal, gtk_app_.get());
  const guint int_source = g_unix_signal_add(SIGINT, quit_on_signal, gtk_app_.get());
  const int status = g_application_run(G_APPLICATION(gtk_app_.get()), static_cast<int>(argv_.size()), raw_argv.data());
  g_source_remove(term_source);
  g_source_remove(int_source);

  if (restart_requested_) {
    std::fflush(nullptr);
    // The bus connection and every other descriptor GLib opened are close-on-exec, so the
    // new image starts clean and becomes the primary instance again.
    const std::string program = executable_path_ ? executable_path_->string() : std::string("/proc/self/exe");
    execv(program.c_str(), raw_argv.data());
    std::fprintf(stderr, "restart failed: %s\n", std::system_category().message(errno).c_str());
  }
  if (options_.exit_process_at_end) {
    // The loop's end is the process's end: worker tasks still running must not outlive the
    // application state they use, so no destructor runs after this point.
    std::fflush(nullptr);
    _exit(status);
  }
  return status;
}

int LinuxApplication::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self) {
  auto* application = static_cast<LinuxApplication*>(self);
  if (!g_application_command_line_get_is_remote(command_line)) {
    application->start_main_window();
    return 0;
  }
  // A second launch: its arguments and working folder, handed over as they were given.
  int argc = 0;
  GStrvPtr raw(g_application_command_line_get_arguments(command_line, &argc));
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(raw.get()[i]);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  if (application->callbacks_.on_second_instance) {
    application->callbacks_.on_second_instance(args, cwd ? std::string(cwd) : std::string());
  }
  return 0;
}

void LinuxApplication::on_shutdown(GApplication*, gpointer self) {
  auto* application = static_cast<LinuxApplication*>(self);
  if (application->callbacks_.on_run_event) application->callbacks_.on_run_event(RunEvent::Exit);
  application->main_queue_->close();
}

void LinuxApplication::start_main_window() {
  if (started_) return;
  started_ = true;
  create_main_window();
  if (callbacks_.setup) callbacks_.setup();
  if (callbacks_.on_run_event) callbacks_.on_run_event(RunEvent::Ready);
}

void LinuxApplication::request_exit(bool restart) {
  restart_requested_ = restart_requested_ || restart;
  g_application_quit(G_APPLICATION(gtk_app_.get()));
}

// ---- Window and web view ----

WebKitWebContext* LinuxApplication::create_web_context() {
  // Local storage and IndexedDB survive restarts only with a persistent data manager.
  WebKitWebsiteDataManager* manager = nullptr;
  const auto data = folder_under(g_get_user_data_dir(), {context_.identifier, "webview"});
  const auto cache = folder_under(g_get_user_cache_dir(), {context_.identifier, "webview"});
  if (data && cache) {
    manager = webkit_website_data_manager_new("base-data-directory", data->c_str(), "base-cache-directory",
                                              cache->c_str(), nullptr);
  } else {
    manager = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  // Secure and CORS-enabled, never "local": a local scheme breaks module scripts and workers.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  for (std::string_view scheme : {kAppScheme, kAssetScheme}) {
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(web_context, std::string(kAppScheme).c_str(),
                                         &LinuxApplication::on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context, std::string(kAssetScheme).c_str(),
                                         &LinuxApplication::on_asset_scheme, this, nullptr);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(&LinuxApplication::on_automation_started), this);
  }
  return web_context;
}

WebKitUserContentManager* LinuxApplication::create_content_manager() {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // The bridge exists in the main view's top frame only; other views get their own,
  // empty manager and so no handler at all. The handler itself is visible in every frame
  // of the main view, so only messages carrying the secret of the top frame's script count.
  const std::string source = bridge_script(bridge_secret_);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandlerName, nullptr);
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kBridgeHandlerName).c_str(),
                   G_CALLBACK(&LinuxApplication::on_script_message), this);
  return manager;
}

void LinuxApplication::create_main_window() {
  web_context_ = adopt(create_web_context());
  auto content_manager = adopt(create_content_manager());

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
                                       content_manager.get(), "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&LinuxApplication::on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(&LinuxApplication::on_view_close), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&LinuxApplication::on_web_process_terminated), this);
  connect_file_drop();

  // The overlay leaves room for a child web view laid over the main one later.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  const auto& config = context_.main_window;
  gtk_widget_set_size_request(overlay, config.min_width, config.min_height);

  GtkWidget* window = gtk_application_window_new(gtk_app_.get());
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, std::string(config.title).c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_icon_name(window_, std::string(context_.identifier).c_str());
  // The page's overlay is the window's content; a message may take its place later.
  GtkWidget* pages = gtk_stack_new();
  pages_ = GTK_STACK(pages);
  gtk_stack_add_named(pages_, overlay, "page");
  gtk_container_add(GTK_CONTAINER(window), pages);
  embed_views_->attach(GTK_OVERLAY(overlay), view_);
  g_signal_connect(window, "destroy", G_CALLBACK(&LinuxApplication::on_window_destroy), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(&LinuxApplication::on_window_delete), this);

  webkit_web_view_load_uri(view_, main_url().c_str());
  gtk_widget_show_all(window);
}

std::string LinuxApplication::main_url() const {
  return context_.use_dev_server ? context_.dev_url : app_url(context_.main_window.url);
}

void LinuxApplication::on_window_destroy(GtkWidget*, gpointer self) {
  auto* application = static_cast<LinuxApplication*>(self);
  application->embed_views_->detach();
  application->window_ = nullptr;
  application->view_ = nullptr;
  application->pages_ = nullptr;
}

// The window manager's close: the shell may keep the window open while it asks the page.
gboolean LinuxApplication::on_window_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* application = static_cast<LinuxApplication*>(self);
  // Without a page nobody could answer the question: the window closes at once.
  if (application->closing_ || application->page_ends_.gave_up() || !application->callbacks_.on_close_requested) {
    return FALSE;
  }
  return application->callbacks_.on_close_requested() ? FALSE : TRUE;
}

void LinuxApplication::close_main_window() {
  post_to_main([this] {
    closing_ = true;
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  });
}

void LinuxApplication::on_view_close(WebKitWebView*, gpointer self) {
  auto* application = static_cast<LinuxApplication*>(self);
  if (application->window_) gtk_widget_destroy(GTK_WIDGET(application->window_));
}

// The page's web process ended. At the program's own request (its exit, WebKit's terminate
// call) nothing comes back. Otherwise (a crash, the memory limit) the window would stay blank
// for good: the UI is loaded again and reads the session, the engine's status and the rest
// from the shell as at start; only what the page alone held is gone. A page that keeps
// ending is not loaded again and again: a native message takes its place.
void LinuxApplication::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                 gpointer self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* application = static_cast<LinuxApplication*>(self);
  const char* cause = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit";
  // The new UI does not know of a child shown over the old one: hidden, with its page and
  // session kept, until the UI shows it again as it would after start.
  application->embed_views_->hide_all();
  if (application->page_ends_.record(PageEnds::Clock::now()) == PageEndAction::give_up) {
    std::fprintf(stderr, "main view: the web process ended (%s), %zu times within %lld s; not loading the UI again\n",
                 cause, kPageEndsBeforeGivingUp, static_cast<long long>(kPageEndWindow.count()));
    application->show_page_ended_message();
    return;
  }
  std::fprintf(stderr, "main view: the web process ended (%s); loading the UI again\n", cause);
  // Loaded once the signal is over, from the loop.
  application->post_to_main([application] {
    if (application->view_ && !application->page_ends_.gave_up()) {
      webkit_web_view_load_uri(application->view_, application->main_url().c_str());
    }
  });
}

void LinuxApplication::show_page_ended_message() {
  if (!pages_ || gtk_stack_get_child_by_name(pages_, "ended")) return;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(box, 48);
  gtk_widget_set_margin_end(box, 48);

  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning-symbolic", GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 48);
  gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);

  GtkWidget* title = gtk_label_new(nullptr);
  GCharPtr markup(g_markup_printf_escaped("<span size=\"large\" weight=\"bold\">%s</span>",
                                          "화면을 표시하는 프로세스가 반복해서 종료되었습니다."));
  gtk_label_set_markup(GTK_LABEL(title), markup.get());
  gtk_label_set_line_wrap(GTK_LABEL(title), TRUE);
  gtk_label_set_justify(GTK_LABEL(title), GTK_JUSTIFY_CENTER);
  gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);

  GtkWidget* body = gtk_label_new(
      "화면을 다시 불러와도 곧 다시 종료되어, 더 이상 다시 불러오지 않습니다.\n"
      "프로그램을 닫고 다시 시작해 주세요.");
  gtk_label_set_line_wrap(GTK_LABEL(body), TRUE);
  gtk_label_set_justify(GTK_LABEL(body), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(body), 60);
  gtk_box_pack_start(GTK_BOX(box), body, FALSE, FALSE, 0);

  GtkWidget* close = gtk_button_new_with_label("프로그램 닫기");
  gtk_widget_set_halign(close, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(close, 12);
  g_signal_connect(close, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* application = static_cast<LinuxApplication*>(self);
                     application->closing_ = true;
                     if (application->window_) gtk_widget_destroy(GTK_WIDGET(application->window_));
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);

  gtk_widget_show_all(box);
  gtk_stack_add_named(pages_, box, "ended");
  gtk_stack_set_visible_child(pages_, box);
  gtk_widget_grab_focus(close);
}

gboolean LinuxApplication::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: WebKit's default
  }
  auto* application = static_cast<LinuxApplication*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  switch (decide_navigation(url, application->content_origin_, gesture)) {
    case NavigationDecision::Allow:
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);  // one window: no new ones
      }
      break;
    case NavigationDecision::OpenExternally:
      webkit_policy_decision_ignore(decision);
      if (auto error = application->open_url(url)) std::fprintf(stderr, "failed to open %s: %s\n", url.c_str(), error->c_str());
      break;
    case NavigationDecision::Refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

void LinuxApplication::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* application = static_cast<LinuxApplication*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(application->context_.product_name).c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(std::string(application->context_.version).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&LinuxApplication::on_automation_create_view), self);
}

WebKitWebView* LinuxApplication::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<LinuxApplication*>(self)->view_;
}

// ---- Platform ----

bool LinuxApplication::post_to_main(std::function<void()> job) { return main_queue_->post(std::move(job)); }

void LinuxApplication::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> job) {
  // The timer only hands the job to the main queue: once the application is gone its queue
  // is closed (or freed), and the job is dropped.
  struct Delayed {
    std::weak_ptr<MainQueue> queue;
    std::function<void()> job;
  };
  auto delayed = std::make_unique<Delayed>(Delayed{main_queue_, std::move(job)});
  const auto fire = [](gpointer data) -> gboolean {
    auto* pending = static_cast<Delayed*>(data);
    if (auto queue = pending->queue.lock()) queue->post(std::move(pending->job));
    return G_SOURCE_REMOVE;
  };
  const auto release = [](gpointer data) { std::unique_ptr<Delayed> owned(static_cast<Delayed*>(data)); };
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), fire, delayed.release(), release);
}

void LinuxApplication::present_main_window() {
  post_to_main([this] {
    if (!window_) return;
    gtk_window_deiconify(window_);
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
  });
}

std::optional<std::string> LinuxApplication::open_url(const std::string& url) {
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error)) return std::nullopt;
  GErrorPtr error(raw_error);
  return error_text(error);
}

std::optional<std::filesystem::path> LinuxApplication::resource_dir() const {
  if (!executable_path_ || !executable_path_->has_parent_path()) return std::nullopt;
  return executable_path_->parent_path();
}

std::optional<std::filesystem::path> LinuxApplication::app_data_dir() const {
  return folder_under(g_get_user_data_dir(), {context_.identifier});
}

std::optional<std::filesystem::path> LinuxApplication::app_log_dir() const {
  return folder_under(g_get_user_state_dir(), {context_.identifier, "logs"});
}

}  // namespace qv::platform::gtk
