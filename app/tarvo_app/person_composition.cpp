/*
 * Assembles person mode from a set of ports and starts it. devicePersonPorts fills the ports for a
 * real device, and personStarter wraps them into a callable that runs runPerson. That coroutine
 * probes the browser, builds the configuration and provider overrides, hands a PersonRun owning
 * the container to the host, and lastly shows the root widget over that container. If the person
 * enters a till code instead, becomeTill enrols the device and restarts the host.
 */
#include "tarvo_app/person_composition.h"

#include "core/container.h"
#include "device_keys/key_stores.h"
#include "head_link/head_vault.h"
#include "people/screens/person_tiles.h"
#include "person/color_scheme.h"
#include "person/screens/shell_pages.h"
#include "tarvo_app/till_composition.h"

#include "core/async.h"
#include "core/error.h"
#include "person/notice_watcher.h"
#include "person/screens/tarvo_root.h"
#include "pos_till/device_terminal.h"
#include "pos_till/till_device.h"
#include "pos_till/till_secrets.h"
#include "desktop/backup_copies.h"
#include "desktop/desktop_notifier.h"
#include "tarvo_app/person_sections.h"
#include "tarvo_app/tarvo_app_strings.h"
#include "tarvo_app/tarvo_version.h"
#include "desktop/toast_notifier.h"
#include "theme/app_theme.h"
#include "theme/theme_access.h"
#include "webview2/webview2_platform.h"

#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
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

// Sets the browser's data folder for every view made from now on, then asks whether its runtime
// is installed.
QCoro::Task<bool> probeBrowser()
{
    webview2::WebView2Platform& browser = webview2::WebView2Platform::instance();
    browser.setUserDataFolder(browserDataFolder());
    auto asking = browser.runtimeVersion();
    const std::optional<QString> version = co_await std::move(asking);
    // No version means no installed runtime, which runPerson passes on as webViewOk = false.
    co_return version.has_value();
}

// Brings the program's window to the front (a chosen notification opens its page there).
void raiseWindow(QPointer<QWidget> window)
{
    // The QPointer turns null when the window is destroyed, so a notification tapped after that
    // does nothing.
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

QString secureStoreService()
{
    // Read again on each call, and a blank value counts as unset. Person mode and the till both
    // take their vault's service name from here; changing the setting makes them look under
    // another name than the one earlier secrets were stored under.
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
    // A value that does not parse, or has a scheme other than wss or ws, falls back to the default
    // relay: an https address is ignored, for example. Each path returns an address, so the
    // optional is filled whatever the settings say.
    if (!url.isValid() || (url.scheme() != QLatin1String("wss") && url.scheme() != QLatin1String("ws")))
        return kMakersJoinRelay;
    return url;
}

QCoro::Task<void> becomeTill(StartHost* host, TillStartPorts ports, QString code)
{
    const till::DeviceTerminal terminal = till::tillTerminal(ports.preferencesFile);
    // Enrolment gets a pointer to this local, which lives in the coroutine frame and so stays
    // valid while the task is suspended.
    till::TillSecrets secrets(ports.vault(), ports.keys(), till::TillSecrets::defaultPrefix);
    auto enrolling = till::enrolTillOnDevice(code, terminal.id, &secrets, ports.device);
    co_await std::move(enrolling);
    // Reached after enrolment has finished; an exception from it leaves the coroutine first, and
    // the host is not restarted.
    host->restart();
}

PersonStartPorts devicePersonPorts(device_keys::DeviceKeys keys)
{
    PersonStartPorts ports;
    // The ports hold factories, so each call makes a new object; the lambdas that need the device
    // keys carry their own copy of them.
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
    // Set on both platforms. On Windows the notifier port below takes precedence for
    // notifications, but runPerson still uses the bus for the colour scheme.
    ports.bus = [] { return QDBusConnection::sessionBus(); };
#ifdef Q_OS_WIN
    ports.notifier = [](QPointer<QWidget> window) -> std::shared_ptr<person::TarvoNotifier> {
        auto notifier = std::make_shared<desktop::ToastNotifier>(desktop::windowsToastCenter());
        notifier->setOnTap([window] { raiseWindow(window); });
        return notifier;
    };
#endif
    ports.browser = [] { return probeBrowser(); };
    ports.backupCopies = [] { return std::make_shared<desktop::AppBackupCopies>(); };
    ports.onUnmetered = [] { return desktop::onUnmeteredNetwork(); };
    const QSettings settings;
    bool limited = false;
    // `limited` receives the success flag of the conversion. "5000000" replaces the limit, while a
    // missing value, "5MB", 0 or a negative number leaves the default rules as they are.
    const qint64 maxBytes = settings.value(QStringLiteral("backup/maxBytes")).toLongLong(&limited);
    if (limited && maxBytes > 0)
        ports.backupRules.maxBytes = maxBytes;
    return ports;
}

std::optional<QString> browserDataFolder()
{
#ifdef Q_OS_WIN
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (local.isEmpty())
        return std::nullopt;
    return QDir(local).filePath(QStringLiteral("Tarvo/WebView2"));
#else
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("WebEngine"));
#endif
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
    // Destroyed here, after the theme is reset, instead of in member order. The root widget was
    // built over this container, so it should be gone before the run is.
    m_container.reset();
}

