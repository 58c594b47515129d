#include "tarvo_app/app_entry.h"

#include "person/person_config.h"
#include "tarvo_app/join_links.h"

#include "core/async.h"
#include "core/error.h"
#include "core/json.h"
#include "core/logging.h"
#include "embedding/host_view.h"
#include "head_link/head_vault.h"
#include "pos_till/till_secrets.h"
#include "sync/crypto/signing.h"
#include "tarvo_app/app_log.h"
#include "tarvo_app/tarvo_version.h"
#include "tarvo_app/desktop_window.h"
#include "tarvo_app/language.h"
#include "tarvo_app/link_hand_off.h"
#include "tarvo_app/person_composition.h"
#include "tarvo_app/till_composition.h"
#include "theme/app_theme.h"
#include "theme/theme_access.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>
#include <QWidget>

namespace tarvo::app {

namespace {

QCoro::Task<bool> readDeviceTillEnrolled()
{
    head_link::SecureStorageVault vault(secureStoreService());
    auto reading = tillEnrolled(&vault);
    co_return co_await std::move(reading);
}

} // namespace

QCoro::Task<bool> tillEnrolled(head_link::HeadVault* vault)
{
    // Whether an enrolment is stored decides the mode; reading it as an enrolment is the till's
    // start, which shows what is wrong with it. Text that is not even JSON is damaged here already.
    auto reading = vault->read(till::TillSecrets::defaultPrefix + QStringLiteral(".enrolment"));
    const std::optional<QString> stored = co_await std::move(reading);
    if (!stored || stored->isEmpty())
        co_return false;
    json::parse(stored->toUtf8());
    co_return true;
}

namespace {

QString runningProgramPath()
{
    const QString path = QCoreApplication::applicationFilePath();
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

} // namespace

StartPorts deviceStartPorts()
{
    StartPorts ports;
    ports.tillEnrolled = [] { return readDeviceTillEnrolled(); };
    ports.programPath = runningProgramPath();
    // The one place the device-keys channel is taken; everything below is handed it.
    const device_keys::DeviceKeys keys = device_keys::DeviceKeys::instance();
    ports.keys = keys;
    ports.configureWindow = configureDesktopWindow;
    // The till and person mode keep their secrets under the same service, the one the mode is
    // read from.
    ports.startTill = tillStarter([keys] { return devicePersonPorts(keys).tillPorts(); });
    ports.startPerson = personStarter([keys] { return devicePersonPorts(keys); });
    return ports;
}

Application::Application(QWidget* window, StartPorts ports, QStringList arguments, QObject* parent)
    : QObject(parent),
      m_links(std::make_unique<ProgramArgumentLinks>(std::move(arguments))),
      m_joinLinks(std::make_unique<JoinLinks>(*m_links)),
      m_joinCodes(std::make_shared<person::JoinCodeFeed>()),
      m_start(std::make_unique<ProgramStart>(window, std::move(ports)))
{
    connect(m_joinLinks.get(), &JoinLinks::codeReceived, m_joinCodes.get(), &person::JoinCodeFeed::deliver);
    m_start->setJoinCodes(PersonJoinCodes{m_joinLinks->initialCode(), m_joinCodes});
}

Application::~Application() = default;

void Application::followLaterLinks(LinkHandOff* laterLinks)
{
    if (!laterLinks)
        return;
    connect(laterLinks, &LinkHandOff::linkReceived, this, [this](const QUrl& link) {
        if (QWidget* window = m_start->window()) {
            window->show();
            window->raise();
            window->activateWindow();
        }
        m_links->receive(link);
    });
}

std::unique_ptr<Application> main(QStringList arguments, LinkHandOff* laterLinks)
{
    LogFileOptions log{defaultLogPath()};
    log.toStderr = stderrIsTerminal();
    installLogFile(std::move(log));
    qCInfo(lcApp).noquote() << "Tarvo Work" << builtVersionText() << "starts";
    auto* window = qobject_cast<QWidget*>(embedding::hostView());
    if (!window)
        throw StateError(QStringLiteral("The host named no main window to start in"));
    // The curve's tables are built beside the window's set-up and the secure store's reads, so
    // the first signature of the start does not wait for them.
    QThreadPool::globalInstance()->start([] { sync::prepareP256(); });
    speak(languageOfDevice());
    theme::applyAppTheme(theme::BrandThemeMaterialX::light());
    auto application = std::make_unique<Application>(window, deviceStartPorts(), std::move(arguments));
    application->followLaterLinks(laterLinks);
    fireAndForget(application->start().run(), QStringLiteral("The start"));
    return application;
}

} // namespace tarvo::app

#include "moc_app_entry.cpp"
