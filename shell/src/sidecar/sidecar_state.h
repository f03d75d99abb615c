// Managed sidecar state: the sidecar HTTP client, the base-URL receiver, and the child
// process behind a mutex.
#pragma once

#include <chrono>
#include <cstdint>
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
  // Whether the process has ended on its own (crashed, killed from outside) or was killed.
  virtual bool exited() { return false; }
  // Whether the listener on 127.0.0.1:`port` is this process's own (or one of its
  // descendants'), so that what answers there is this child and no other program.
  virtual bool listens_on(std::uint16_t /*port*/) { return true; }
};

struct SidecarState {
  SidecarState(HttpClient client, BaseUrlChannel::Receiver base_url_rx)
      : client(std::move(client)), base_url_rx(std::move(base_url_rx)) {}

  HttpClient client;
  BaseUrlChannel::Receiver base_url_rx;
  std::mutex child_mutex;
  std::unique_ptr<SidecarChild> child;
  // The URL at which `child` answered its health check; unset while it is being launched.
  std::optional<std::string> child_url;
  // While a launch is under way: until when it may still publish a URL.
  std::mutex launch_mutex;
  std::optional<std::chrono::steady_clock::time_point> launch_until;
};

inline constexpr std::chrono::seconds kSidecarConnectTimeout{5};
inline constexpr std::chrono::seconds kSidecarRequestTimeout{300};

// The sidecar client: connect timeout 5 s, whole request 300 s (a test may shorten it). Its
// transfers run on `io`; without one, on the calling thread.
HttpClient make_sidecar_client(std::shared_ptr<HttpIoLoop> io = nullptr,
                               std::chrono::milliseconds whole_request = kSidecarRequestTimeout);

// Takes the child out of the state, leaving none.
std::unique_ptr<SidecarChild> take_sidecar_child(SidecarState& state);

// Whether the held child has ended; false when none is held.
bool sidecar_child_exited(SidecarState& state);

// Takes the held child out when it has ended, so that the next launch starts afresh; true
// when it did.
bool take_exited_sidecar_child(SidecarState& state);

// Puts `child` into the state; the child it held before is killed while the lock is held.
void store_sidecar_child(SidecarState& state, std::unique_ptr<SidecarChild> child);

// Whether `child` is still the held child and has not ended.
bool sidecar_child_alive(SidecarState& state, const SidecarChild& child);

// Records that the held `child` answered at `url`; false (nothing recorded) when it is no
// longer held or has ended meanwhile.
bool mark_sidecar_child_healthy(SidecarState& state, const SidecarChild& child, const std::string& url);

// Sends `url` on `base_url_tx` only while the held child is the one that answered there and
// is still alive; checked and sent under the child's lock, so that a withdrawal cannot come
// in between. False when nothing was sent.
bool publish_sidecar_url(SidecarState& state, const BaseUrlChannel::Sender& base_url_tx, const std::string& url);

// Withdraws the published child when it has ended: takes it out and sends no URL, under the
// child's lock. The child taken, or none when the held one is alive or not yet published.
std::unique_ptr<SidecarChild> withdraw_exited_sidecar(SidecarState& state, const BaseUrlChannel::Sender& base_url_tx);

// Withdraws the child that answered at `url`, whether or not it has ended; none when the
// held child is another one (a later launch) or none is held.
std::unique_ptr<SidecarChild> withdraw_sidecar_at(SidecarState& state, const BaseUrlChannel::Sender& base_url_tx,
                                                  const std::string& url);

// Announces that a launch may publish a URL until `until`; `end_sidecar_launch` ends the
// announcement and wakes the waiters, which then wait no longer than their own time. Waiters
// for the URL wait at least as long as a launch is announced.
void announce_sidecar_launch(SidecarState& state, std::chrono::steady_clock::time_point until);
void end_sidecar_launch(SidecarState& state, const BaseUrlChannel::Sender& base_url_tx);
std::optional<std::chrono::steady_clock::time_point> sidecar_launch_until(SidecarState& state);

}  // namespace qv
