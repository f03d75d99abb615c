// The provisioning status that the UI polls, and the state that holds its receiver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "lib/app_error.h"
#include "lib/json.h"
#include "lib/watch_channel.h"

namespace qv {

struct ProvisionIdle {};
struct ProvisionDownloading {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
};
struct ProvisionVerifying {};
struct ProvisionExtracting {};
struct ProvisionReady {};
struct ProvisionFailed {
  std::string code;
  std::string message;
  bool retryable = false;
};

using BaseProvisionStatus = std::variant<ProvisionIdle, ProvisionDownloading, ProvisionVerifying,
                                         ProvisionExtracting, ProvisionReady, ProvisionFailed>;
using StatusChannel = WatchChannel<BaseProvisionStatus>;
using BaseUrlChannel = WatchChannel<std::optional<std::string>>;

// Managed state: the receiving end of the status channel.
struct BaseProvisionState {
  StatusChannel::Receiver status_rx;
};

// {"phase":…} with "downloaded"/"total" or "code"/"message"/"retryable" as the phase has them.
std::string serialize_provision_status(const BaseProvisionStatus& status);
BaseProvisionStatus read_provision_status(const BaseProvisionState& state);
BaseProvisionStatus failed_status_from_error(const AppError& error);

}  // namespace qv
