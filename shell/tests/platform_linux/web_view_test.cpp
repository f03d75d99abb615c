// The main window's web view in-process: the page bridge, events, the two URL schemes and
// the navigation policy, against a small test page instead of the embedded UI.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "lib/app.h"
#include "lib/context.h"
#include "lib/invoke.h"
#include "lib/task_runtime.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/linux_toolkit.h"
#include "platform/linux/plugins/plugins.h"

namespace fs = std::filesystem;
using qv::Json;
using namespace qv::platform::gtk;

namespace {

fs::path g_home;        // the test's HOME: the asset scope
fs::path g_outside;     // a folder outside it
constexpr int kBigPdfBytes = 3 * 1024 * 1024 + 17;

const char* kIndexHtml = R"(<!doctype html><html><head><meta charset="utf-8"><title>bridge test</title>
<script type="module" src="/assets/app.js"></script></head><body><p>test page</p></body></html>)";

int g_frame_probe_calls = 0;  // calls of "frame_probe" that reached the program (main thread only)
int g_close_requests = 0;     // window-manager closes the shell was asked about (main thread only)

// The program's own commands as the test answers them.
void answer_own_command(qv::App& app, qv::InvokeCall call) {
  const Json args = std::get<Json>(call.payload);
  if (call.command == "frame_probe") {
    ++g_frame_probe_calls;
    call.responder->resolve("\"reached\"");
  } else if (call.command == "echo") {
    call.responder->resolve(qv::to_json_text(args));
  } else if (call.command == "fail_with_error") {
    call.responder->reject(
        R"({"code":"FILE_WRITE_FAILED","message":"쓰기 실패","retryable":false,"stage":"export"})");
  } else if (call.command == "answer_from_worker") {
    app.runtime().spawn([responder = call.responder] { responder->resolve("\"from a worker\""); });
  } else if (call.command == "answer_twice") {
    call.responder->resolve("1");
    call.responder->reject("2");
  } else if (call.command == "drop_unanswered") {
    // The responder goes out of scope without an answer.
  } else if (call.command == "emit_burst") {
    const int count = args.at("count").get<int>();
    app.runtime().spawn([&app, count, responder = call.responder] {
      for (int i = 0; i < count; ++i) app.platform().emit_to_page("burst", qv::to_json_text(Json{{"i", i}}));
      responder->resolve("null");
    });
  } else if (call.command == "emit") {
    app.platform().emit_to_page(args.at("event").get<std::string>(), qv::to_json_text(args.at("payload")));
    call.responder->resolve("null");
  } else {
    call.responder->reject(qv::to_json_text(Json("Command " + call.command + " not found")));
  }
}

class WebViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runtime_ = std::make_unique<qv::TaskRuntime>();
    app_ = std::make_unique<qv::App>(*runtime_);
    context_ = std::make_unique<qv::AppContext>();

    LinuxOptions options;
    options.exit_process_at_end = false;
    options.application_id = "com.quorvantix.test.p" + std::to_string(::getpid());
    options.embed_guard_dir = QV_EMBED_GUARD_DIR;
    options.assets = [](std::string_view key) -> std::optional<ServedAsset> {
      if (key == "/index.html") return ServedAsset{"text/html", kIndexHtml};
      if (key == "/assets/app.js") return ServedAsset{"text/javascript", "window.moduleRan = true;"};
      return std::nullopt;
    };
    qv::platform::AppCallbacks callbacks;
    callbacks.on_invoke = [](qv::InvokeCall call) { answer_own_command(*app_, std::move(call)); };
    // The shell keeps the window open (it would ask the page); the suite needs it to the end.
    callbacks.on_close_requested = [] {
      ++g_close_requests;
      return false;
    };
    LinuxToolkit toolkit({"test_platform_linux"}, options);
    auto built = toolkit.build(*context_, *app_, std::move(callbacks));
    ASSERT_TRUE(built) << built.error();
    application_ = std::move(built).value();
    linux_app_ = dynamic_cast<LinuxApplication*>(application_.get());
    app_->attach_platform(*linux_app_);
    linux_app_->plugins().add("plugin:app|version", [](qv::InvokeCall call) { call.responder->resolve("\"9.9.9\""); });
    linux_app_->start_main_window();

    // Loaded once the bridge and the page's module script have both run.
    for (int attempt = 0; attempt < 600; ++attempt) {
      if (!webkit_web_view_is_loading(view())) {
        const Json ready = run_js("return typeof window.__QV_IPC__ === 'object' && window.moduleRan === true;");
        if (ready.value("value", false)) return;
      }
      pump_for(std::chrono::milliseconds(100));
    }
    FAIL() << "the test page did not load";
  }

  static void TearDownTestSuite() {
    application_.reset();
    app_.reset();
    runtime_.reset();
  }

  static WebKitWebView* view() { return linux_app_->main_web_view(); }

  static void pump_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  }

  // Runs an async function body in the page and returns {ok, value} or {ok:false, error}:
  // the resolved value, or what the body threw (an Error as "Error: message").
  static Json run_js(const std::string& body, WebKitWebView* in_view = nullptr) {
    const std::string wrapped = "try { return JSON.stringify({ok: true, value: await (async () => {" + body +
                                "})()}); } catch (e) { return JSON.stringify({ok: false, error: e instanceof Error ? "
                                "'Error: ' + e.message : e}); }";
    struct Outcome {
      bool done = false;
      std::string text;
    } outcome;
    webkit_web_view_call_async_javascript_function(
        in_view ? in_view : view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Outcome*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value) {
            gchar* text = jsc_value_to_string(value);
            out->text = text ? text : "";
            g_free(text);
            g_object_unref(value);
          } else {
            out->text = std::string(R"({"ok":false,"error":"script failed: )") + (error ? error->message : "") + "\"}";
            if (error) g_error_free(error);
          }
          out->done = true;
        },
        &outcome);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!outcome.done && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    if (!outcome.done) return Json{{"ok", false}, {"error", "no answer from the page"}};
    Json parsed = Json::parse(outcome.text, nullptr, false);
    return parsed.is_discarded() ? Json{{"ok", false}, {"error", outcome.text}} : parsed;
  }

  // Calls invoke in the page: {"ok":true,"value":…} when it resolved, {"ok":false,"error":…} when it rejected.
  static Json invoke(const std::string& command, const std::string& args_js = "undefined") {
    return run_js("return await window.__QV_IPC__.invoke(" + Json(command).dump() + ", " + args_js + ");");
  }

  // Posts `message_js` straight to the handler, as any script in the page could.
  static Json post_raw(const std::string& message_js) {
    return run_js("const text = await window.webkit.messageHandlers.qvIpc.postMessage(" + message_js +
                  "); return JSON.parse(text);");
  }

  static Json ok(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }
  static Json rejected(Json error) { return Json{{"ok", false}, {"error", std::move(error)}}; }

  static inline std::unique_ptr<qv::TaskRuntime> runtime_;
  static inline std::unique_ptr<qv::App> app_;
  static inline std::unique_ptr<qv::AppContext> context_;
  static inline std::unique_ptr<qv::platform::Application> application_;
  static inline LinuxApplication* linux_app_ = nullptr;
};

TEST_F(WebViewTest, PageIsServedFromTheAppSchemeAsASecureContext) {
  EXPECT_EQ(run_js("return location.href;"), ok("qv-app://localhost/index.html"));
  EXPECT_EQ(run_js("return window.isSecureContext && typeof crypto.randomUUID() === 'string';"), ok(true));
  EXPECT_EQ(run_js("const r = await fetch('/assets/app.js'); return [r.status, r.headers.get('content-type')];"),
            ok(Json::array({200, "text/javascript"})));
  EXPECT_EQ(run_js("const r = await fetch('/assets/missing.js'); return r.status;"), ok(404));
}

TEST_F(WebViewTest, InvokeResolvesAndRejectsWithTheCommandsJson) {
  EXPECT_EQ(invoke("echo", R"({path: "/tmp/a", n: 5, nested: {list: [1, "두"]}})"),
            ok(Json{{"path", "/tmp/a"}, {"n", 5}, {"nested", {{"list", {1, "두"}}}}}));
  EXPECT_EQ(invoke("echo"), ok(Json::object()));
  EXPECT_EQ(invoke("fail_with_error"), rejected(Json{{"code", "FILE_WRITE_FAILED"},
                                                     {"message", "쓰기 실패"},
                                                     {"retryable", false},
                                                     {"stage", "export"}}));
  EXPECT_EQ(invoke("nope"), rejected("Command nope not found"));
  EXPECT_EQ(invoke("answer_from_worker"), ok("from a worker"));
  EXPECT_EQ(invoke("answer_twice"), ok(1));  // only the first answer counts
  EXPECT_EQ(invoke("drop_unanswered"), rejected("command drop_unanswered ended without an answer"));
}

