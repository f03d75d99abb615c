// The provisioning record that the setup hook creates and the provisioning task shares.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "lib/app.h"
#include "sidecar/bootstrap/base_provision_status.h"

namespace qv {

struct Provisioner {
  Provisioner(std::optional<std::filesystem::path> resource_dir, std::optional<std::filesystem::path> base_root,
              std::optional<std::filesystem::path> log_dir, StatusChannel::Sender status_tx,
              BaseUrlChannel::Sender base_url_tx)
      : resource_dir(std::move(resource_dir)),
        base_root(std::move(base_root)),
        log_dir(std::move(log_dir)),
        status_tx(std::move(status_tx)),
        base_url_tx(std::move(base_url_tx)) {}

  const std::optional<std::filesystem::path> resource_dir;
  const std::optional<std::filesystem::path> base_root;
  const std::optional<std::filesystem::path> log_dir;
  const StatusChannel::Sender status_tx;
  const BaseUrlChannel::Sender base_url_tx;
  std::atomic<bool> running{false};
};

// Starts the provisioning task on the runtime unless one is running. With `retry`, first
// publishes downloading (0, unknown total) before returning.
void start_base_provisioning(std::shared_ptr<Provisioner> provisioner, App& app, bool retry);

}  // namespace qv
