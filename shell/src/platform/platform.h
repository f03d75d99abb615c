// What the shell needs from the desktop platform. The Linux implementation lives in
// platform/linux (GTK + WebKitGTK); tests use a fake. No toolkit type crosses this line.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

// A child web view's place in its window: logical pixels of the client area.
struct ChildViewRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// One navigation of a child web view, as the platform sees it before it starts.
struct ChildNavigation {
  std::string url;
  // The user's own click or key press started it, and no earlier navigation has used that
  // input to leave the child.
  bool user_gesture = false;
};

enum class ChildNavigationVerdict {
  allow,           // loads wherever it is aimed
  frame_only,      // loads inside a frame of the page; the page itself never goes there
  refuse,          // does not load
  opened_outside,  // does not load: it went to the system browser and used up the user's input
};

// Decides each navigation of a child web view before it starts. Without a user gesture it
// has no side effect (the platform also asks it to check what the main frame ends up on).
using ChildNavigationHandler = std::function<ChildNavigationVerdict(const ChildNavigation& navigation)>;

class Platform {
 public:
  virtual ~Platform() = default;

  // Runs `job` on the main (event-loop) thread. Callable from any thread; returns false
  // when the loop is gone and the job will never run.
  virtual bool post_to_main(std::function<void()> job) = 0;

  // Runs `job` on the main thread once `delay` has passed. Callable from any thread; a job
  // still waiting when the loop ends never runs.
  virtual void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> job) = 0;

  // Closes window "main" for good, without asking anyone; the program then ends. Callable
  // from any thread.
  virtual void close_main_window() = 0;

  // Delivers an event to every listener of that name in the main window's page.
  // `payload_json` is JSON text. Callable from any thread.
  virtual void emit_to_page(std::string_view event, std::string payload_json) = 0;

  // Brings window "main" back from the minimised state and asks for the focus.
  virtual void present_main_window() = 0;

  // Opens `url` with the system's default handler; on failure, the system's text.
  virtual std::optional<std::string> open_url(const std::string& url) = 0;

  // Child web views laid over a window's main view (remote content: no bridge, no access to
  // the program's own schemes). Lookups work from any thread; every other call runs on the
  // main thread. Failures are the platform's text. A platform without windows has none.
  virtual bool has_window(std::string_view /*label*/) const { return false; }
  virtual bool has_child_view(std::string_view /*label*/) const { return false; }
  // Adds a visible child web view to window `window_label` and starts loading `url`, which
  // is neither written to nor served from the disk cache. The child's main frame shows only
  // documents of `url`'s origin; frames may load what the handler lets through. The child
  // starts no download, opens no native window without the user's click (print, file
  // chooser) and gets no permission. When its web process ends, the child is closed.
  virtual std::optional<std::string> add_child_view(std::string_view /*window_label*/, std::string_view label,
                                                    const std::string& /*url*/, ChildNavigationHandler /*handler*/,
                                                    const ChildViewRect& /*rect*/) {
    return "no child web view \"" + std::string(label) + "\" on this platform";
  }
  virtual std::optional<std::string> set_child_view_position(std::string_view label, double x, double y);
  virtual std::optional<std::string> set_child_view_size(std::string_view label, double width, double height);
  // Starts the script and does not wait for its result.
  virtual std::optional<std::string> evaluate_in_child_view(std::string_view label, const std::string& script);
  virtual std::optional<std::string> show_child_view(std::string_view label);
  virtual std::optional<std::string> hide_child_view(std::string_view label);
  // Destroys the view with its page; its profile (storage, cookies) stays on disk.
  virtual std::optional<std::string> close_child_view(std::string_view label);
  // Removes everything the child web views' profile holds (cookies, storage, caches) and
  // then calls `done` on the main thread, with the platform's text on failure. Main thread.
  virtual void clear_child_data(std::function<void(std::optional<std::string>)> done) { done(std::nullopt); }

  // Application folders; nullopt when the platform cannot resolve one.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;   // the installed program's resources
  virtual std::optional<std::filesystem::path> app_data_dir() const = 0;   // roaming data / identifier
  virtual std::optional<std::filesystem::path> app_log_dir() const = 0;    // local data / identifier / logs
};

inline std::optional<std::string> missing_child_view(std::string_view label) {
  return "webview not found: " + std::string(label);
}
inline std::optional<std::string> Platform::set_child_view_position(std::string_view label, double, double) {
  return missing_child_view(label);
}
inline std::optional<std::string> Platform::set_child_view_size(std::string_view label, double, double) {
  return missing_child_view(label);
}
inline std::optional<std::string> Platform::evaluate_in_child_view(std::string_view label, const std::string&) {
  return missing_child_view(label);
}
inline std::optional<std::string> Platform::show_child_view(std::string_view label) { return missing_child_view(label); }
inline std::optional<std::string> Platform::hide_child_view(std::string_view label) { return missing_child_view(label); }
inline std::optional<std::string> Platform::close_child_view(std::string_view label) { return missing_child_view(label); }

}  // namespace qv::platform