TEST_F(WebViewTest, ArgumentsThatCannotBeSentRejectInsteadOfHanging) {
  EXPECT_EQ(invoke("echo", "{f: () => 1}"), ok(Json::object()));  // functions are not data
  const Json cyclic = invoke("echo", "(() => { const o = {}; o.self = o; return o; })()");
  ASSERT_FALSE(cyclic.at("ok").get<bool>());
  EXPECT_TRUE(cyclic.at("error").get<std::string>().starts_with("invalid IPC message: ")) << cyclic;
  EXPECT_EQ(invoke("echo", "null"), rejected("invalid IPC message: `args` of command `echo` must be an object"));
  EXPECT_EQ(invoke("echo", "[1, 2]"), rejected("invalid IPC message: `args` of command `echo` must be an object"));
}

TEST_F(WebViewTest, MalformedRawMessagesAreRejectedAndTheShellKeepsServing) {
  const std::string secret = Json(linux_app_->bridge_secret()).dump();  // as a JS string literal
  struct Case {
    std::string message_js;
    Json error;
  } cases[] = {
      {secret + " + '42'", "invalid IPC message: expected an object"},
      {secret + " + 'not json'", "invalid IPC message: not JSON"},
      {secret + " + '{}'", "invalid IPC message: missing `cmd`"},
      {secret + " + '{\"cmd\": 5}'", "invalid IPC message: `cmd` must be a string"},
      {secret + " + JSON.stringify({cmd: 'echo', args: 'x'})",
       "invalid IPC message: `args` of command `echo` must be an object"},
      // Nesting a million deep: refused with a clear text, never a crash.
      {secret + " + '{\"cmd\":\"echo\",\"args\":{\"a\":' + '['.repeat(1000000) + ']'.repeat(1000000) + '}}'",
       "invalid IPC message: nested deeper than 512 levels"},
      {secret + " + '{\"cmd\":\"echo\",\"args\":' + '{\"a\":'.repeat(1000000) + '0' + '}'.repeat(1000001)",
       "invalid IPC message: nested deeper than 512 levels"},
      {secret + " + JSON.stringify({cmd: 'echo', args: {a: 1}})", "ok"},
  };
  for (const auto& c : cases) {
    const Json outcome = post_raw(c.message_js);
    ASSERT_TRUE(outcome.value("ok", false)) << c.message_js.substr(0, 200) << ": " << outcome;
    if (c.error == "ok") {
      EXPECT_EQ(outcome["value"], (Json{{"ok", true}, {"value", {{"a", 1}}}})) << c.message_js;
    } else {
      EXPECT_EQ(outcome["value"], (Json{{"ok", false}, {"error", c.error}})) << c.message_js.substr(0, 200);
    }
  }
  EXPECT_EQ(invoke("echo", "{still: true}"), ok(Json{{"still", true}}));
}

TEST_F(WebViewTest, MessagesWithoutTheBridgeSecretAreRefusedUnread) {
  std::string wrong_secret = linux_app_->bridge_secret();
  wrong_secret.back() = wrong_secret.back() == '0' ? '1' : '0';
  const std::string refused = R"({"ok":false,"error":"IPC is not allowed from this page"})";
  const std::string cases[] = {
      "JSON.stringify({cmd: 'frame_probe', args: {}})",
      "({cmd: 'frame_probe', args: {}})",  // a structured value instead of text
      "42",
      Json(wrong_secret).dump() + " + JSON.stringify({cmd: 'frame_probe', args: {}})",
      Json(linux_app_->bridge_secret().substr(0, 63)).dump(),
      "'['.repeat(1000000) + ']'.repeat(1000000)",
  };
  for (const auto& message_js : cases) {
    EXPECT_EQ(post_raw(message_js), ok(Json::parse(refused))) << message_js;
  }
  // A structured value nested a million deep never reaches the shell as such, and the shell
  // keeps serving.
  const Json deep = post_raw("(() => { let v = 0; for (let i = 0; i < 1000000; ++i) v = [v]; return v; })()");
  EXPECT_TRUE(deep == ok(Json::parse(refused)) || !deep.value("ok", true)) << deep;
  EXPECT_EQ(g_frame_probe_calls, 0);
  EXPECT_EQ(invoke("frame_probe"), ok("reached"));
  EXPECT_EQ(g_frame_probe_calls, 1);
  g_frame_probe_calls = 0;
}

