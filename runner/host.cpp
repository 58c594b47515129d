/*
 * Carries the program from the one-copy check to the end of its event loop, with set-up and
 * teardown in a fixed order. The run first settles whether this copy may start, then makes the
 * window, names it as the host view, registers the plug-ins and starts the application. Teardown
 * goes the other way: application, link listener, plug-ins, window, and last the one-copy lock.
 * The window maker, plug-ins and application all come in from the caller, so a test can put its
 * own in their place.
 */
#include "runner/host.h"

#include "plugins/browser_plugin/browser_plugin_c_api.h"
#include "embedding/host_view.h"
#include "embedding/in_process_messenger.h"
#include "plugins/hardware_keys_plugin/hardware_keys_plugin_c_api.h"
#include "runner/system_title_bar.h"
#include "tarvo_app/join_links.h"
#include "tarvo_app/language.h"
#include "tarvo_app/link_hand_off.h"
#include "tarvo_app/single_instance.h"
#include "tarvo_app/tarvo_app_strings.h"

#include <QApplication>
#include <QDebug>
#include <QMainWindow>
#include <QWindow>

namespace tarvo::runner {

namespace {

// Keeps the title bar's follower as long as the window lives.
class TitledWindow final : public QMainWindow {
public:
    // A member of the derived class, so it is destroyed before the window it follows.
    std::unique_ptr<SystemTitleBar> titleBar = SystemTitleBar::forThisPlatform();
};

} // namespace

std::unique_ptr<QWidget> QtMainWindowMaker::open(const QString& title, QPoint origin, QSize size)
{
    auto window = std::make_unique<TitledWindow>();
    window->setWindowTitle(title);
    window->move(origin);
    window->resize(size);
    // Make the native window now, so a failure shows before anything is registered.
    window->winId();
    if (!window->windowHandle())
        return nullptr;
    window->titleBar->follow(window.get());
    return window;
}

std::vector<PluginEntry> pluginSet()
{
    return {
        {QStringLiteral("HardwareKeysPluginCApi"), &HardwareKeysPluginCApiRegisterWithRegistrar},
        {QStringLiteral("BrowserPluginCApi"), &BrowserPluginCApiRegisterWithRegistrar},
    };
}

void registerPluginSet(embedding::PluginRegistry& registry, const std::vector<PluginEntry>& plugins)
{
    // Each function gets the registrar's C reference, the form that the exported registration
    // functions take.
    for (const PluginEntry& plugin : plugins)
        plugin.registerWith(registry.registrarFor(plugin.name)->ref());
}

int runHost(const HostParts& parts, const QStringList& arguments)
{
    // Declared first and never reset, so the lock is held until the window and everything else is
    // gone.
    std::unique_ptr<app::SingleInstance> instance;
    std::unique_ptr<app::LinkHandOff> laterLinks;
    if (!parts.instanceFolder.isEmpty()) {
        instance = app::SingleInstance::acquire(parts.instanceFolder);
        if (!instance) {
            // A link opened while the program runs goes to the running copy, which shows it.
            const std::optional<QUrl> link = app::ProgramArgumentLinks::linkIn(arguments);
            // Without a link, or when the hand-over fails, this falls through to the refusal
            // below.
            if (link && app::handLinkOver(parts.instanceFolder, *link))
                return 0;
            // Said in the device's language: the application, which chooses it, never starts here.
            const auto& strings = app::TarvoAppStrings::instance();
            const Language language = app::languageOfDevice();
            const QString title = strings.text(language, QStringLiteral("instance.title"));
            const QString body = strings.text(language, QStringLiteral("instance.body"));
            qCritical().noquote() << title + QStringLiteral(": ") + body;
            if (parts.tellUser)
                parts.tellUser(title, body);
            return 1;
        }
        // Reached only with the lock held, so a refused copy never listens. With an empty folder
        // there is neither lock nor listener, and the application gets null.
        laterLinks = app::LinkHandOff::listen(parts.instanceFolder);
    }

    std::unique_ptr<QWidget> window =
        parts.windows ? parts.windows->open(QStringLiteral("Tarvo Work"), QPoint(10, 10), QSize(1280, 720)) : nullptr;
    if (!window) {
        qCritical("The main window could not be made");
        return 1;
    }
    // Set before the plug-ins and the application start, so that both can find the window.
    embedding::setHostView(window.get());
    int code = 0;
    {
        embedding::PluginRegistry registry(embedding::InProcessMessenger::instance().plugins());
        registerPluginSet(registry, parts.plugins);
        // Declared outside the `try` so that the application lives on through the event loop.
        std::shared_ptr<QObject> application;
        try {
            if (parts.startApplication)
                application = parts.startApplication(arguments, laterLinks.get());
        } catch (const std::exception& error) {
            qCritical().noquote() << QStringLiteral("The application did not start:") << error.what();
            // A failed start skips the loop but still takes the same teardown as a normal run.
            code = 1;
        }
        if (code == 0)
            code = QApplication::exec();
        // The application goes before the plug-ins it speaks to, and both before the window.
        application.reset();
        // Goes after the application, which was given a bare pointer to it.
        laterLinks.reset();
    }
    // Cleared while the window still exists, so the host view never points to a deleted widget.
    embedding::setHostView(nullptr);
    window.reset();
    return code;
}

} // namespace tarvo::runner
