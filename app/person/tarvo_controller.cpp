/*
 * Keeps this device's membership of a company and announces it as a TarvoPhase through
 * phaseChanged. A saved or new enrolment goes through connectWith, which makes the link to the
 * head, and setPhase then makes the result current. Each time the link opens, onConnected reads
 * the head's facts and terms; changes land in the members, in the vault where they must survive a
 * restart, and in a fresh Enrolled object from publish. Other work can run at any co_await, so the
 * coroutines check afterwards that the controller lives and, where an answer belongs to a link,
 * that m_link is still that link.
 */
#include "person/tarvo_controller.h"

#include "core/iso_time.h"
#include "core/json.h"
#include "head_link/head_locator.h"
#include "person/head_answers.h"
#include "person/person_failures.h"
#include "head_link/mdns_head_locator.h"
#include "sync/enrolment/enrolment.h"
#include "sync/enrolment/join_code.h"
#include "sync/enrolment/short_code_join.h"
#include "sync/replication/app_version.h"
#include "sync/transport/call_client.h"

#include <QStringList>

#include <algorithm>

namespace tarvo::person {

Q_LOGGING_CATEGORY(lcPerson, "tarvo.person")

using head_link::ShellLink;
using head_link::ShellState;

namespace {

const QString kBackOfficeKey = QStringLiteral("tarvo.backOffice");
// The services as sorted names joined by commas. A missing entry means they are not known yet; an
// empty one means the head named none.
const QString kServesKey = QStringLiteral("tarvo.serves");
const QString kTermsKey = QStringLiteral("tarvo.terms");
// The one value that build reads as cleared terms; a missing or different text reads as unknown.
const QString kCleared = QStringLiteral("cleared");

// A JSON item as text: a text as it is, anything else as its JSON.
QString itemText(const Json& item)
{
    // Dumping a text would put JSON quotes around it, and a service named backup would no longer
    // match.
    if (item.is_string())
        return json::asString(item);
    return QString::fromUtf8(json::dump(item));
}

// The "tarvo" text of answer[key] when it names a version newer than this app's.
std::optional<QString> newerVersion(const Json& answer, const char* key, const std::optional<updates::DeviceVersion>& app)
{
    // Without a version of its own the app cannot call another one newer, so nothing is reported.
    const Json* entry = mapIn(answer, key);
    if (!entry || !app)
        return std::nullopt;
    const std::optional<QString> version = textIn(*entry, "tarvo");
    // Zero or more means the app is level or ahead. With the app at 1.4.0, an answer of 1.5.0 is
    // returned and one of 1.4.0 gives nothing.
    if (!version || sync::compareAppVersions(app->version, *version) >= 0)
        return std::nullopt;
    return version;
}

// Runs a step whose failure only leaves a line on the debug console.
QCoro::Task<void> logFailure(QCoro::Task<void> step, QString what)
{
    try {
        co_await std::move(step);
    } catch (...) {
        qCInfo(lcPerson).noquote() << what << failureText(std::current_exception());
    }
}

// This helper and the ones below take shared pointers by value: the coroutine frame keeps the
// link, watcher or vault alive until the step ends, even when the controller has let go of it or
// is gone.
QCoro::Task<void> closeLink(std::shared_ptr<ShellLink> link)
{
    auto closing = link->close();
    co_await std::move(closing);
}

QCoro::Task<void> disposeWatcher(std::shared_ptr<NoticeWatch> watcher)
{
    auto disposing = watcher->dispose();
    co_await std::move(disposing);
}

QCoro::Task<void> writeValue(std::shared_ptr<head_link::HeadVault> vault, QString key, QString value)
{
    auto writing = vault->write(std::move(key), std::move(value));
    co_await std::move(writing);
}

QCoro::Task<void> removeValue(std::shared_ptr<head_link::HeadVault> vault, QString key)
{
    auto removing = vault->remove(std::move(key));
    co_await std::move(removing);
}

QCoro::Task<void> saveValue(std::shared_ptr<head_link::HeadVault> vault, std::shared_ptr<const ShellState> state)
{
    auto saving = state->save(vault.get());
    co_await std::move(saving);
}

} // namespace

const Provider<TarvoControllerOptions> tarvoControllerOptionsProvider(
    QStringLiteral("tarvoControllerOptions"), [](Container&) { return std::make_shared<TarvoControllerOptions>(); });

const Provider<TarvoController> tarvoControllerProvider(QStringLiteral("tarvoController"), [](Container& container) {
    auto controller = std::make_shared<TarvoController>(container.read(tarvoConfigProvider),
                                                        container.readShared(tarvoVaultProvider),
                                                        container.read(tarvoControllerOptionsProvider));
    // Loading starts here and not in the constructor, so a controller made in another way has to
    // be started by its maker.
    controller->start();
    return controller;
});

TarvoController::TarvoController(TarvoConfig config, std::shared_ptr<head_link::HeadVault> vault,
                                 TarvoControllerOptions options, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_vault(std::move(vault)), m_options(std::move(options))
{
    // Set once here, because linkFor passes this pointer on to each link it makes.
    if (!m_options.clock)
        m_options.clock = &Clock::system();
}

TarvoController::~TarvoController()
{
    // A destructor cannot wait, so the watcher and the link are handed to tasks that own them and
    // finish by themselves.
    dropWatcher();
    if (m_link)
        fireAndForget(closeLink(std::exchange(m_link, nullptr)), QStringLiteral("Closing the link to the head"));
}

void TarvoController::start()
{
    fireAndForget(build(), QStringLiteral("Starting the person app"));
}

void TarvoController::startAgain()
{
    // Only a failed start may be repeated, which keeps a second build from running beside the
    // first.
    if (m_status != Status::failed)
        return;
    m_status = Status::loading;
    m_error = nullptr;
    // The phase itself is unchanged; the signal makes listeners look at the status again.
    emit phaseChanged(m_phase);
    start();
}

QString TarvoController::errorText() const
{
    return m_error ? failureText(m_error) : QString();
}

QCoro::Task<void> TarvoController::build()
{
    AliveGuard alive(this);
    const std::shared_ptr<head_link::HeadVault> vault = m_vault;
    try {
        auto loading = ShellState::load(vault.get(), m_config.deviceKeys);
        std::optional<ShellState> state = co_await std::move(loading);
        if (!alive)
            co_return;
        // No saved link state is what makes a device count as not enrolled, so the saved facts are
        // not even read.
        if (!state) {
            setPhase(NotEnrolled{});
            co_return;
        }
        auto readingBackOffice = vault->read(kBackOfficeKey);
        const std::optional<QString> backOffice = co_await std::move(readingBackOffice);
        auto readingServes = vault->read(kServesKey);
        const std::optional<QString> serves = co_await std::move(readingServes);
        auto readingTerms = vault->read(kTermsKey);
        const std::optional<QString> terms = co_await std::move(readingTerms);
        if (!alive)
            co_return;
        // A missing entry or any text but yes means no back office.
        m_backOffice = backOffice == QStringLiteral("yes");
        // The cases are kept apart because splitting an empty text gives one empty name instead of
        // none. So "backup,stock" gives two services, an empty text gives a known empty set, and
        // no entry leaves the set unknown.
        if (!serves)
            m_serves.reset();
        else if (serves->isEmpty())
            m_serves = QSet<QString>();
        else {
            const QStringList items = serves->split(QLatin1Char(','));
            m_serves = QSet<QString>(items.begin(), items.end());
        }
        // Has to be set before connectWith, which starts the notice watcher at once when the terms
        // were cleared in an earlier run.
        m_terms = terms == kCleared ? TermsDue(TermsCleared{}) : TermsDue(TermsUnknown{});
        setPhase(connectWith(std::make_shared<const ShellState>(std::move(*state))));
    } catch (...) {
        if (!alive)
            co_return;
        m_error = std::current_exception();
        qCWarning(lcPerson).noquote() << "The person app could not start:" << failureText(m_error);
        // The phase is left as it was; listeners learn of this from failed() and can call
        // startAgain.
        m_status = Status::failed;
        emit failed();
    }
}

std::shared_ptr<ShellLink> TarvoController::linkFor(const ShellState& state, ShellLink::OnEnrolment onEnrolment,
                                                    std::function<void(const std::vector<sync::RelayToken>&)> onTokens) const
{
    head_link::HeadLinkOptions options;
    options.directory = state.enrolment.directory();
    // The addresses saved with the enrolment are the first locator; browsing the local network is
    // added only when the options ask for it.
    options.locators.push_back(std::make_shared<head_link::EnrolledHosts>(state.enrolment.hosts, m_config.headPort));
    if (m_options.browseNetwork)
        options.locators.push_back(std::make_shared<head_link::MdnsHeadLocator>());
    // The wallet starts with the saved tokens and reports changes through onTokens, which
    // connectWith uses to save them.
    options.tokens = std::make_shared<sync::TokenWallet>(state.tokens, std::move(onTokens));
    options.candidateTimeout = m_options.candidateTimeout;
    options.handshakeTimeout = m_options.handshakeTimeout;
    options.relayTimings = m_options.relay;
    options.clock = m_options.clock;
    auto headLink = std::make_shared<head_link::HeadLink>(state.key(), state.enrolment, std::move(options));
    return std::make_shared<ShellLink>(std::move(headLink), std::move(onEnrolment), m_options.link, m_options.clock);
}

std::shared_ptr<const Enrolled> TarvoController::connectWith(std::shared_ptr<const ShellState> state)
{
    // The members are replaced here, but an earlier link is not closed: a caller that still has
    // one closes it. The new phase is returned rather than announced, so the caller passes it to
    // setPhase.
    m_phone = state;
    // The old watcher belongs to the old link, and watchNotices does nothing while one is set, so
    // it has to go before the new link can get its own.
    dropWatcher();
    // The callbacks live in the link, which can outlast the controller while it closes, so they
    // hold it weakly.
    QPointer<TarvoController> self(this);
    std::shared_ptr<ShellLink> link = linkFor(
        *state,
        [self](const head_link::DeviceEnrolment& enrolment) {
            // The copy is made from the current m_phone and not from the state this link began
            // with; otherwise a later token or address change would be undone.
            if (self && self->m_phone)
                self->saveState(std::make_shared<const ShellState>(self->m_phone->copyWith(enrolment)));
        },
        [self](const std::vector<sync::RelayToken>& tokens) {
            if (self && self->m_phone)
                self->saveState(std::make_shared<const ShellState>(self->m_phone->copyWith(std::nullopt, tokens)));
        });
    m_link = link;
    if (isCleared(m_terms))
        watchNotices(link);
    // The handler is stored with the link's own signal, and a shared pointer in it would keep the
    // link alive for as long as the connection exists.
    std::weak_ptr<ShellLink> weak = link;
    connect(link.get(), &ShellLink::connection, this, [this, weak](bool open) {
        auto on = weak.lock();
        if (open && on)
            fireAndForget(onConnected(on), QStringLiteral("Reading the head after connecting"));
    });
    // A change notice on the topic head has the facts read again without waiting for the next
    // connection.
    connect(link.get(), &ShellLink::changes, this, [this, weak](const QSet<QString>& topics) {
        auto on = weak.lock();
        if (on && topics.contains(QStringLiteral("head")))
            fireAndForget(readHeadFacts(on), QStringLiteral("Reading the head's facts"));
    });
    // The link is a parameter and not a capture: parameters are copied into the coroutine frame,
    // while captures would die with the lambda object.
    auto connecting = [](std::shared_ptr<ShellLink> opening) -> QCoro::Task<void> {
        auto reconnecting = opening->reconnect();
        co_await std::move(reconnecting);
    };
    // Dialling starts after both signals are connected, so the first opening of the link is not
    // missed.
    fireAndForget(connecting(link), QStringLiteral("Connecting to the head"));
    auto enrolled = std::make_shared<Enrolled>();
    enrolled->phone = m_phone;
    enrolled->link = link;
    enrolled->oldest = m_oldest;
    enrolled->latest = m_latest;
    enrolled->backOffice = m_backOffice;
    enrolled->serves = m_serves;
    enrolled->terms = m_terms;
    return enrolled;
}

void TarvoController::setPhase(TarvoPhase phase)
{
    // Any new phase also ends the loading or failed status and forgets the old error.
    m_status = Status::ready;
    m_error = nullptr;
    m_phase = std::move(phase);
    emit phaseChanged(m_phase);
}

std::shared_ptr<const Enrolled> TarvoController::current() const
{
    return enrolledOf(m_phase);
}

void TarvoController::publish()
{
    // Between leaving and the next enrolment there is no link or phone, so a late fact cannot
    // bring the enrolled phase back.
    if (!m_link || !m_phone)
        return;
    // A new object is made each time because listeners share the earlier ones as const and may
    // still be reading them.
    auto enrolled = std::make_shared<Enrolled>();
    enrolled->phone = m_phone;
    enrolled->link = m_link;
    enrolled->oldest = m_oldest;
    enrolled->latest = m_latest;
    enrolled->backOffice = m_backOffice;
    enrolled->serves = m_serves;
    enrolled->terms = m_terms;
    setPhase(std::shared_ptr<const Enrolled>(std::move(enrolled)));
}

QCoro::Task<void> TarvoController::vaultWrite(QString key, QString value)
{
    auto vault = m_vault;
    // Writes of the link state and the facts go through m_writes. The values are copied into the
    // step, so it does not read members that may have changed by the time it runs.
    auto writing = m_writes.run([vault, key, value] { return writeValue(vault, key, value); });
    co_await std::move(writing);
}

QCoro::Task<void> TarvoController::vaultRemove(QString key)
{
    auto vault = m_vault;
    auto removing = m_writes.run([vault, key] { return removeValue(vault, key); });
    co_await std::move(removing);
}

QCoro::Task<void> TarvoController::writeState(std::shared_ptr<const ShellState> state)
{
    auto vault = m_vault;
    auto writing = m_writes.run([vault, state] { return saveValue(vault, state); });
    co_await std::move(writing);
}

void TarvoController::saveState(std::shared_ptr<const ShellState> state)
{
    // Memory changes at once and the vault follows. A failed write is only logged, so the running
    // app goes on with the new state while the vault keeps the old one. No signal is sent from
    // here; callers that need one call publish.
    m_phone = state;
    auto saving = [](TarvoController* self, std::shared_ptr<const ShellState> kept) -> QCoro::Task<void> {
        try {
            auto writing = self->writeState(std::move(kept));
            co_await std::move(writing);
        } catch (...) {
            qCWarning(lcPerson).noquote() << "The link state was not saved:" << failureText(std::current_exception());
        }
    };
    fireAndForget(saving(this, std::move(state)), QStringLiteral("Saving the link state"));
}

// --- head facts ---

QCoro::Task<void> TarvoController::onConnected(std::shared_ptr<ShellLink> link)
{
    AliveGuard alive(this);
    // The terms check runs beside the reading of the facts.
    fireAndForget(checkTerms(link), QStringLiteral("Asking for the terms due"));
    // The facts come before the backup, because keepBackup looks in m_serves for the service it
    // needs.
    auto reading = readHeadFacts(link);
    co_await std::move(reading);
    if (!alive)
        co_return;
    auto keeping = keepBackup(link);
    co_await std::move(keeping);
}

QCoro::Task<void> TarvoController::readHeadFacts(std::shared_ptr<ShellLink> link)
{
    AliveGuard alive(this);
    Json arguments = Json::object();
    if (m_config.app)
        arguments["app"] = m_config.app->toJson();
    Json answer;
    try {
        auto calling = link->call(QStringLiteral("head.info"), std::move(arguments));
        answer = co_await std::move(calling);
    } catch (...) {
        co_return; // read again on the next connection
    }
    // An answer that arrives after the link was replaced describes the old connection and is
    // dropped.
    if (!alive || m_link != link)
        co_return;
    // Anything but a map is treated as a map with no entries: no newer version, no back office, no
    // relay, and the known services kept.
    if (!answer.is_object())
        answer = Json::object();
    // Facts applied before a failure stay applied; only the rest is skipped until the next
    // reading.
    auto applying = logFailure(applyHeadFacts(link, std::move(answer)), QStringLiteral("The head's facts were read in part:"));
    co_await std::move(applying);
}

QCoro::Task<void> TarvoController::applyHeadFacts(std::shared_ptr<ShellLink> link, Json answer)
{
    AliveGuard alive(this);
    // Versions.
    const std::optional<QString> oldest = newerVersion(answer, "oldest", m_config.app);
    const std::optional<QString> latest = newerVersion(answer, "latest", m_config.app);
    // The versions are kept in memory only, so after a restart they are unknown until the head
    // answers.
    if (oldest != m_oldest || latest != m_latest) {
        m_oldest = oldest;
        m_latest = latest;
        publish();
    }
    // The company move, once announced, stays.
    if (const auto moving = answer.find("moving"); moving != answer.end() && moving->is_string() && !m_phone->moving) {
        const QDateTime at = parseIso(json::asString(*moving));
        // The date is saved with the link state, so it is known after a restart before the head
        // has answered.
        saveState(std::make_shared<const ShellState>(m_phone->copyWith(std::nullopt, std::nullopt, at)));
        publish();
    }
    // Services.
    if (const auto services = answer.find("services"); services != answer.end() && services->is_array()) {
        // A set, so the order and repeats in the head's list do not count as a change.
        QSet<QString> named;
        for (const Json& item : *services)
            named.insert(itemText(item));
        // Equal size together with containment means equal sets. An unknown m_serves never counts
        // as the same, so even an empty list is stored once, as known and empty.
        const bool same = m_serves && m_serves->size() == named.size() && m_serves->contains(named);
        if (!same) {
            m_serves = named;
            // Sorting gives the same saved text for the same set, whatever order the set iterates
            // in.
            QStringList sorted(named.begin(), named.end());
            sorted.sort();
            // The write is started first and awaited after publish, so listeners do not wait for
            // the vault.
            auto writing = vaultWrite(kServesKey, sorted.join(QLatin1Char(',')));
            publish();
            co_await std::move(writing);
            if (!alive || m_link != link)
                co_return;
        }
    }
    // The back office.
    const auto offered = answer.find("backOffice");
    // A missing entry withdraws the back office, unlike missing services, which leave the known
    // ones in place.
    const bool backOffice = offered != answer.end() && offered->is_boolean() && offered->get<bool>();
    if (backOffice != m_backOffice) {
        m_backOffice = backOffice;
        auto writing = vaultWrite(kBackOfficeKey, backOffice ? QStringLiteral("yes") : QStringLiteral("no"));
        publish();
        co_await std::move(writing);
        if (!alive || m_link != link)
            co_return;
    }
    // The head's addresses: other ones mean a new link.
    if (const Json* hq = mapIn(answer, "hq")) {
        const Json* hosts = listIn(*hq, "hosts");
        // An empty list is ignored, since it would leave the phone with no address to dial.
        if (hosts && !hosts->empty()) {
            QStringList named;
            for (const Json& item : *hosts)
                named.append(itemText(item));
            // Order matters here: "a b" against "b a" counts as new addresses and makes a new
            // link.
            if (named.join(QLatin1Char(' ')) != m_phone->enrolment.hosts.join(QLatin1Char(' '))) {
                auto moved = std::make_shared<const ShellState>(m_phone->copyWith(m_phone->enrolment.withHosts(named)));
                saveState(moved);
                // The old link closes in the background while the new one dials; this coroutine's
                // own copy of the pointer keeps it valid.
                fireAndForget(closeLink(link), QStringLiteral("Closing the link to the old addresses"));
                setPhase(connectWith(moved));
                // The relay is not handled on this path, because the new link reads the facts
                // again as soon as it opens.
                co_return;
            }
        }
    }
    // The relay: replaced in place, for the next dial.
    std::optional<QUrl> relay;
    if (const auto named = answer.find("relay"); named != answer.end() && named->is_string()) {
        // Strict parsing makes a malformed address invalid, and it then counts as no relay.
        const QUrl url(json::asString(*named), QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            relay = url;
    }
    // A head that names no relay clears the saved one.
    if (relay != link->headLink().relay()) {
        link->headLink().setRelay(relay);
        saveState(std::make_shared<const ShellState>(m_phone->copyWith(m_phone->enrolment.withRelay(relay))));
    }
}

QCoro::Task<void> TarvoController::keepBackup(std::shared_ptr<ShellLink> link)
{
    if (!m_options.keepLatestBackup || !m_config.backupCopies || !m_config.onUnmetered || m_link != link || !m_phone)
        co_return;
    // Only the owner's phone keeps a copy, and only when the head is known to offer the backup
    // service; unknown services count as not offered.
    if (m_phone->enrolment.certificate().role != sync::DeviceRole::Owner)
        co_return;
    if (!m_serves || !m_serves->contains(QStringLiteral("backup")))
        co_return;
    try {
        auto keeping = m_options.keepLatestBackup(link, m_config.backupCopies, m_config.onUnmetered);
        co_await std::move(keeping);
    } catch (...) {
        // A missed copy does not disturb the app, and the next connection tries again.
        qCDebug(lcPerson).noquote() << QStringLiteral("No backup copy this time: ") + failureText(std::current_exception());
    }
}

// --- terms ---

QCoro::Task<TermsDue> termsDue(std::shared_ptr<ShellLink> link)
{
    auto asking = link->call(QStringLiteral("terms.status"));
    const Json status = co_await std::move(asking);
    // Answers of the wrong shape throw, so that checkTerms leaves the known terms as they are
    // instead of taking a broken answer for cleared.
    if (!status.is_object())
        throw FormatError(QStringLiteral("The head's terms status is not a map"));
    const Json& needs = json::getArray(status, "needs");
    QList<terms::TermsKind> kinds;
    for (const Json& item : needs) {
        // Items that are no text, unknown names and repeats are passed over: two equal known names
        // and a number leave one kind. The order of the head's list is kept for the documents.
        if (!item.is_string())
            continue;
        const std::optional<terms::TermsKind> kind = terms::termsKindFromName(json::asString(item));
        if (kind && !kinds.contains(*kind))
            kinds.append(*kind);
    }
    // With nothing due, the documents are not fetched.
    if (kinds.isEmpty())
        co_return TermsDue(TermsCleared{});
    auto fetching = link->call(QStringLiteral("terms.current"));
    const Json current = co_await std::move(fetching);
    if (!current.is_object())
        throw FormatError(QStringLiteral("The head's current terms are not a map"));
    auto due = std::make_shared<TermsToAccept>();
    for (terms::TermsKind kind : kinds) {
        const QByteArray name = terms::termsKindName(kind).toUtf8();
        due->documents.append(terms::TermsDocument::fromJson(kind, json::getObject(current, name.toStdString())));
    }
    // The company document is wanted even when it is not due itself; it is then held beside the
    // list, so that it is not accepted along with the rest.
    if (!kinds.contains(terms::TermsKind::company))
        due->company = terms::TermsDocument::fromJson(terms::TermsKind::company, json::getObject(current, "company"));
    co_return TermsDue(std::shared_ptr<const TermsToAccept>(std::move(due)));
}

QCoro::Task<void> TarvoController::checkTerms(std::shared_ptr<ShellLink> link)
{
    AliveGuard alive(this);
    TermsDue due;
    try {
        auto asking = termsDue(link);
        due = co_await std::move(asking);
    } catch (const sync::CallFailed& e) {
        // Only the code unknown is taken as an answer. Any other refusal leaves the terms as they
        // were, so a passing error neither clears them nor brings them back.
        if (e.code() != QLatin1String("unknown"))
            co_return;
        due = TermsCleared{}; // this head asks for no terms
    } catch (...) {
        co_return; // the next connection asks again
    }
    if (!alive)
        co_return;
    auto settling = logFailure(settle(link, due), QStringLiteral("The terms due were not settled:"));
    co_await std::move(settling);
}

// Brings the vault, the watcher and m_terms into line with the answer, in that order. The watcher
// runs only while the terms are cleared.
QCoro::Task<void> TarvoController::settle(std::shared_ptr<ShellLink> link, TermsDue due)
{
    AliveGuard alive(this);
    if (m_link != link)
        co_return;
    if (isCleared(due)) {
        auto writing = vaultWrite(kTermsKey, kCleared);
        co_await std::move(writing);
        if (!alive || m_link != link)
            co_return;
        // Called even when the terms were cleared before; an existing watcher is kept, so
        // repeating this on each connection does no harm.
        watchNotices(link);
    } else {
        // Without the saved entry the next start begins with unknown terms and no watcher until
        // the head has answered.
        auto removing = vaultRemove(kTermsKey);
        co_await std::move(removing);
        if (!alive)
            co_return;
        auto stopping = stopWatcher();
        co_await std::move(stopping);
    }
    // The link is checked again after the waits, and unchanged terms end here without a signal.
    if (!alive || m_link != link || sameTerms(due, m_terms))
        co_return;
    m_terms = due;
    publish();
}

QCoro::Task<void> TarvoController::acceptTerms(terms::TermsLanguage language)
{
    // The shared copy keeps the list of documents alive while it is walked, even if a check
    // running beside it replaces m_terms.
    const auto due = toAccept(m_terms);
    if (!m_link || !due)
        co_return;
    AliveGuard alive(this);
    const std::shared_ptr<ShellLink> link = m_link;
    for (const terms::TermsDocument& document : due->documents) {
        Json arguments{{"document", terms::termsKindName(document.kind())},
                       {"version", document.version()},
                       {"language", terms::termsLanguageName(language)}};
        try {
            auto sending = link->command(QStringLiteral("terms.accept"), std::move(arguments));
            co_await std::move(sending);
        } catch (const sync::CallFailed& e) {
            // Any other refusal goes to the caller; documents accepted before it stay accepted at
            // the head.
            if (e.code() != QLatin1String("conflict"))
                throw;
            break; // already accepted: what is still due is asked below
        }
    }
    // The head is asked again rather than the documents being ticked off here, so terms that
    // became due meanwhile are seen.
    auto asking = termsDue(link);
    const TermsDue now = co_await std::move(asking);
    if (!alive)
        co_return;
    auto settling = settle(link, now);
    co_await std::move(settling);
}

void TarvoController::watchNotices(const std::shared_ptr<ShellLink>& link)
{
    // One watcher at a time: a second call while one is set changes nothing.
    if (!m_config.notifier || m_watcher || !m_options.watchNotices)
        return;
    m_watcher = m_options.watchNotices(link, m_config.notifier, m_vault);
    if (!m_watcher)
        return;
    // The watcher is started before it catches up, and the push registration comes last; if
    // catching up fails, the registration is skipped for this watcher.
    m_watcher->start();
    const std::shared_ptr<NoticeWatch> watcher = m_watcher;
    auto catchUp = [](std::shared_ptr<NoticeWatch> w) -> QCoro::Task<void> {
        auto catching = w->catchUp();
        co_await std::move(catching);
        auto registering = w->registerPush();
        co_await std::move(registering);
    };
    fireAndForget(catchUp(watcher), QStringLiteral("Catching up with the notices"));
}

void TarvoController::dropWatcher()
{
    // The member is emptied at once and the disposal runs on by itself, for callers that cannot
    // wait; stopWatcher is the form that waits.
    if (m_watcher)
        fireAndForget(disposeWatcher(std::exchange(m_watcher, nullptr)), QStringLiteral("Stopping the notice watcher"));
}

QCoro::Task<void> TarvoController::stopWatcher()
{
    // Taken out of the member before the wait, so a second stop finds nothing to dispose of twice.
    std::shared_ptr<NoticeWatch> watcher = std::exchange(m_watcher, nullptr);
    if (!watcher)
        co_return;
    auto disposing = watcher->dispose();
    co_await std::move(disposing);
}

// --- enrolment, joining, owner keys, approval, leaving ---

QCoro::Task<void> TarvoController::keep(ShellState state)
{
    // Makes a new enrolment the current one. The state is written first: if that fails, the
    // exception leaves the earlier link, facts and phase untouched.
    AliveGuard alive(this);
    auto shared = std::make_shared<const ShellState>(std::move(state));
    auto writing = writeState(shared);
    co_await std::move(writing);
    // These facts came from the earlier company's head and would otherwise be loaded for the new
    // one at the next start.
    const QStringList facts{kBackOfficeKey, kServesKey, kTermsKey};
    for (const QString& key : facts) {
        auto removing = vaultRemove(key);
        co_await std::move(removing);
    }
    if (!alive)
        co_return;
    // The same values that build gives when nothing is saved; they are reset before connectWith
    // copies them into the new phase.
    m_backOffice = false;
    m_serves.reset();
    m_terms = TermsUnknown{};
    m_oldest.reset();
    m_latest.reset();
    if (m_link)
        fireAndForget(closeLink(std::exchange(m_link, nullptr)), QStringLiteral("Closing the earlier link"));
    setPhase(connectWith(shared));
}

QCoro::Task<void> TarvoController::enrol(QString code)
{
    AliveGuard alive(this);
    const std::shared_ptr<head_link::HeadVault> vault = m_vault;
    // The settings are copied because the enrolment can outlast the controller, and members must
    // not be read after that.
    const TarvoConfig config = m_config;
    const head_link::EnrolTimings timings = m_options.enrol;
    auto reading = vault->read(head_link::PreparedOwner::kVaultKey);
    const std::optional<QString> stored = co_await std::move(reading);
    std::optional<head_link::PreparedOwner> prepared;
    if (stored)
        prepared = head_link::PreparedOwner::fromJson(json::parse(stored->toUtf8()));
    bool ownerCode = false;
    try {
        // Parsed here only to learn the role, which decides whether the prepared owner keys are
        // used.
        ownerCode = sync::EnrolmentQr::parse(code.trimmed()).role() == sync::DeviceRole::Owner;
    } catch (const std::exception&) {
        ownerCode = false; // not a code: the enrolment below says so
    }
    std::optional<ShellState> state;
    // Prepared keys are used only with an owner's code; another code enrols in the ordinary way
    // and leaves them in the vault.
    if (prepared && ownerCode) {
        auto enrolling = prepared->enrol(code, config.deviceKeys, config.ownerLabel, timings);
        state.emplace(co_await std::move(enrolling));
        // Removed only after the enrolment succeeded, so a failed attempt can be repeated with the
        // same prepared keys.
        auto removing = vault->remove(head_link::PreparedOwner::kVaultKey);
        co_await std::move(removing);
    } else {
        auto enrolling = head_link::enrolPhone(code, config.approvalKeys, config.deviceKeys, config.ownerLabel, timings);
        state.emplace(co_await std::move(enrolling));
    }
    if (!alive)
        co_return;
    auto keeping = keep(std::move(*state));
    co_await std::move(keeping);
}

QCoro::Task<void> TarvoController::joinWithShortCode(QString text)
{
    if (!m_config.joinRelay)
        throw StateError(QStringLiteral("This app has no relay for codes"));
    AliveGuard alive(this);
    const TarvoConfig config = m_config;
    const TarvoControllerOptions options = m_options;
    // Parsed before dialling, so a code that cannot be read fails without any connection.
    const sync::JoinCode code = sync::JoinCode::parse(text);
    auto dialling = sync::joinAtRelay(*config.joinRelay, code.joinPoint(), options.relay);
    std::shared_ptr<sync::RelayChannel> relay = co_await std::move(dialling);
    auto joining = sync::joinWithCode(relay, code, options.join.answer);
    const sync::JoinedHead joined = co_await std::move(joining);
    const sync::DeviceRole role = joined.code.role();
    // A member enrols over the channel that is already open. The other roles do not need it, so it
    // is closed below before going on.
    if (role == sync::DeviceRole::Member) {
        auto enrolling = head_link::enrolAsMemberOver(joined.channel, joined.code, config.deviceKeys, config.ownerLabel,
                                                      options.join);
        ShellState state = co_await std::move(enrolling);
        if (!alive)
            co_return;
        auto keeping = keep(std::move(state));
        co_await std::move(keeping);
        co_return;
    }
    auto closing = joined.channel->close();
    co_await std::move(closing);
    if (role == sync::DeviceRole::Staff && config.becomeTill) {
        // The till gets the full code as text and does its enrolment by itself; this controller's
        // phase is not changed here.
        auto becoming = config.becomeTill(joined.code.toString());
        co_await std::move(becoming);
        co_return;
    }
    // Reached by an owner's code, and by a staff code when the app cannot become a till.
    throw FormatError(QStringLiteral("A code for a ") + sync::deviceRoleName(role));
}

QCoro::Task<head_link::PreparedOwner> TarvoController::prepareOwner()
{
    const std::shared_ptr<head_link::HeadVault> vault = m_vault;
    const TarvoConfig config = m_config;
    auto reading = vault->read(head_link::PreparedOwner::kVaultKey);
    const std::optional<QString> stored = co_await std::move(reading);
    // Until an enrolment uses them up, repeated calls give back the same keys, so what was already
    // handed to the head stays valid.
    if (stored)
        co_return head_link::PreparedOwner::fromJson(json::parse(stored->toUtf8()));
    auto making = head_link::PreparedOwner::make(config.approvalKeys, config.deviceKeys);
    const head_link::PreparedOwner prepared = co_await std::move(making);
    // Saved before they are returned: a failed write throws, and the caller never shows keys that
    // would be lost on closing the app.
    auto writing = vault->write(head_link::PreparedOwner::kVaultKey, QString::fromUtf8(json::dump(prepared.toJson())));
    co_await std::move(writing);
    co_return head_link::PreparedOwner(prepared);
}

QCoro::Task<void> TarvoController::keepApproval(sync::ApprovalCertificate certificate)
{
    if (!m_link || !m_phone)
        co_return;
    AliveGuard alive(this);
    auto approving = std::make_shared<const ShellState>(m_phone->copyWith(m_phone->enrolment.withApproval(certificate)));
    // Set before the write is awaited, so a token or address change saved meanwhile builds on the
    // approval. Unlike in saveState, a failed write reaches the caller, and publish is then not
    // called.
    m_phone = approving;
    auto writing = writeState(approving);
    co_await std::move(writing);
    if (!alive)
        co_return;
    publish();
}

QCoro::Task<void> TarvoController::leave()
{
    AliveGuard alive(this);
    const std::shared_ptr<head_link::HeadVault> vault = m_vault;
    const TarvoConfig config = m_config;
    // Kept aside because m_phone is cleared further down, while both the way back after a failure
    // and the deletion of the approval key need it.
    const std::shared_ptr<const ShellState> phone = m_phone;
    if (m_link) {
        try {
            // Bounded by a timeout, so an unreachable head cannot keep the phone from leaving.
            auto unregistering = withTimeout(m_link->call(QStringLiteral("push.unregister")), m_options.unregisterWait);
            co_await std::move(unregistering);
        } catch (...) {
            // The head forgets the device's push token by itself in time.
        }
        if (!alive)
            co_return;
    }
    // The watcher works on the link, so it is stopped and waited for before the link closes.
    auto stopping = stopWatcher();
    co_await std::move(stopping);
    if (!alive)
        co_return;
    if (std::shared_ptr<ShellLink> link = std::exchange(m_link, nullptr)) {
        auto closing = link->close();
        co_await std::move(closing);
    }
    // Each deletion on its own: one that fails is logged and the others still run.
    std::exception_ptr stateKept;
    const QStringList keys{ShellState::kVaultKey, kBackOfficeKey, kServesKey, kTermsKey};
    for (const QString& key : keys) {
        try {
            auto removing = vaultRemove(key);
            co_await std::move(removing);
        } catch (...) {
            qCWarning(lcPerson).noquote() << QStringLiteral("%1 was not deleted: %2").arg(key, failureText(std::current_exception()));
            // Only the link state decides the outcome, since build takes the phone as enrolled
            // whenever it finds it. A leftover fact is just logged.
            if (key == ShellState::kVaultKey)
                stateKept = std::current_exception();
        }
    }
    if (!stateKept) {
        // Gone only when a reading says so.
        try {
            auto reading = vault->read(ShellState::kVaultKey);
            const std::optional<QString> left = co_await std::move(reading);
            if (left)
                throw head_link::VaultError(QStringLiteral("The saved link state is still there after deleting it"));
        } catch (...) {
            // A reading that fails counts as still there, so the phone does not claim to have left
            // without proof.
            stateKept = std::current_exception();
        }
    }
    if (!alive)
        co_return;
    // Reset on both outcomes: deletion of the saved facts has been tried by now, and a phone that
    // stays enrolled reads them from the head again.
    m_backOffice = false;
    m_serves.reset();
    m_terms = TermsUnknown{};
    m_oldest.reset();
    m_latest.reset();
    if (stateKept) {
        // Still enrolled: the phone keeps its backup copy and approval key and links up again.
        qCWarning(lcPerson).noquote() << "Leaving the company failed; this phone stays enrolled:" << failureText(stateKept);
        // The old link is closed by now, so staying enrolled needs a new one. The phase is set
        // before the exception goes to the caller.
        if (phone)
            setPhase(connectWith(phone));
        throw LeaveFailed(QStringLiteral("This PC could not forget the company: ") + failureText(stateKept));
    }
    // From here on the old link's callbacks and publish find no phone and do nothing.
    m_phone.reset();
    // The backup copy and the approval key go only after the link state is known to be gone,
    // because a phone that stays enrolled still needs them. Failures here are logged and do not
    // stop the leaving.
    if (config.backupCopies) {
        try {
            auto clearing = config.backupCopies->clear();
            co_await std::move(clearing);
        } catch (...) {
            qCDebug(lcPerson).noquote() << QStringLiteral("The backup copy was not deleted: ") + failureText(std::current_exception());
        }
    }
    if (config.approvalKeys && phone) {
        try {
            auto deleting = config.approvalKeys->deleteKey(phone->enrolment.certificate().device);
            co_await std::move(deleting);
        } catch (...) {
            qCDebug(lcPerson).noquote() << QStringLiteral("The approval key was not deleted: ") + failureText(std::current_exception());
        }
    }
    if (!alive)
        co_return;
    // Announced last, so listeners see the phone as not enrolled only after the deletions have
    // been tried.
    setPhase(NotEnrolled{});
}

} // namespace tarvo::person