TEST_F(WebViewTest, FramesOfThePageCannotReachAnyCommand) {
  // Each frame reports what it found and what its raw message got back; the data: frame is
  // refused by the navigation policy and never runs at all.
  const std::string frame_script = R"(<script>
    const report = (r) => parent.postMessage(Object.assign({frame: document.title}, r), '*');
    const handlers = window.webkit && window.webkit.messageHandlers;
    const port = handlers && handlers.qvIpc;
    const base = {bridge: typeof window.__QV_IPC__, port: !!port};
    if (!port) report(base);
    else port.postMessage(JSON.stringify({cmd: 'frame_probe', args: {}}))
      .then((text) => report(Object.assign(base, {answer: JSON.parse(text)})),
            (e) => report(Object.assign(base, {error: String(e)})));
  </script>)";
  const Json outcome = run_js(R"(
    const script = )" + Json(frame_script).dump() + R"(;
    const reports = {};
    const all = new Promise((resolve) => {
      window.addEventListener('message', (e) => {
        reports[e.data.frame] = e.data;
        if (reports.sandboxed && reports['same-origin']) resolve();
      });
    });
    const add = (attributes) => {
      const frame = document.createElement('iframe');
      for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
      document.body.appendChild(frame);
    };
    add({sandbox: 'allow-scripts', srcdoc: '<title>sandboxed</title>' + script});
    add({srcdoc: '<title>same-origin</title>' + script});
    add({src: 'data:text/html,' + encodeURIComponent('<title>data</title>' + script)});
    await all;
    await new Promise((resolve) => setTimeout(resolve, 1000));  // time for the data: frame, were it loaded
    return reports;
  )");
  const Json refused = {{"ok", false}, {"error", "IPC is not allowed from this page"}};
  EXPECT_EQ(outcome, ok(Json{
                         {"sandboxed", {{"frame", "sandboxed"}, {"bridge", "undefined"}, {"port", true}, {"answer", refused}}},
                         {"same-origin",
                          {{"frame", "same-origin"}, {"bridge", "undefined"}, {"port", true}, {"answer", refused}}},
                     }));
  EXPECT_EQ(g_frame_probe_calls, 0);
  // The page's own calls still work.
  EXPECT_EQ(invoke("frame_probe"), ok("reached"));
  EXPECT_EQ(g_frame_probe_calls, 1);
  g_frame_probe_calls = 0;
  run_js("document.querySelectorAll('iframe').forEach((f) => f.remove()); return null;");
}

TEST_F(WebViewTest, TheBridgeSecretIsNotReadableFromThePage) {
  const Json seen = run_js(R"(
    const ipc = window.__QV_IPC__;
    const texts = [document.documentElement.outerHTML];
    for (const name of Object.getOwnPropertyNames(ipc)) {
      texts.push(name, String(ipc[name]));
    }
    const port = window.webkit.messageHandlers.qvIpc;
    for (const name of Object.getOwnPropertyNames(port)) texts.push(name, String(port[name]));
    for (const name of Object.getOwnPropertyNames(window)) {
      try { if (typeof window[name] === 'string') texts.push(window[name]); } catch (e) {}
    }
    return texts.join('\n');
  )");
  ASSERT_TRUE(seen.value("ok", false)) << seen;
  EXPECT_EQ(seen["value"].get<std::string>().find(linux_app_->bridge_secret()), std::string::npos);
  EXPECT_NE(seen["value"].get<std::string>().find("invoke"), std::string::npos);
}

TEST_F(WebViewTest, PluginCallsAreCheckedBeforeTheyRun) {
  EXPECT_EQ(invoke("plugin:app|version"), ok("9.9.9"));
  EXPECT_EQ(invoke("plugin:process|exit", "{code: 0}"), rejected("plugin:process|exit not allowed"));
  EXPECT_EQ(invoke("plugin:opener|open_url", "{url: 'https://example.com'}"),
            rejected("plugin:opener|open_url not allowed"));
  EXPECT_EQ(invoke("plugin:tray|set_visible"), rejected("plugin:tray|set_visible is not supported on this platform"));
}

