#pragma once

#include "embedding/plugin_registrar.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QWidget;

namespace tarvo::app {
class LinkHandOff;
}

namespace tarvo::runner {

// Makes the host's main window: hidden, at an origin and size in logical pixels. Null when the
// window cannot be made.
class MainWindowMaker {
public:
    virtual ~MainWindowMaker() = default;
    virtual std::unique_ptr<QWidget> open(const QString& title, QPoint origin, QSize size) = 0;
};

// The main window as a Qt top-level window with its native window made at once, its title bar
// following the system's theme.
class QtMainWindowMaker final : public MainWindowMaker {
public:
    std::unique_ptr<QWidget> open(const QString& title, QPoint origin, QSize size) override;
};

// One native plug-in: the name its registrar goes by and its exported registration function.
struct PluginEntry {
    QString name;
    void (*registerWith)(TarvoPluginRegistrarRef registrar);
};

// The native plug-ins of this program, in the order they are registered: the hardware keys, then
// the embedded browser. (The other platform services are Qt facilities behind the application's
// own ports, not plug-ins.)
std::vector<PluginEntry> pluginSet();

// Registers each plug-in once, in order, with the registrar of its name.
void registerPluginSet(embedding::PluginRegistry& registry, const std::vector<PluginEntry>& plugins);

// What the host runs.
struct HostParts {
    MainWindowMaker* windows = nullptr;
    std::vector<PluginEntry> plugins;
    // The user's folder for the one-copy lock; no lock is taken when empty.
    QString instanceFolder;
    // Starts the application library in the host's view; what it gives lives until the loop ends.
    // `laterLinks` (null when the host cannot listen for them) brings the links that later starts
    // of the program hand over.
    std::function<std::shared_ptr<QObject>(QStringList arguments, app::LinkHandOff* laterLinks)> startApplication;
    // Tells the user why the program does not start (a second copy).
    std::function<void(const QString& title, const QString& body)> tellUser;
};

// The host's run: hands the link a second copy for the same user was opened with to the running
// copy and ends (exit code 0), or refuses a second copy without a link; opens the main window "Tarvo Work" at
// (10, 10), 1280 x 720, names it as the host view, registers the plug-ins, starts the application
// and runs the event loop until the window closes. Exit code 0 after a normal run, 1 when the
// main window cannot be made, the application does not start, or another copy is running.
int runHost(const HostParts& parts, const QStringList& arguments);

} // namespace tarvo::runner
