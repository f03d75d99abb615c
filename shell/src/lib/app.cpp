/*
 * Delivers events to the shell's listeners first, then to the page once a platform is attached.
 */
#include "lib/app.h"

namespace qv {

void App::emit(std::string_view event, std::string payload_json) {
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    if (auto it = listeners_.find(std::string(event)); it != listeners_.end()) listeners = it->second;
  }
  // Runs on a copy without the lock, so a listener may call listen or emit without deadlock.
  for (const auto& listener : listeners) listener(payload_json);
  if (platform_) platform_->emit_to_page(event, std::move(payload_json));
}

void App::listen(std::string event, Listener listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_[std::move(event)].push_back(std::move(listener));
}

}  // namespace qv
