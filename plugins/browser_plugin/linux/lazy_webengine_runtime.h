#pragma once

#include "plugins/browser_plugin/browser_runtime.h"

#include <QString>

#include <memory>

namespace webview2 {

// The Linux runtime as the plug-in holds it: Qt WebEngine's runtime from the module
// browser_webengine, which is loaded the first time the engine is needed (a browser environment,
// or the engine's version), not when the plug-in is registered. The module stays loaded for the
// rest of the process. When it cannot be loaded (missing, damaged, without its entry point) a
// warning says why, the version is unknown and making an environment fails with
// kRuntimeMissing, as when no browser runtime is installed; the next need tries again.
class LazyWebEngineRuntime final : public BrowserRuntime {
public:
    explicit LazyWebEngineRuntime(QString modulePath);
    ~LazyWebEngineRuntime() override;

    std::optional<QString> browserVersion() override;
    HResult createEnvironment(const QString& userDataFolder, EnvironmentCompletion done) override;

private:
    // The engine's runtime, loaded now when it is not yet; null when it cannot be.
    BrowserRuntime* engine();

    QString m_modulePath;
    std::unique_ptr<BrowserRuntime> m_engine;
};

// Where the module is: beside the library this plug-in was loaded from, in the build tree and
// wherever the libraries are installed together.
QString webEngineModulePath();

} // namespace webview2
