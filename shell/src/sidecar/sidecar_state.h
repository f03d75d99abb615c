// Managed sidecar state: the sidecar HTTP client, the base-URL receiver, and the child
// process behind a mutex.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/http_client.h"
#include "sidecar/bootstrap/base_provision_status.h"

namespace qv {

// A running sidecar process. `kill` ends it at once; the process implementation also
// ends it when the object is destroyed without having been killed.
class SidecarChild {
 public:
  virtual ~SidecarChild() = default;
  // Asks the system to terminate the process; does not wait. Failures are ignored.
  virtual void kill() = 0;
  // Waits until a killed process has ended. Failures are ignored.
  virtual void wait() {}
};

struct SidecarState {
  SidecarState(HttpClient client, BaseUrlChannel::Receiver base_url_rx)
      : client(std::move(client)), base_url_rx(std::move(base_url_rx)) {}

  HttpClient client;
  BaseUrlChannel::Receiver base_url_rx;
  std::mutex child_mutex;
  std::unique_ptr<SidecarChild> child;
};

inline constexpr std::chrono::seconds kSidecarConnectTimeout{5};
inline constexpr std::chrono::seconds kSidecarRequestTimeout{300};

// The sidecar client: connect timeout 5 s, whole request 300 s (a test may shorten it). Its
// transfers run on `io`; without one, on the calling thread.
HttpClient make_sidecar_client(std::shared_ptr<HttpIoLoop> io = nullptr,
                               std::chrono::milliseconds whole_request = kSidecarRequestTimeout);

// Takes the child out of the state, leaving none.
std::unique_ptr<SidecarChild> take_sidecar_child(SidecarState& state);

// Puts `child` into the state; the child it held before is killed while the lock is held.
void store_sidecar_child(SidecarState& state, std::unique_ptr<SidecarChild> child);

}  // namespace qv
