#include "tarvo_app/person_composition.h"

#include "core/async.h"
#include "core/error.h"
#include "person/screens/tarvo_root.h"
#include "pos_till/till_device.h"
#include "pos_till/till_secrets.h"
#include "tarvo_app/tarvo_app_strings.h"
#include "tarvo_app/tarvo_version.h"
#include "theme/app_theme.h"
#include "theme/theme_access.h"

#include <QPointer>
#include <QSettings>
#include <QSysInfo>

namespace tarvo::app {

namespace {

// The maker's relay for short join codes.
const QUrl kMakersJoinRelay(QStringLiteral("wss://relay.tarvo.work/"));

QString platformName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

} // namespace

QString secureStoreService()
{
    const QSettings settings;
    const QString named = settings.value(QStringLiteral("secrets/service")).toString().trimmed();
    return named.isEmpty() ? head_link::SecureStorageVault::kServiceName : named;
}

std::optional<QUrl> joinRelay()
{
    const QSettings settings;
    const QString named = settings.value(QStringLiteral("relay/join")).toString().trimmed();
    if (named.isEmpty())
        return kMakersJoinRelay;
    const QUrl url(named, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("wss") && url.scheme() != QLatin1String("ws")))
        return kMakersJoinRelay;
    return url;
}

QCoro::Task<void> becomeTill(StartHost* host, TillStartPorts ports, QString code)
{
    const till::DeviceTerminal terminal = tillTerminal(ports.preferencesFile);
    till::TillSecrets secrets(ports.vault(), ports.keys(), till::TillSecrets::defaultPrefix);
    auto enrolling = till::enrolTillOnDevice(code, terminal.id, &secrets, ports.device);
    co_await std::move(enrolling);
    host->restart();
}

PersonStartPorts devicePersonPorts(device_keys::DeviceKeys keys)
{
    PersonStartPorts ports;
    ports.vault = [] { return std::make_shared<head_link::SecureStorageVault>(secureStoreService()); };
    ports.keys = [keys] { return std::make_shared<const device_keys::HardwareDeviceKeys>(keys); };
    ports.approvalKeys = [keys] { return std::make_shared<const device_keys::HardwareApprovalKeys>(keys); };
    ports.joinRelay = joinRelay();
    ports.tillPorts = [keys] {
        TillStartPorts till = deviceTillPorts(keys);
        // The till's secrets under the configured service, as person mode's.
        till.vault = [] { return std::make_shared<head_link::SecureStorageVault>(secureStoreService()); };
        return till;
    };
    ports.bus = [] { return QDBusConnection::sessionBus(); };
    return ports;
}

PersonRun::PersonRun(QWidget* window, std::unique_ptr<Container> container, QObject* parent)
    : ModeRun(parent), m_window(window), m_container(std::move(container))
{
}

PersonRun::~PersonRun()
{
    // The till that may follow stays light.
    if (m_window)
        theme::applyAppTheme(m_window, theme::BrandThemeMaterialX::light());
    m_container.reset();
}

void PersonRun::followColorScheme(QDBusConnection bus)
{
    m_scheme = new person::ColorSchemePortal(std::move(bus), this);
    connect(m_scheme, &person::ColorSchemePortal::changed, this, &PersonRun::applyScheme);
    applyScheme();
}

void PersonRun::applyScheme()
{
    if (!m_window)
        return;
    const bool dark = m_scheme && m_scheme->scheme() == person::SystemColorScheme::dark;
    theme::applyAppTheme(m_window, dark ? theme::BrandThemeMaterialX::dark() : theme::BrandThemeMaterialX::light());
}

QCoro::Task<void> runPerson(StartHost* host, PersonStartPorts ports, PersonJoinCodes joinCodes)
{
    auto config = std::make_shared<person::TarvoConfig>();
    config->deviceKeys = ports.keys();
    if (ports.approvalKeys)
        config->approvalKeys = ports.approvalKeys();
    // Chosen once, in the language of this start.
    config->ownerLabel = TarvoAppStrings::instance().text(QStringLiteral("person.ownerLabel"), {platformName()});
    config->joinCode = joinCodes.initial;
    config->joinCodes = joinCodes.later;
    config->headPort = head_link::EnrolledHosts::kDefaultPort;
    config->joinRelay = ports.joinRelay;
    config->app = tarvoVersion();
    if (ports.tillPorts) {
        const std::function<TillStartPorts()> tillPorts = ports.tillPorts;
        config->becomeTill = [host, tillPorts](QString code) { return becomeTill(host, tillPorts(), std::move(code)); };
    }

    std::vector<Override> overrides;
    overrides.push_back(person::tarvoConfigProvider.overrideWithValue(config));
    overrides.push_back(person::tarvoVaultProvider.overrideWithValue(ports.vault()));
    overrides.push_back(
        person::tarvoControllerOptionsProvider.overrideWithValue(std::make_shared<person::TarvoControllerOptions>(ports.controller)));
    auto owned = std::make_unique<PersonRun>(host->window(), std::make_unique<Container>(std::move(overrides)));
    PersonRun* run = owned.get();
    host->keepRun(std::move(owned));
    if (ports.bus)
        run->followColorScheme(ports.bus());
    Container* container = run->container();
    host->showRoot([container]() -> QWidget* { return new person::TarvoRoot(*container); });
    co_return;
}

PersonStarter personStarter(std::function<PersonStartPorts()> ports)
{
    return [ports](StartHost* host, PersonJoinCodes joinCodes) { return runPerson(host, ports(), std::move(joinCodes)); };
}

} // namespace tarvo::app
