#pragma once

#include "plugins/browser_plugin/browser_runtime.h"

// Qt WebEngine sits in a module of its own, browser_webengine, beside the plug-in's library. The
// plug-in loads it the first time something needs the engine, so that a program that never shows
// a browser never loads Qt WebEngine. The module's one entry point makes its runtime.

namespace webview2 {

// The name of the module's entry point, and its type: a new runtime, owned by the caller.
inline constexpr char kWebEngineRuntimeFactory[] = "BrowserWebEngineCreateRuntime";
using WebEngineRuntimeFactory = BrowserRuntime* (*)();

} // namespace webview2

extern "C" {
__attribute__((visibility("default"))) webview2::BrowserRuntime* BrowserWebEngineCreateRuntime();
}
