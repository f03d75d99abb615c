/*
 * Keeps the held child, the URL it answered at and the announced launch deadline consistent
 * between threads. A child is stored without a URL, gains one when marked healthy, and only then
 * can be published or withdrawn. `child_mutex` guards the child and its URL, `launch_mutex` the
 * deadline, and no function here holds both. URL changes are sent while the child's lock is held,
 * so the channel follows the same order as the state.
 */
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
  state.child_url.reset();
  // The move happens before the lock is released and leaves `state.child` null, so two callers
  // cannot get the same child.
  return std::move(state.child);
}

bool sidecar_child_exited(SidecarState& state) {
  std::lock_guard lock(state.child_mutex);
  return state.child && state.child->exited();
}

bool take_exited_sidecar_child(SidecarState& state) {
  std::lock_guard lock(state.child_mutex);
  if (!state.child || !state.child->exited()) return false;
  // For a SidecarProcess, `exited` has already reaped it, so destroying it here neither signals
  // nor waits.
  state.child.reset();
  state.child_url.reset();
  return true;
}

void store_sidecar_child(SidecarState& state, std::unique_ptr<SidecarChild> child) {
  std::lock_guard lock(state.child_mutex);
  std::unique_ptr<SidecarChild> previous = std::exchange(state.child, std::move(child));
  // The new child has not answered yet, and the old URL must not be credited to it.
  state.child_url.reset();
  if (previous) previous->kill();
}

bool sidecar_child_alive(SidecarState& state, const SidecarChild& child) {
  std::lock_guard lock(state.child_mutex);
  // Comparing addresses first also covers an empty state, so `exited` is not called on null.
  return state.child.get() == &child && !state.child->exited();
}

bool mark_sidecar_child_healthy(SidecarState& state, const SidecarChild& child, const std::string& url) {
  std::lock_guard lock(state.child_mutex);
  if (state.child.get() != &child || state.child->exited()) return false;
  state.child_url = url;
  return true;
}

bool publish_sidecar_url(SidecarState& state, const BaseUrlChannel::Sender& base_url_tx, const std::string& url) {
  std::lock_guard lock(state.child_mutex);
  // An unset `child_url` differs from every string, so a child still launching is refused here.
  if (!state.child || state.child_url != url || state.child->exited()) return false;
  base_url_tx.send(url);
  return true;
}

std::unique_ptr<SidecarChild> withdraw_exited_sidecar(SidecarState& state, const BaseUrlChannel::Sender& base_url_tx) {
  std::lock_guard lock(state.child_mutex);
  // A child still being launched is its launch's business: it notices the exit itself.
  if (!state.child || !state.child_url || !state.child->exited()) return nullptr;
  state.child_url.reset();
  base_url_tx.send(std::nullopt);
  return std::move(state.child);
}

std::unique_ptr<SidecarChild> withdraw_sidecar_at(SidecarState& state, const BaseUrlChannel::Sender& base_url_tx,
                                                  const std::string& url) {
  std::lock_guard lock(state.child_mutex);
  // If the held child answered on port 4001, a late call for port 4000 gets null and leaves the
  // newer child running.
  if (!state.child || state.child_url != url) return nullptr;
  state.child_url.reset();
  base_url_tx.send(std::nullopt);
  return std::move(state.child);
}

void announce_sidecar_launch(SidecarState& state, std::chrono::steady_clock::time_point until) {
  std::lock_guard lock(state.launch_mutex);
  state.launch_until = until;
}

void end_sidecar_launch(SidecarState& state, const BaseUrlChannel::Sender& base_url_tx) {
  {
    // Held only for the reset, so a woken waiter can read the deadline without blocking on this
    // thread.
    std::lock_guard lock(state.launch_mutex);
    state.launch_until.reset();
  }
  // After the reset: a waiter that wakes reads the announcement as gone.
  base_url_tx.notify();
}

std::optional<std::chrono::steady_clock::time_point> sidecar_launch_until(SidecarState& state) {
  std::lock_guard lock(state.launch_mutex);
  return state.launch_until;
}

}  // namespace qv