TEST_F(WebViewTest, EventsReachEveryListenerInOrderAndUnlistenStops) {
  const Json outcome = run_js(R"(
    const ipc = window.__QV_IPC__;
    const first = [], second = [], removed = [];
    await ipc.listen('burst', (e) => first.push(e.payload.i));
    await ipc.listen('burst', (e) => second.push(e.event));
    const unlisten = await ipc.listen('burst', (e) => removed.push(e.payload.i));
    unlisten();
    await ipc.invoke('emit_burst', {count: 300});
    let done; const last = new Promise((resolve) => (done = resolve));
    await ipc.listen('sentinel', (e) => done(e.payload));
    await ipc.invoke('emit', {event: 'sentinel', payload: null});
    await last;
    return {inOrder: first.every((v, i) => v === i), count: first.length, second: second.length,
            names: second.every((n) => n === 'burst'), removed: removed.length};
  )");
  EXPECT_EQ(outcome, ok(Json{{"inOrder", true}, {"count", 300}, {"second", 300}, {"names", true}, {"removed", 0}}));
}

TEST_F(WebViewTest, EventPayloadsArriveAsDataWhateverTheirText) {
  const Json payload = {{"text", "</script>\"'\\ \u2028\u2029 `${x}` 한글"}, {"list", {nullptr, true, 1.5}}};
  const Json outcome = run_js(R"(
    const ipc = window.__QV_IPC__;
    let got; const arrived = new Promise((resolve) => (got = resolve));
    await ipc.listen('tricky', (e) => got(e));
    await ipc.invoke('emit', {event: 'tricky', payload: )" + payload.dump() + R"(});
    return await arrived;
  )");
  EXPECT_EQ(outcome, ok(Json{{"event", "tricky"}, {"payload", payload}}));
}

TEST_F(WebViewTest, AssetProtocolServesOnlyPdfsUnderHome) {
  const auto fetch_status = [](const fs::path& path) {
    return run_js("const r = await fetch(window.__QV_IPC__.convertFileSrc(" + Json(path.string()).dump() +
                  ")); const b = await r.arrayBuffer(); return [r.status, b.byteLength];");
  };
  EXPECT_EQ(run_js("return window.__QV_IPC__.convertFileSrc('/home/u/판결 1.pdf');"),
            ok("qv-asset://localhost/%2Fhome%2Fu%2F%ED%8C%90%EA%B2%B0%201.pdf"));
  EXPECT_EQ(fetch_status(g_home / "docs" / "big.pdf"), ok(Json::array({200, kBigPdfBytes})));
  EXPECT_EQ(fetch_status(g_home / "docs" / "판결 1.pdf"), ok(Json::array({200, 9})));
  EXPECT_EQ(fetch_status(g_home / "docs" / "upper.PDF"), ok(Json::array({200, 9})));
  EXPECT_EQ(fetch_status(g_home / "docs" / "notes.txt"), ok(Json::array({403, 0})));
  EXPECT_EQ(fetch_status(g_home / "docs" / "escape.pdf"), ok(Json::array({403, 0})));  // symlink out of home
  EXPECT_EQ(fetch_status(g_outside / "outside.pdf"), ok(Json::array({403, 0})));
  EXPECT_EQ(fetch_status(g_home / "docs" / "missing.pdf"), ok(Json::array({404, 0})));
  // The bytes are the file's.
  EXPECT_EQ(run_js("const r = await fetch(window.__QV_IPC__.convertFileSrc(" +
                   Json((g_home / "docs" / "판결 1.pdf").string()).dump() + ")); return await r.text();"),
            ok("%PDF-1.7\n"));
}

