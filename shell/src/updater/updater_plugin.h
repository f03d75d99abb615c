// "plugin:updater|check", "|download", "|install" and "|download_and_install": the page's
// road to the updater. Every command runs on the async runtime (network and disk work).
#pragma once

#include <memory>

#include "lib/app.h"
#include "platform/plugin_registry.h"
#include "updater/updater.h"

namespace qv::updater {

void register_updater_plugin(platform::PluginRegistry& registry, App& app, std::shared_ptr<Updater> updater);

// The updater's settings for this run: the built-in endpoint and key; in automation runs
// the endpoint may be replaced through QV_UPDATER_ENDPOINT (plain HTTP allowed then).
UpdaterConfig updater_config_for_run(const std::string& endpoint, const std::string& public_key,
                                     const std::string& current_version, const std::filesystem::path& executable,
                                     bool automation);

}  // namespace qv::updater