void PersonRun::followColorScheme(QDBusConnection bus)
{
    m_scheme = new person::ColorSchemePortal(std::move(bus), this);
    connect(m_scheme, &person::ColorSchemePortal::changed, this, &PersonRun::applyScheme);
    // Applies the current scheme at once, since the signal reports later changes only.
    applyScheme();
}

void PersonRun::applyScheme()
{
    if (!m_window)
        return;
    // Anything but an explicit dark preference, including no portal at all, gives the light theme.
    const bool dark = m_scheme && m_scheme->scheme() == person::SystemColorScheme::dark;
    theme::applyAppTheme(m_window, dark ? theme::BrandThemeMaterialX::dark() : theme::BrandThemeMaterialX::light());
}

// The ports and join codes are taken by value so that they live in the coroutine frame across the
// browser probe; `host` is a plain pointer and needs the check made after it.
QCoro::Task<void> runPerson(StartHost* host, PersonStartPorts ports, PersonJoinCodes joinCodes)
{
    bool webViewOk = false;
    if (ports.browser) {
        const QPointer<QObject> alive(dynamic_cast<QObject*>(host));
        // A host that is no QObject gives a null pointer from the start. `watched` tells that case
        // apart from a host destroyed during the probe, and only the latter ends the start early,
        // before `host` is touched again.
        const bool watched = !alive.isNull();
        auto probing = ports.browser();
        webViewOk = co_await std::move(probing);
        if (watched && !alive)
            co_return;
    }
    auto config = std::make_shared<person::TarvoConfig>();
    config->webViewOk = webViewOk;
    config->deviceKeys = ports.keys();
    if (ports.approvalKeys)
        config->approvalKeys = ports.approvalKeys();
    // Chosen once, in the language of this start.
    config->ownerLabel = TarvoAppStrings::instance().text(QStringLiteral("person.ownerLabel"), {platformName()});
    config->joinCode = joinCodes.initial;
    config->joinCodes = joinCodes.later;
    // The section factories run here, once, so their labels take the language of this start.
    config->sections = personSections();
    config->headPort = head_link::EnrolledHosts::kDefaultPort;
    config->joinRelay = ports.joinRelay;
    config->app = tarvoVersion();
    // A notifier port wins over the bus; with neither, the configuration keeps its default. The
    // window is captured as a QPointer because a notification can outlast it.
    if (ports.notifier) {
        const auto make = ports.notifier;
        const QPointer<QWidget> window = host->window();
        config->notifier = std::make_shared<desktop::LazyNotifier>([make, window] { return make(window); });
    } else if (ports.bus) {
        const std::function<QDBusConnection()> bus = ports.bus;
        const QPointer<QWidget> window = host->window();
        config->notifier = std::make_shared<desktop::LazyNotifier>([bus, window]() -> std::shared_ptr<person::TarvoNotifier> {
            auto notifier = std::make_shared<desktop::DesktopNotifier>(bus());
            notifier->setOnTap([window] { raiseWindow(window); });
            return notifier;
        });
    }
    // Backup copies need both ports; with one missing, neither field is set.
    if (ports.backupCopies && ports.onUnmetered) {
        config->backupCopies = ports.backupCopies();
        config->onUnmetered = ports.onUnmetered;
    }
    if (ports.tillPorts) {
        const std::function<TillStartPorts()> tillPorts = ports.tillPorts;
        // The till's ports are made when a code arrives, not at this start.
        config->becomeTill = [host, tillPorts](QString code) { return becomeTill(host, tillPorts(), std::move(code)); };
    }

    std::vector<Override> overrides;
    overrides.push_back(person::tarvoConfigProvider.overrideWithValue(config));
    overrides.push_back(person::tarvoVaultProvider.overrideWithValue(ports.vault()));
    // Works on a copy of the caller's options and fills only the empty hooks, so a hook supplied
    // through the ports is kept.
    auto options = std::make_shared<person::TarvoControllerOptions>(ports.controller);
    if (!options->watchNotices)
        options->watchNotices = person::noticeWatchers();
    if (!options->keepLatestBackup)
        options->keepLatestBackup = person::keepingBackups(ports.backupRules);
    overrides.push_back(person::tarvoControllerOptionsProvider.overrideWithValue(options));
    overrides.push_back(person::shellPagesProvider.overrideWithValue(personShellPages()));
    overrides.push_back(people::personTileMakerProvider.overrideWithValue(std::make_shared<people::PersonTileMaker>(personTileMaker())));
    auto owned = std::make_unique<PersonRun>(host->window(), std::make_unique<Container>(std::move(overrides)));
    // Taken before the move empties `owned`. From here on the pointer is good for as long as the
    // host keeps the run, which is why keepRun comes before the theme and the root widget.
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
    // ports() runs on every start, so settings read while the ports are built, such as the relay,
    // are picked up again after a restart.
    return [ports](StartHost* host, PersonJoinCodes joinCodes) { return runPerson(host, ports(), std::move(joinCodes)); };
}

} // namespace tarvo::app