TEST_F(WebViewTest, TheMainViewNeverLeavesItsOwnContent) {
  // Scripts the test runs count as user actions: the web address goes to the system's
  // handler (a recording stand-in here), and the view stays.
  EXPECT_EQ(run_js("location.href = 'https://example.com/from-page'; return 1;"), ok(1));
  EXPECT_EQ(run_js("location.href = 'file:///etc/hostname'; return 1;"), ok(1));
  EXPECT_EQ(run_js("location.href = 'qv-asset://localhost/' + encodeURIComponent('/etc/hostname'); return 1;"), ok(1));
  const fs::path opened = g_home / "opened-urls.txt";
  // The recorder's shell creates the file before it writes the line: wait for a whole line.
  const auto recorded = [&] {
    std::ifstream in(opened);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (int attempt = 0; attempt < 600 && recorded().find('\n') == std::string::npos; ++attempt) {
    pump_for(std::chrono::milliseconds(50));
  }
  std::string first_line;
  std::getline(std::ifstream(opened) >> std::ws, first_line);
  EXPECT_EQ(first_line, "https://example.com/from-page");
  EXPECT_EQ(run_js("return window.open('qv-app://localhost/index.html') === null;"), ok(true));
  // Any navigation would have replaced this page and its state by now.
  EXPECT_EQ(run_js("window.marker = 'still here'; return location.origin;"), ok("qv-app://localhost"));
  EXPECT_EQ(run_js("return window.marker;"), ok("still here"));
  EXPECT_STREQ(webkit_web_view_get_uri(view()), "qv-app://localhost/index.html");
}

TEST_F(WebViewTest, AnotherWebViewGetsNoBridge) {
  // A second view in the same context, with its own content manager, as a child view would be.
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  GtkWidget* other = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(view()),
                                             "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  g_object_ref_sink(other);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(other), "qv-app://localhost/index.html");
  for (int attempt = 0; attempt < 600 && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(other)); ++attempt) {
    pump_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(run_js("return [typeof window.__QV_IPC__, typeof (window.webkit && window.webkit.messageHandlers && "
                   "window.webkit.messageHandlers.qvIpc)];",
                   WEBKIT_WEB_VIEW(other)),
            ok(Json::array({"undefined", "undefined"})));
  gtk_widget_destroy(other);
  g_object_unref(other);
}

TEST_F(WebViewTest, TheWindowManagersCloseAsksTheShellWhichMayKeepTheWindow) {
  GtkWindow* window = linux_app_->main_window();
  ASSERT_NE(window, nullptr);
  gtk_window_close(window);
  for (int i = 0; i < 100 && g_close_requests == 0; ++i) pump_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_close_requests, 1);
  pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(linux_app_->main_window(), window);
  EXPECT_EQ(run_js("return document.title;"), ok("bridge test"));
}

// An end of the page's web process that the program asked for (its exit, WebKit's terminate
// call) brings nothing back. (Ends from outside: testing/e2e/suite-page-ends.mjs.)
TEST_F(WebViewTest, AWebProcessEndTheProgramAskedForLoadsNothingAgain) {
  const std::string url = webkit_web_view_get_uri(view());
  std::optional<WebKitWebProcessTerminationReason> reason;
  const gulong handler = g_signal_connect(
      view(), "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason ended, gpointer data) {
        *static_cast<std::optional<WebKitWebProcessTerminationReason>*>(data) = ended;
      }),
      &reason);
  webkit_web_view_terminate_web_process(view());
  for (int i = 0; i < 3000 && !reason; ++i) pump_for(std::chrono::milliseconds(10));
  g_signal_handler_disconnect(view(), handler);
  ASSERT_EQ(reason, WEBKIT_WEB_PROCESS_TERMINATED_BY_API);
  // A load again would be started from a job the shell queued while the signal ran, ahead of
  // this one; a load, once asked for, shows at once.
  bool after = false;
  ASSERT_TRUE(linux_app_->post_to_main([&after] { after = true; }));
  for (int i = 0; i < 3000 && !after; ++i) pump_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(after);
  EXPECT_FALSE(webkit_web_view_is_loading(view()));

  // The test page again, for the cases after this one.
  webkit_web_view_load_uri(view(), url.c_str());
  EXPECT_TRUE(webkit_web_view_is_loading(view()));
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (!webkit_web_view_is_loading(view()) && run_js("return typeof window.__QV_IPC__;") == ok("object")) break;
    pump_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(invoke("echo", "{a: 1}"), ok(Json{{"a", 1}}));
}

TEST_F(WebViewTest, ADelayedJobRunsOnTheMainThreadAfterItsDelay) {
  const auto posted = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> ran;
  bool on_main = false;
  linux_app_->post_to_main_after(std::chrono::milliseconds(150), [&] {
    ran = std::chrono::steady_clock::now();
    on_main = g_main_context_is_owner(g_main_context_default());
  });
  for (int i = 0; i < 200 && !ran; ++i) pump_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(ran.has_value());
  EXPECT_GE(*ran - posted, std::chrono::milliseconds(150));
  EXPECT_TRUE(on_main);
}

