#pragma once

#include "embedding/plugin_registrar.h"

#if defined(_WIN32)
#define HARDWARE_KEYS_PLUGIN_EXPORT __declspec(dllexport)
#else
#define HARDWARE_KEYS_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Registers the hardware-keys plug-in with the platform's checks. The host calls it once, with
// the registrar of the name "HardwareKeysPluginCApi"; the registrar then owns the plug-in.
HARDWARE_KEYS_PLUGIN_EXPORT void HardwareKeysPluginCApiRegisterWithRegistrar(TarvoPluginRegistrarRef registrar);
}
