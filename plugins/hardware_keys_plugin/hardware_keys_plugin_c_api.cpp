/*
 * Gives the host a plain C entry point that wraps its registrar reference and registers the
 * plug-in with this platform's checks.
 */
#include "plugins/hardware_keys_plugin/hardware_keys_plugin_c_api.h"

#include "plugins/hardware_keys_plugin/hardware_keys_plugin.h"

void HardwareKeysPluginCApiRegisterWithRegistrar(TarvoPluginRegistrarRef registrar)
{
    device_keys::HardwareKeysPlugin::registerWith(tarvo::embedding::PluginRegistrar::fromRef(registrar),
                                                  device_keys::makePlatformChecks());
}
