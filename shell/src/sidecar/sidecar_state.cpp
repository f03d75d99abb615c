#include "sidecar/sidecar_state.h"

#include <chrono>
#include <utility>

namespace qv {

HttpClient make_sidecar_client() {
  HttpClientConfig config;
  config.connect_timeout = std::chrono::seconds(5);
  config.total_timeout = std::chrono::seconds(300);
  return HttpClient(config);
}

std::unique_ptr<SidecarChild> take_sidecar_child(SidecarState& state) {
  std::lock_guard lock(state.child_mutex);
  return std::move(state.child);
}

bool sidecar_child_exited(SidecarState& state) {
  std::lock_guard lock(state.child_mutex);
  return state.child && state.child->exited();
}

bool take_exited_sidecar_child(SidecarState& state) {
  std::lock_guard lock(state.child_mutex);
  if (!state.child || !state.child->exited()) return false;
  state.child.reset();
  return true;
}

void store_sidecar_child(SidecarState& state, std::unique_ptr<SidecarChild> child) {
  std::lock_guard lock(state.child_mutex);
  std::unique_ptr<SidecarChild> previous = std::exchange(state.child, std::move(child));
  if (previous) previous->kill();
}

}  // namespace qv