TEST(FileDialogFilter, MatchesTheExtensionInAnyLetterCase) {
  struct Case {
    std::vector<std::string> extensions;
    const char* name;
    bool shown;
  } cases[] = {
      {{"pdf"}, "판결문.pdf", true},
      {{"pdf"}, "판결문.PDF", true},
      {{"pdf"}, "사건 기록.Pdf", true},
      {{"PDF"}, "lower.pdf", true},
      {{"pdf"}, "notes.txt", false},
      {{"pdf"}, "pdf", false},
      {{"pdf"}, "a.pdf.txt", false},
      {{"md", "markdown"}, "export.MD", true},
      {{"md", "markdown"}, "export.Markdown", true},
      {{"tar.gz"}, "base.TAR.GZ", true},
      {{"*"}, "anything", true},
  };
  for (const auto& c : cases) {
    GtkFileFilter* filter = new_file_filter("filter", c.extensions);
    g_object_ref_sink(filter);
    GtkFileFilterInfo info{};
    info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
    info.display_name = c.name;
    info.filename = c.name;
    EXPECT_EQ(gtk_file_filter_filter(filter, &info) == TRUE, c.shown) << c.extensions[0] << " / " << c.name;
    g_object_unref(filter);
  }
}

TEST_F(WebViewTest, TheProgramSchemesAnswerTheMainViewOnly) {
  // Another view in the main view's own context still gets nothing from the program.
  GtkWidget* other = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(view()),
                                             nullptr));
  g_object_ref_sink(other);
  const auto status_of = [&](const std::string& url) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(other), url.c_str());
    pump_for(std::chrono::milliseconds(50));
    for (int attempt = 0; attempt < 600 && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(other)); ++attempt) {
      pump_for(std::chrono::milliseconds(50));
    }
    WebKitWebResource* resource = webkit_web_view_get_main_resource(WEBKIT_WEB_VIEW(other));
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    return response ? webkit_uri_response_get_status_code(response) : 0u;
  };
  EXPECT_EQ(status_of("qv-app://localhost/index.html"), 403u);
  const qv::platform::gtk::GCharPtr pdf(g_uri_escape_string((g_home / "docs" / "big.pdf").c_str(), nullptr, FALSE));
  EXPECT_EQ(status_of(std::string("qv-asset://localhost/") + pdf.get()), 403u);
  gtk_widget_destroy(other);
  g_object_unref(other);
  // The main view is still served.
  EXPECT_EQ(run_js("const r = await fetch('qv-app://localhost/index.html'); return r.status;"), ok(200));
}

