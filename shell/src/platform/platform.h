// What the shell needs from the desktop platform. The Linux implementation lives in
// platform/linux (GTK + WebKitGTK); tests use a fake. No toolkit type crosses this line.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

class Platform {
 public:
  virtual ~Platform() = default;

  // Runs `job` on the main (event-loop) thread. Callable from any thread; returns false
  // when the loop is gone and the job will never run.
  virtual bool post_to_main(std::function<void()> job) = 0;

  // Delivers an event to every listener of that name in the main window's page.
  // `payload_json` is JSON text. Callable from any thread.
  virtual void emit_to_page(std::string_view event, std::string payload_json) = 0;

  // Brings window "main" back from the minimised state and asks for the focus.
  virtual void present_main_window() = 0;

  // Opens `url` with the system's default handler; on failure, the system's text.
  virtual std::optional<std::string> open_url(const std::string& url) = 0;

  // Application folders; nullopt when the platform cannot resolve one.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;   // the installed program's resources
  virtual std::optional<std::filesystem::path> app_data_dir() const = 0;   // roaming data / identifier
  virtual std::optional<std::filesystem::path> app_log_dir() const = 0;    // local data / identifier / logs
};

}  // namespace qv::platform
