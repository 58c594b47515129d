#pragma once

#include "core/async.h"
#include "core/container.h"
#include "head_link/device_enrolment.h"
#include "head_link/head_link.h"
#include "head_link/head_vault.h"
#include "head_link/shell_link.h"
#include "head_link/shell_state.h"
#include "person/person_config.h"
#include "person/tarvo_phase.h"
#include "sync/identity/approval_certificates.h"
#include "sync/transport/relay_channel.h"
#include "terms/terms_document.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo::person {

Q_DECLARE_LOGGING_CATEGORY(lcPerson)

// Leaving the company could not make this phone forget it: the saved link state is still in the
// secret store, so the phone stays enrolled.
TARVO_DECLARE_ERROR(LeaveFailed, Error)

// The notice watcher the controller runs while nothing is due: it fetches new notices and shows
// them, and registers the device for push wake-ups.
class NoticeWatch {
public:
    virtual ~NoticeWatch() = default;
    // Subscribes to what makes it catch up.
    virtual void start() = 0;
    // One catch-up after the ones queued before; never fails.
    [[nodiscard]] virtual QCoro::Task<void> catchUp() = 0;
    // One push registration; never fails.
    [[nodiscard]] virtual QCoro::Task<void> registerPush() = 0;
    // Cancels the subscriptions; a catch-up under way is not stopped.
    [[nodiscard]] virtual QCoro::Task<void> dispose() = 0;
};

using NoticeWatcherFactory = std::function<std::shared_ptr<NoticeWatch>(
    std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<TarvoNotifier> notifier,
    std::shared_ptr<head_link::HeadVault> vault)>;

// Keeps a copy of the company's latest backup for an owner's device (at most once a day, on an
// unmetered network): the link, the store, and the network test.
using KeepLatestBackup = std::function<QCoro::Task<void>(std::shared_ptr<head_link::ShellLink> link,
                                                         std::shared_ptr<BackupCopyStore> store,
                                                         std::function<QCoro::Task<bool>()> onUnmetered)>;

// What the controller is made with beyond the configuration and the vault: its time limits,
// whether it browses the local network for its head, and the parts other packages supply.
struct TarvoControllerOptions {
    head_link::ShellLinkTimings link{};
    std::chrono::milliseconds candidateTimeout{3000};
    std::chrono::milliseconds handshakeTimeout{10000};
    sync::RelayTimings relay{};
    head_link::EnrolTimings enrol{};
    sync::EnrolmentTimings join{};
    // The longest leaving waits for the head to take the push unregistration.
    std::chrono::milliseconds unregisterWait{5000};
    // Whether the head is also looked for with multicast DNS (after the enrolled addresses).
    bool browseNetwork = true;
    const Clock* clock = &Clock::system();
    // None: no notices are fetched.
    NoticeWatcherFactory watchNotices;
    // None: no backup copy is kept.
    KeepLatestBackup keepLatestBackup;
};

// The controller's options; the defaults until the composition (or a test) overrides them.
extern const Provider<TarvoControllerOptions> tarvoControllerOptionsProvider;

// The one owner of a person device's link to its head. It decides the app's phase (not
// enrolled; or enrolled with what is known of the head and of the terms due), keeps the saved link
// state in the secret store, owns the shell link, reads the head's facts on every connection,
// asks for the terms due, runs the notice watcher while nothing is due, and enrols, joins and
// leaves. Its value is loading at first, then a phase, or the failure of its start.
class TarvoController : public QObject {
    Q_OBJECT
public:
    enum class Status { loading, ready, failed };

    TarvoController(TarvoConfig config, std::shared_ptr<head_link::HeadVault> vault,
                     TarvoControllerOptions options = {}, QObject* parent = nullptr);
    // Stops the notice watcher and closes the link (without waiting).
    ~TarvoController() override;

    // Loads the saved state and connects when there is one; the start does not wait for the head.
    void start();
    // After a failed start: loading again, then the start anew (the saved state is read afresh).
    // Nothing while the controller is loading or ready.
    void startAgain();

    Status status() const { return m_status; }
    const TarvoPhase& phase() const { return m_phase; }
    // Why the start failed (Status::failed).
    std::exception_ptr error() const { return m_error; }
    QString errorText() const;
    const TarvoConfig& config() const { return m_config; }
    // The current link; null while not enrolled.
    const std::shared_ptr<head_link::ShellLink>& link() const { return m_link; }
    bool watchesNotices() const { return m_watcher != nullptr; }

