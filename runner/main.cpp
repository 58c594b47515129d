// The host program: starts the toolkit, opens the main window, registers the native plug-ins,
// starts the application library in the window and runs the event loop.
#include "runner/host.h"
#include "runner/process_setup.h"

#include "tarvo_app/app_entry.h"
#include "tarvo_app/single_instance.h"
#include "tarvo_app/tarvo_version.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler g_qtHandler = nullptr;

// A fatal message of the toolkit (no display to show the window on, for instance) ends the
// program with its message and exit code 1 instead of an abort.
void endOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        g_qtHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    const tarvo::runner::ProcessSetup process;
    g_qtHandler = qInstallMessageHandler(endOnFatal);
#if !defined(_WIN32)
    // Qt WebEngine, which the browser plug-in loads only when a browser is first needed, renders
    // with OpenGL contexts shared with the application's: the toolkit makes the shared context
    // only when asked before the application object is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvo Work"));
    QApplication::setOrganizationName(QStringLiteral("Tarvo"));
    QApplication::setApplicationVersion(tarvo::app::builtVersionText());

    tarvo::runner::QtMainWindowMaker windows;
    tarvo::runner::HostParts parts;
    parts.windows = &windows;
    parts.plugins = tarvo::runner::pluginSet();
    parts.instanceFolder = tarvo::app::SingleInstance::userFolder();
    parts.startApplication = [](QStringList arguments, tarvo::app::LinkHandOff* laterLinks) -> std::shared_ptr<QObject> {
        return tarvo::app::main(std::move(arguments), laterLinks);
    };
    parts.tellUser = [](const QString& title, const QString& body) {
        QMessageBox::warning(nullptr, title, body);
    };
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return tarvo::runner::runHost(parts, arguments);
}
