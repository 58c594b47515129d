#pragma once

#include "attendance/local_kiosk.h"
#include "core/clock.h"
#include "sync/crypto/signing.h"
#include "sync/data/access_rules.h"
#include "testing/replica/test_replica.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarvo::testing {

// A PIN hash text as the system writes them, at the lowest cost the hasher reads (8 KiB, one
// pass), so tests can check many PINs quickly. The kiosk takes the cost from the text itself.
QString cheapPinHash(const QString& pin);

// One punch row as the till holds it.
struct KioskPunchRow {
    QString id;
    QString personId;
    QString kind;
    QString at;
    QString deviceId;
};

struct KioskTillOptions {
    QString branchId = QStringLiteral("b1");
    // The till's key; a new one for "t1" when not given.
    std::shared_ptr<sync::P256SoftwareKey> key;
    // The clock of the replica's timestamps and of the kiosk. Must outlive the till.
    const Clock* clock = nullptr;
    std::shared_ptr<const sync::KeyDirectory> keys;
    std::shared_ptr<const sync::BatchPolicy> policy;
};

// A till's encrypted database with the till's tables and its replica of the till's scopes (the
// company, "branch:<id>" and "kiosk:<id>"), loaded; the kiosk is made over them on demand.
class KioskTill {
public:
    KioskTill(const QString& path, KioskTillOptions options = {});
    ~KioskTill();
    KioskTill(const KioskTill&) = delete;
    KioskTill& operator=(const KioskTill&) = delete;

    sync::SqliteDatabase& database() const { return m_replica->database(); }
    const std::shared_ptr<sync::Replica>& replica() const { return m_replica->shared(); }
    const QString& branchId() const { return m_options.branchId; }

    // The kiosk of this till, made on first use (again after forgetKiosk()).
    attendance::LocalKiosk& kiosk();
    std::shared_ptr<attendance::LocalKiosk> sharedKiosk();
    void forgetKiosk();

    // A roster row straight into the table, as if the head had sent it; the hash is
    // cheapPinHash(pin), or NULL without a PIN.
    void addPerson(const QString& personId, const std::optional<QString>& name, const std::optional<QString>& pin,
                   const QString& branchId, bool active = true);
    void addPerson(const QString& personId, const QString& name, const QString& pin)
    {
        addPerson(personId, name, pin, m_options.branchId);
    }
    // A punch row straight into the table.
    void addPunch(const QString& personId, const QString& kind, const QString& at);
    // Runs one statement with text parameters (null for NULL).
    void execute(const QString& sql, const QList<std::optional<QString>>& parameters = {});

    QList<KioskPunchRow> punches() const;
    // The lockout row of a person: failed_count and locked_until; nothing without a row.
    std::optional<std::pair<int, std::optional<QString>>> lockout(const QString& personId) const;

private:
    KioskTillOptions m_options;
    std::unique_ptr<TestReplica> m_replica;
    std::shared_ptr<attendance::LocalKiosk> m_kiosk;
};

} // namespace tarvo::testing
