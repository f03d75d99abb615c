// "plugin:app|version", "|name" and "|identifier": fixed values of the application context.
#include "platform/linux/plugins/plugins.h"

namespace qv::platform::gtk {
namespace {

PluginHandler answer_text(std::string_view text) {
  return [json = to_json_text(Json(std::string(text)))](InvokeCall call) { call.responder->resolve(json); };
}

}  // namespace

void register_app_plugin(PluginRegistry& registry, PluginHost& host) {
  const AppContext& context = host.context();
  registry.add("plugin:app|version", answer_text(context.version));
  registry.add("plugin:app|name", answer_text(context.product_name));
  registry.add("plugin:app|identifier", answer_text(context.identifier));
}

}  // namespace qv::platform::gtk
