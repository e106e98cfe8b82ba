/*
 * Holds the factory and the loader that a module library installs and forwards each creation or
 * load to them; until one is installed, each creator answers null.
 */
#include "engine/external_module_link.h"
#include "engine/hosted_plugin_link.h"

namespace px {

namespace {
HostedPluginFactory g_hostedFactory = nullptr;
ExternalModuleLoader g_externalLoader = nullptr;
}  // namespace

void SetHostedPluginFactory(HostedPluginFactory factory) { g_hostedFactory = factory; }

std::unique_ptr<HostedPlugin> CreateHostedPlugin(HostedPluginOwner* owner) {
  return g_hostedFactory ? g_hostedFactory(owner) : nullptr;
}

void SetExternalModuleLoader(ExternalModuleLoader loader) { g_externalLoader = loader; }

std::unique_ptr<ExternalModuleLibrary> LoadExternalModuleLibrary(const std::string& path) {
  return g_externalLoader ? g_externalLoader(path) : nullptr;
}

}  // namespace px
