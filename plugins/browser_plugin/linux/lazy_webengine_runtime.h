#pragma once

#include "plugins/browser_plugin/browser_runtime.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace webview2 {

// What the engine reads to decide whether its sandbox runs: whether the process runs as root, the
// variables QTWEBENGINE_DISABLE_SANDBOX and QTWEBENGINE_CHROMIUM_FLAGS, and the program's arguments
// (which the engine reads only when QTWEBENGINE_CHROMIUM_FLAGS is unset).
struct SandboxFacts {
    bool root = false;
    bool disableSandboxSet = false;
    std::optional<QString> chromiumFlags;
    QStringList arguments;

    // This process's facts.
    static SandboxFacts ofProcess();
};

// Whether the engine would end the whole process at its start (it does, with status 1, when it
// runs as root with its sandbox on). The plug-in then refuses to start it, with kSandboxRefused,
// and never turns the sandbox off itself: only the person who runs the program as root can.
bool engineWouldRefuse(const SandboxFacts& facts);

// The Linux runtime as the plug-in holds it: Qt WebEngine's runtime from the module
// browser_webengine, which is loaded the first time the engine is needed (a browser environment),
// not when the plug-in is registered. The engine's version is answered without loading it: the
// version the module was built with, while the module's file is there and is a library (a warning
// naming the file, and no version, when it is not). The module stays loaded for the
// rest of the process. When it cannot be loaded (missing, damaged, without its entry point) a
// warning says why, the version is unknown and making an environment fails with
// kRuntimeMissing, as when no browser runtime is installed; the next need tries again. When the
// engine would end the process at its start (as root with its sandbox on), making an environment
// fails with kSandboxRefused and the engine is not loaded.
class LazyWebEngineRuntime final : public BrowserRuntime {
public:
    // `sandbox` gives the facts the engine's start depends on (tests give their own).
    explicit LazyWebEngineRuntime(QString modulePath, std::function<SandboxFacts()> sandbox = SandboxFacts::ofProcess);
    ~LazyWebEngineRuntime() override;

    std::optional<QString> browserVersion() override;
    HResult createEnvironment(const QString& userDataFolder, EnvironmentCompletion done) override;

private:
    // The engine's runtime, loaded now when it is not yet; null when it cannot be.
    BrowserRuntime* engine();

    QString m_modulePath;
    std::function<SandboxFacts()> m_sandbox;
    std::unique_ptr<BrowserRuntime> m_engine;
};

// Where the module is: beside the library this plug-in was loaded from, in the build tree and
// wherever the libraries are installed together.
QString webEngineModulePath();


} // namespace webview2
