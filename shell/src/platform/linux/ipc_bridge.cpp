// The page bridge: page calls in through the script message handler, answers and events out.
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>

#include "lib/invoke.h"
#include "platform/bridge_message.h"
#include "platform/linux/linux_application.h"
#include "platform/navigation_policy.h"

namespace qv::platform::gtk {
namespace {

// One pending page call. The answer may come from any thread; it is handed to the main
// thread, where the reply goes back to the page. The first answer wins; a responder that
// is dropped unanswered rejects the call, so no page promise waits forever.
class ScriptReplyResponder final : public Responder {
 public:
  ScriptReplyResponder(std::shared_ptr<MainQueue> main_queue, WebKitScriptMessageReply* reply, JSCContext* js_context,
                       std::string command)
      : main_queue_(std::move(main_queue)),
        pending_(std::make_shared<Pending>(Pending{webkit_script_message_reply_ref(reply),
                                                   static_cast<JSCContext*>(g_object_ref(js_context)), {}})),
        command_(std::move(command)) {}

  ~ScriptReplyResponder() override {
    if (!answered_.load()) reject(to_json_text(Json("command " + command_ + " ended without an answer")));
  }

  void resolve(std::string json) override { answer(resolve_envelope(json)); }
  void reject(std::string json) override { answer(reject_envelope(json)); }

 private:
  // WebKit's objects are touched on the main thread only. When the job never runs (the
  // loop is gone and the process is ending), they are left for the process's end.
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* js_context;
    std::string envelope;
  };

  void answer(std::string envelope) {
    if (answered_.exchange(true)) return;
    pending_->envelope = std::move(envelope);
    main_queue_->post([pending = std::move(pending_)] {
      JSCValue* value = jsc_value_new_string(pending->js_context, pending->envelope.c_str());
      webkit_script_message_reply_return_value(pending->reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(pending->reply);
      g_object_unref(pending->js_context);
    });
  }

  std::shared_ptr<MainQueue> main_queue_;
  std::shared_ptr<Pending> pending_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

// The message's text; nothing for any other value, which the bridge script never sends.
std::optional<std::string> message_text(JSCValue* message) {
  if (!jsc_value_is_string(message)) return std::nullopt;
  GCharPtr text(jsc_value_to_string(message));
  return text ? std::optional<std::string>(text.get()) : std::nullopt;
}

}  // namespace

gboolean LinuxApplication::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                             WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<LinuxApplication*>(self)->handle_page_message(message, reply);
  return TRUE;
}

void LinuxApplication::handle_page_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  const auto text = message_text(message);
  const auto json_text = text ? strip_bridge_secret(*text, bridge_secret_) : std::nullopt;
  // Only the bridge in the top frame of the program's own content may call: frames of the
  // page see the handler but not the secret, and the main view never leaves its content.
  const gchar* page_uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  const auto page_origin = page_uri ? url_origin(page_uri) : std::nullopt;
  if (!json_text || !page_origin || *page_origin != content_origin_) {
    ScriptReplyResponder(main_queue_, reply, jsc_value_get_context(message), std::string())
        .reject(to_json_text(Json("IPC is not allowed from this page")));
    return;
  }

  auto parsed = parse_bridge_message(*json_text);
  std::string command = parsed ? parsed->command : std::string();
  if (ipc_trace_) trace_page_call(command);
  auto responder = std::make_shared<ScriptReplyResponder>(main_queue_, reply, jsc_value_get_context(message), command);
  if (!parsed) {
    responder->reject(to_json_text(Json(parsed.error())));
    return;
  }
  InvokeCall call{std::move(parsed->command), std::move(parsed->args), responder};
  route_page_call(std::move(call), plugins_, [this](InvokeCall own) {
    if (callbacks_.on_invoke) {
      callbacks_.on_invoke(std::move(own));
    } else {
      own.responder->reject(to_json_text(Json("Command " + own.command + " not found")));
    }
  });
}

// "<monotonic ns> <command>": the page awaits its calls one after the other, so the gap
// between two arrivals is one whole round trip as the page sees it, on a clock far finer
// than the page's own (WebKit coarsens performance.now() to whole milliseconds).
void LinuxApplication::trace_page_call(std::string_view command) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::string line = std::to_string(static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
  line += ' ';
  line += command;
  line += '\n';
  [[maybe_unused]] const ssize_t written = ::write(ipc_trace_.get(), line.data(), line.size());
}

void LinuxApplication::emit_to_page(std::string_view event, std::string payload_json) {
  // The payload travels as a string literal and is parsed by the page: it is data, never
  // code, whatever its text holds.
  std::string script;
  script.reserve(payload_json.size() + event.size() + 96);
  script.append("window.__QV_IPC__&&window.__QV_IPC__.__dispatch(")
      .append(to_json_text(Json(std::string(event))))
      .append(",JSON.parse(")
      .append(to_json_text(Json(std::move(payload_json))))
      .append("))");
  post_to_main([this, script = std::move(script)]() mutable { evaluate_in_page(std::move(script)); });
}

void LinuxApplication::evaluate_in_page(std::string script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace qv::platform::gtk
