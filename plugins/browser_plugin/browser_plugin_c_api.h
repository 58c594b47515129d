#pragma once

#include "embedding/plugin_registrar.h"

#if defined(_WIN32)
#define BROWSER_PLUGIN_EXPORT __declspec(dllexport)
#else
#define BROWSER_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Registers the browser plug-in with the platform's browser runtime, its views hosted in the
// host's view. The host calls it once, with the registrar of the name "BrowserPluginCApi"; the
// registrar then owns the plug-in.
BROWSER_PLUGIN_EXPORT void BrowserPluginCApiRegisterWithRegistrar(TarvoPluginRegistrarRef registrar);
}
