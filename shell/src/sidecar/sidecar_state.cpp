#include "sidecar/sidecar_state.h"

#include <chrono>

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

}  // namespace qv
