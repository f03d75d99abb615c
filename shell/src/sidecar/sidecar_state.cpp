#include "sidecar/sidecar_state.h"

#include <chrono>
#include <utility>

namespace qv {

HttpClient make_sidecar_client(std::shared_ptr<HttpIoLoop> io, std::chrono::milliseconds whole_request) {
  HttpClientConfig config;
  config.connect_timeout = kSidecarConnectTimeout;
  config.total_timeout = whole_request;
  return HttpClient(config, std::move(io));
}

std::unique_ptr<SidecarChild> take_sidecar_child(SidecarState& state) {
  std::lock_guard lock(state.child_mutex);
  return std::move(state.child);
}

void store_sidecar_child(SidecarState& state, std::unique_ptr<SidecarChild> child) {
  std::lock_guard lock(state.child_mutex);
  std::unique_ptr<SidecarChild> previous = std::exchange(state.child, std::move(child));
  if (previous) previous->kill();
}

}  // namespace qv