TEST_F(WebViewTest, ChildWebViewIsPlacedAndKeepsItsPageButGetsNoPowers) {
  using Verdict = qv::platform::ChildNavigationVerdict;
  std::vector<std::string> decided;
  const auto handler = [&decided](const qv::platform::ChildNavigation& navigation) {
    decided.push_back(navigation.url);
    if (navigation.url == "about:blank") return Verdict::allow;
    return navigation.url.starts_with("https:") ? Verdict::frame_only : Verdict::refuse;
  };
  ASSERT_FALSE(linux_app_->has_child_view("web-content"));
  ASSERT_EQ(linux_app_->add_child_view("main", "web-content", "about:blank", handler, {10, 20, 300, 200}), std::nullopt);
  EXPECT_NE(linux_app_->add_child_view("main", "web-content", "about:blank", handler, {0, 0, 1, 1}), std::nullopt);
  EXPECT_NE(linux_app_->add_child_view("other", "second", "about:blank", handler, {0, 0, 1, 1}), std::nullopt);
  ASSERT_TRUE(linux_app_->has_child_view("web-content"));
  WebKitWebView* child = linux_app_->embed_views().view("web-content");
  for (int attempt = 0; attempt < 600 && webkit_web_view_is_loading(child); ++attempt) {
    pump_for(std::chrono::milliseconds(50));
  }
  // Its own context: the program's schemes do not exist there; no bridge, no handlers.
  EXPECT_NE(webkit_web_view_get_context(child), webkit_web_view_get_context(view()));
  EXPECT_EQ(run_js("return [typeof window.__QV_IPC__, typeof window.webkit];", child),
            ok(Json::array({"undefined", "undefined"})));
  const Json fetched = run_js("try { await fetch('qv-app://localhost/index.html'); return 'fetched'; } "
                              "catch (e) { return 'refused'; }", child);
  EXPECT_EQ(fetched, ok("refused"));

  // Where the child sits over the main view, and its size.
  const auto placement = [&] {
    pump_for(std::chrono::milliseconds(100));
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(child), GTK_WIDGET(view()), 0, 0, &x, &y);
    return std::vector<int>{x, y, gtk_widget_get_allocated_width(GTK_WIDGET(child)),
                            gtk_widget_get_allocated_height(GTK_WIDGET(child))};
  };
  EXPECT_EQ(placement(), (std::vector<int>{10, 20, 300, 200}));
  EXPECT_EQ(linux_app_->set_child_view_position("web-content", 40, 50), std::nullopt);
  EXPECT_EQ(linux_app_->set_child_view_size("web-content", 120.4, 80.6), std::nullopt);
  EXPECT_EQ(placement(), (std::vector<int>{40, 50, 120, 81}));

  // Hidden, the page and its state stay.
  EXPECT_EQ(run_js("window.marker = 'kept'; return 1;", child), ok(1));
  EXPECT_EQ(linux_app_->hide_child_view("web-content"), std::nullopt);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(child)));
  EXPECT_EQ(linux_app_->show_child_view("web-content"), std::nullopt);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(child)));
  EXPECT_EQ(run_js("return window.marker;", child), ok("kept"));

  // Navigations go through the handler; a refused one changes nothing. No new windows.
  EXPECT_EQ(run_js("location.href = 'https://example.com/away'; return 1;", child), ok(1));
  EXPECT_EQ(run_js("return window.open('https://example.com/popup') === null;", child), ok(true));
  pump_for(std::chrono::milliseconds(300));
  EXPECT_NE(std::find(decided.begin(), decided.end(), "https://example.com/away"), decided.end());
  // (Late enough that the test's own call no longer counts as the user's action.)
  EXPECT_EQ(run_js("setTimeout(() => { const f = document.createElement('iframe'); "
                   "f.src = 'https://example.com/framed'; document.body.appendChild(f); }, 1500); return 1;", child),
            ok(1));
  pump_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(run_js("return document.querySelectorAll('iframe').length;", child), ok(1));
  // A frame of another site that nobody clicked loads in its frame; the page itself, sent
  // there by script, stays.
  EXPECT_NE(std::find(decided.begin(), decided.end(), "https://example.com/framed"), decided.end());
  EXPECT_EQ(run_js("return window.marker;", child), ok("kept"));
  EXPECT_EQ(linux_app_->evaluate_in_child_view("web-content", "window.marker = 'evaluated';"), std::nullopt);
  pump_for(std::chrono::milliseconds(100));
  EXPECT_EQ(run_js("return window.marker;", child), ok("evaluated"));

  EXPECT_EQ(linux_app_->close_child_view("web-content"), std::nullopt);
  EXPECT_FALSE(linux_app_->has_child_view("web-content"));
  EXPECT_NE(linux_app_->hide_child_view("web-content"), std::nullopt);
  EXPECT_NE(linux_app_->close_child_view("web-content"), std::nullopt);
}

void write_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A home of our own: the asset scope, and the XDG folders the web view's data goes to.
  const fs::path root = fs::temp_directory_path() / ("qv-platform-linux-" + std::to_string(::getpid()));
  fs::remove_all(root);
  g_home = root / "home";
  g_outside = root / "outside";
  write_file(g_home / "docs" / "big.pdf", std::string(kBigPdfBytes, '\x25'));
  write_file(g_home / "docs" / "판결 1.pdf", "%PDF-1.7\n");
  write_file(g_home / "docs" / "upper.PDF", "%PDF-1.7\n");
  write_file(g_home / "docs" / "notes.txt", "text");
  write_file(g_outside / "outside.pdf", "%PDF-1.7\n");
  fs::create_symlink(g_outside / "outside.pdf", g_home / "docs" / "escape.pdf");
  // The system's handler for web addresses: a stand-in that records what it was given.
  const fs::path recorder = g_home / "record-url";
  write_file(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (g_home / "opened-urls.txt").string() + "\"\n");
  fs::permissions(recorder, fs::perms::owner_all);
  write_file(g_home / ".local" / "share" / "applications" / "qv-test-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
                 " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n");
  write_file(g_home / ".config" / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=qv-test-browser.desktop\n"
             "x-scheme-handler/http=qv-test-browser.desktop\n");
  setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
  setenv("HOME", g_home.c_str(), 1);
  setenv("XDG_DATA_HOME", (g_home / ".local" / "share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (g_home / ".cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (g_home / ".local" / "state").c_str(), 1);
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;  // a desktop portal may keep a mount under the test's home
  fs::remove_all(root, ignored);
  return status;
}
