#pragma once

#include "core/error.h"
#include "head_link/device_enrolment.h"
#include "pos_till/local_pos_repository.h"
#include "pos_till/till_secrets.h"
#include "pos_till/till_sync.h"
#include "pos_till/till_terms.h"
#include "sync/enrolment/enrolment.h"
#include "sync/identity/certificates.h"
#include "sync/store/sqlite.h"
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

// The open till: its database, the replica and repository over it, the branch it sells for and,
// when enrolled, its sync with the head. The database outlives the repository, which outlives
// the sync.
class LocalTill {
public:
    LocalTill(std::unique_ptr<sync::SqliteDatabase> database, std::unique_ptr<LocalPosRepository> repository,
              QString branchId, std::unique_ptr<TillSync> sync);
    ~LocalTill();
    LocalTill(const LocalTill&) = delete;
    LocalTill& operator=(const LocalTill&) = delete;

    LocalPosRepository& repository() const { return *m_repository; }
    sync::SqliteDatabase& database() const { return *m_database; }
    const QString& branchId() const { return m_branchId; }
    // Null when the till is not enrolled.
    TillSync* sync() const { return m_sync.get(); }
    // A new terms object over the till's data; on an enrolled till an acceptance asks the sync
    // for an attempt at once.
    TillTerms terms() const;

    // For leaving: the parts in the order they are closed.
    std::unique_ptr<TillSync> takeSync() { return std::move(m_sync); }
    void closeDatabase();

private:
    std::unique_ptr<sync::SqliteDatabase> m_database;
    std::unique_ptr<LocalPosRepository> m_repository;
    QString m_branchId;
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
    // The repository's settings (its clock and PIN lockout).
    LocalPosSettings repository{};
};

// The database file name: "till.db" without an enrolment, else "till-<company>.db".
QString tillDatabaseName(const std::optional<QString>& companyId);

// The version an enrolled till reports: app "tarvo", the version and build given, the platform it
// runs on and its processor architecture, data {"app", "kiosk"} of this release.
updates::DeviceVersion tillDeviceVersion(const updates::DeviceVersion& running);

// Opens the till: its database (by enrolment), replica and repository; an enrolled till also
// registers its terminal, reports its version, links its roster, makes its head link and sync,
// waits for one attempt (whose failure does not stop the opening) and starts the sync.
// `secrets` must outlive the till's sync.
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

// Leaves the company: stops the sync, closes the repository and the database, deletes every file
// of the company's database and then forgets the enrolment. The database key, the device key and
// the terminal identity stay.
[[nodiscard]] QCoro::Task<void> leaveCompany(LocalTill* till, TillSecrets* secrets, QString folder);

} // namespace tarvo::till