    // Accepts the due documents in the language they were read in, then asks again what is due.
    [[nodiscard]] QCoro::Task<void> acceptTerms(terms::TermsLanguage language);
    // Enrols with an enrolment code (with the prepared owner keys for an owner's code when they
    // are kept).
    [[nodiscard]] QCoro::Task<void> enrol(QString code);
    // Joins with a short code through the relay: a member enrols, a till's code turns the device
    // into a till; other roles fail.
    [[nodiscard]] QCoro::Task<void> joinWithShortCode(QString text);
    // The owner keys made ahead of a server head, made and kept on first use.
    [[nodiscard]] QCoro::Task<head_link::PreparedOwner> prepareOwner();
    // Keeps the approval certificate the head issued to this device.
    [[nodiscard]] QCoro::Task<void> keepApproval(sync::ApprovalCertificate certificate);
    // Forgets the company: unregisters from push (waiting a short time at most), stops the watcher,
    // closes the link, deletes the saved state and head facts, the backup copies and the approval
    // key. LeaveFailed when the saved state could not be deleted (the phone then stays enrolled).
    [[nodiscard]] QCoro::Task<void> leave();

    // The shell link of a saved state: the enrolled addresses (on the configured port), then the
    // local network, then the enrolment's relay, with a token wallet seeded from the state that
    // reports every change. Not opened yet.
    std::shared_ptr<head_link::ShellLink> linkFor(const head_link::ShellState& state,
                                                  head_link::ShellLink::OnEnrolment onEnrolment,
                                                  std::function<void(const std::vector<sync::RelayToken>&)> onTokens) const;

signals:
    // The controller's value changed: a new phase (every publication, also when nothing changed).
    void phaseChanged(const tarvo::person::TarvoPhase& phase);
    // The start failed.
    void failed();

private:
    QCoro::Task<void> build();
    std::shared_ptr<const Enrolled> connectWith(std::shared_ptr<const head_link::ShellState> state);
    void setPhase(TarvoPhase phase);
    void publish();
    std::shared_ptr<const Enrolled> current() const;
    // Saves the state without publishing.
    void saveState(std::shared_ptr<const head_link::ShellState> state);
    [[nodiscard]] QCoro::Task<void> writeState(std::shared_ptr<const head_link::ShellState> state);
    [[nodiscard]] QCoro::Task<void> keep(head_link::ShellState state);

    [[nodiscard]] QCoro::Task<void> readHeadFacts(std::shared_ptr<head_link::ShellLink> link);
    [[nodiscard]] QCoro::Task<void> applyHeadFacts(std::shared_ptr<head_link::ShellLink> link, Json answer);
    [[nodiscard]] QCoro::Task<void> keepBackup(std::shared_ptr<head_link::ShellLink> link);
    [[nodiscard]] QCoro::Task<void> onConnected(std::shared_ptr<head_link::ShellLink> link);
    [[nodiscard]] QCoro::Task<void> checkTerms(std::shared_ptr<head_link::ShellLink> link);
    [[nodiscard]] QCoro::Task<void> settle(std::shared_ptr<head_link::ShellLink> link, TermsDue due);
    void watchNotices(const std::shared_ptr<head_link::ShellLink>& link);
    [[nodiscard]] QCoro::Task<void> stopWatcher();
    void dropWatcher();

    // Vault writes of the controller, one after another in the order they were asked for.
    [[nodiscard]] QCoro::Task<void> vaultWrite(QString key, QString value);
    [[nodiscard]] QCoro::Task<void> vaultRemove(QString key);

    TarvoConfig m_config;
    std::shared_ptr<head_link::HeadVault> m_vault;
    TarvoControllerOptions m_options;
    SerialQueue m_writes;

    Status m_status = Status::loading;
    TarvoPhase m_phase;
    std::exception_ptr m_error;

    std::shared_ptr<head_link::ShellLink> m_link;
    std::shared_ptr<NoticeWatch> m_watcher;
    std::shared_ptr<const head_link::ShellState> m_phone;
    bool m_backOffice = false;
    TermsDue m_terms;
    std::optional<QSet<QString>> m_serves;
    std::optional<QString> m_oldest;
    std::optional<QString> m_latest;
};

// The head's answer about the terms due, read over the link: TermsCleared when nothing is due,
// else the due documents (in the head's order) and the company terms for reference. Malformed
// answers fail.
[[nodiscard]] QCoro::Task<TermsDue> termsDue(std::shared_ptr<head_link::ShellLink> link);

// The person controller of the app: built and started on first read.
extern const Provider<TarvoController> tarvoControllerProvider;

} // namespace tarvo::person
