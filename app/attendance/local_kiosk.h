#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/error.h"
#include "sync/crypto/pin_hasher.h"
#include "sync/replication/replica.h"
#include "sync/store/sqlite.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::attendance {

// The two kinds of punch, as they are stored and sent.
inline const QString kPunchIn = QStringLiteral("in");
inline const QString kPunchOut = QStringLiteral("out");

// One person who may clock in with a PIN at this till.
struct KioskPerson {
    QString personId;
    QString branchId;
    QString name; // "" when the roster row has none

    bool operator==(const KioskPerson&) const = default;
};

// The PIN does not match the person's.
class WrongKioskPin : public Error {
public:
    WrongKioskPin() : Error(QStringLiteral("The PIN does not match")) {}
    QString typeName() const override { return QStringLiteral("WrongKioskPin"); }
};

// Too many wrong PINs in a row: the person is locked out until `until` (UTC).
class KioskPinLocked : public Error {
public:
    explicit KioskPinLocked(QDateTime until);
    const QDateTime& until() const { return m_until; }
    QString typeName() const override { return QStringLiteral("KioskPinLocked"); }

private:
    QDateTime m_until;
};

// The PIN matched but the sign-in gate said no.
class KioskSignInDeclined : public Error {
public:
    KioskSignInDeclined() : Error(QStringLiteral("The sign-in gate declined")) {}
    QString typeName() const override { return QStringLiteral("KioskSignInDeclined"); }
};

// Asked after a matching PIN, before the punch is written: true lets it be written.
using KioskGate = std::function<QCoro::Task<bool>()>;

// The till's PIN kiosk: staff without a phone of their own clock in and out with a PIN. The
// roster (written by the head) and the punches live in the till's database; a punch is written
// through the till's replica in the scope "kiosk:<branch>" and reaches the head with the till's
// next sync. Five wrong PINs in a row lock a person for 900 seconds (the point of sale's lockout
// rule); the lockouts stay on this till.
//
// Reads are synchronous. Punches run one at a time, each after the previous one has finished, so
// two attempts never count wrong PINs over the same stored count. `database` must outlive the
// kiosk and be the replica's database.
class LocalKiosk {
public:
    // Makes the lockout table when missing and forgets the lockouts of people who left the
    // active roster. `clock` (the system clock when null) must outlive the kiosk.
    LocalKiosk(QString branchId, sync::SqliteDatabase& database, std::shared_ptr<sync::Replica> replica,
               const Clock* clock = nullptr);
    ~LocalKiosk();
    LocalKiosk(const LocalKiosk&) = delete;
    LocalKiosk& operator=(const LocalKiosk&) = delete;

    const QString& branchId() const { return m_branchId; }

    // Deletes the lockouts of everybody who is no longer an active roster member, in any branch.
    void forgetLockouts();
    // The people of this branch who have a PIN, by name (case ignored).
    QList<KioskPerson> roster();
    // The kind ("in" or "out") of the person's latest punch since local midnight, or nothing.
    std::optional<QString> lastToday(const KioskPerson& person);

    // Checks the PIN and records the punch; gives its moment (UTC). ArgumentError ("kind",
    // "In or out") for another kind; KioskPinLocked while the person is locked or when this wrong
    // PIN was the fifth; WrongKioskPin for a wrong PIN (or no PIN for the person here);
    // KioskSignInDeclined when the gate says no; the replica's failure when it refuses the write.
    [[nodiscard]] QCoro::Task<QDateTime> punch(KioskPerson person, QString kind, QString pin, KioskGate gate = {});

private:
    struct Kept;
    Kept& kept(const QString& sql);

    [[nodiscard]] QCoro::Task<QDateTime> punchNow(KioskPerson person, QString kind, QString pin, KioskGate gate);
    std::optional<QDateTime> lockedUntil(const QString& personId);
    void recordFailure(const QString& personId);
    void clearLockout(const QString& personId);
    std::optional<QString> pinHashOf(const KioskPerson& person);

    QString m_branchId;
    sync::SqliteDatabase* m_database;
    std::shared_ptr<sync::Replica> m_replica;
    const Clock* m_clock;
    sync::PinHasher m_hasher;
    QHash<QString, std::shared_ptr<Kept>> m_statements;
    SerialQueue m_punches;
};

} // namespace tarvo::attendance
