#pragma once

#include "core/error.h"
#include "head_link/device_enrolment.h"
#include "pos_till/local_kiosk.h"
#include "pos_till/local_pos_repository.h"
#include "pos_till/till_secrets.h"
#include "pos_till/till_store.h"
#include "pos_till/till_sync.h"
#include "pos_till/till_terms.h"
#include "sync/enrolment/enrolment.h"
#include "sync/identity/certificates.h"
#include "updates/device_version.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::till {

// A code that enrols another kind of device than a till.
class NotATillCode : public Error {
public:
    explicit NotATillCode(sync::DeviceRole role);
    sync::DeviceRole role() const { return m_role; }
    QString typeName() const override { return QStringLiteral("NotATillCode"); }

private:
    sync::DeviceRole m_role;
};

// The open till: its store (database and replica), the repository, terms and kiosk over it, the
// branch it sells for and, when enrolled, its sync with the head. Made only by openTillOnDevice,
// which wires them together; the till's screens take each part from here.
class LocalTill {
public:
    LocalTill(std::shared_ptr<TillStore> store, std::shared_ptr<LocalPosRepository> repository,
              std::shared_ptr<TillTerms> terms, std::shared_ptr<LocalKiosk> kiosk, std::unique_ptr<TillSync> sync);
    // The sync first (one not stopped is dropped; an attempt under way stops touching it), then
    // the parts over the store, then the store.
    ~LocalTill();
    LocalTill(const LocalTill&) = delete;
    LocalTill& operator=(const LocalTill&) = delete;

    TillStore& store() const { return *m_store; }
    LocalPosRepository& repository() const { return *m_repository; }
    const std::shared_ptr<LocalPosRepository>& sharedRepository() const { return m_repository; }
    const QString& branchId() const { return m_store->branchId(); }
    // Null when the till is not enrolled.
    TillSync* sync() const { return m_sync.get(); }
    // Whether a person must accept the terms, and their acceptances; on an enrolled till an
    // acceptance asks the sync for an attempt at once.
    const std::shared_ptr<TillTerms>& terms() const { return m_terms; }
    // The PIN kiosk of the till's branch.
    const std::shared_ptr<LocalKiosk>& kiosk() const { return m_kiosk; }
    // Whether the replica holds a notice that the company moves to a new key.
    bool hasMoveNotice() const;

    // For leaving: the sync leaves the till (its caller stops it).
    std::unique_ptr<TillSync> takeSync() { return std::move(m_sync); }
    // Closes the till, in this order: the repository's change signal (watches get no more
    // lists), then the store (the statements kept on it, the engine's, then the database). Stop
    // the sync first.
    void close();

private:
    std::shared_ptr<TillStore> m_store;
    std::shared_ptr<LocalPosRepository> m_repository;
    std::shared_ptr<TillTerms> m_terms;
    std::shared_ptr<LocalKiosk> m_kiosk;
    std::unique_ptr<TillSync> m_sync;
};

// Where the till keeps its files and how it reaches its head; tests shorten the waits.
struct TillDeviceSettings {
    // The application-support folder that holds the database files.
    QString folder;
    TillSyncSettings sync{};
    head_link::EnrolTimings enrol{};
    // Limit of each TCP attempt of the head link.
    std::chrono::milliseconds candidateTimeout{3000};
    // The repository's settings (its clock and PIN lockout); its clock is the kiosk's and the
    // terms' too.
    LocalPosSettings repository{};
};

// The version an enrolled till reports: app "tarvo", the version and build given, the platform it
// runs on and its processor architecture, data {"app", "kiosk"} of this release.
updates::DeviceVersion tillDeviceVersion(const updates::DeviceVersion& running);

// Opens the till and wires its parts: the store over its database (by enrolment), the repository,
// terms and kiosk over the store; an enrolled till also registers its terminal, reports its
// version, links its roster, makes its head link and its sync (whose rounds link the roster anew
// and raise the change signal), waits for one attempt (whose failure does not stop the opening)
// and starts the sync. `secrets` must outlive the till's sync.
[[nodiscard]] QCoro::Task<std::unique_ptr<LocalTill>>
openTillOnDevice(QString branchId, QString branchName, QString deviceId, TillSecrets* secrets, QString code,
                 QString terminalId, QString name, std::optional<updates::DeviceVersion> version,
                 TillDeviceSettings settings);

// The parsed code of a till (role staff); the parse error, or NotATillCode for another role.
sync::EnrolmentQr checkTillCode(const QString& code);

// Enrols this device as a till with the code, stores the enrolment and deletes the database of
// the time before (every file of "till.db"). Nothing is stored when enrolling fails.
[[nodiscard]] QCoro::Task<head_link::DeviceEnrolment> enrolTillOnDevice(QString code, QString deviceId,
                                                                       TillSecrets* secrets,
                                                                       TillDeviceSettings settings);

// Leaves the company: stops the sync, closes the till (its change signal, then its store),
// deletes every file of the company's database and then forgets the enrolment. The database key,
// the device key and the terminal identity stay.
[[nodiscard]] QCoro::Task<void> leaveCompany(LocalTill* till, TillSecrets* secrets, QString folder);

} // namespace tarvo::till
