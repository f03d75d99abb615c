// The updater plugin with this run's settings: the running program's folder is the one an
// update replaces.
#include <filesystem>
#include <system_error>

#include "platform/linux/plugins/plugins.h"
#include "updater/updater_plugin.h"

namespace qv::platform::gtk {

void register_updater_plugin(PluginRegistry& registry, PluginHost& host) {
  const AppContext& context = host.context();
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  auto config = updater::updater_config_for_run(context.updater_endpoint, context.updater_public_key,
                                                std::string(context.version), executable, host.automation());
  updater::register_updater_plugin(registry, host.app(), std::make_shared<updater::Updater>(std::move(config)));
}

}  // namespace qv::platform::gtk
