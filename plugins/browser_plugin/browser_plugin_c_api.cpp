/*
 * Exposes the plug-in's registration under a C name, joining the host's registrar and view with
 * the platform's browser runtime.
 */
#include "plugins/browser_plugin/browser_plugin_c_api.h"

#include "embedding/host_view.h"
#include "plugins/browser_plugin/browser_plugin.h"

void BrowserPluginCApiRegisterWithRegistrar(TarvoPluginRegistrarRef registrar)
{
    webview2::BrowserPlugin::registerWith(tarvo::embedding::PluginRegistrar::fromRef(registrar),
                                          webview2::makeBrowserRuntime(), tarvo::embedding::hostView());
}
