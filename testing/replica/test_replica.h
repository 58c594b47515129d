#pragma once

#include "core/clock.h"
#include "sync/data/access_rules.h"
#include "sync/replication/replica.h"
#include "sync/crypto/signing.h"
#include "sync/store/sqlite.h"
#include "sync/store/sqlite_store.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarvo::testing {

// The 32-byte key of every test database.
QByteArray testDatabaseKey();

// The engine's test tables, shaped like a shop's: goods (company records, a branch's stock
// ledger), a branch's cashiers (kiosk records the head alone writes), terminals (a staff device
// writes only its own), shifts, sales and sale lines (branch records and events), punches (kiosk
// events), the head's people list (kiosk records) and branch_notes (branch records whose "title"
// is required).
const sync::SyncManifest& replicaTestManifest();
// The tables of that manifest.
const QString& replicaTestSchema();
// The scopes a device of the branch holds: the company, "branch:<id>" and "kiosk:<id>".
QList<sync::SyncScope> replicaTestScopes(const QString& branchId);

struct TestReplicaOptions {
    QString company = QStringLiteral("acme");
    QList<sync::SyncScope> scopes = replicaTestScopes(QStringLiteral("b1"));
    // Knows nobody when not given.
    std::shared_ptr<const sync::KeyDirectory> keys;
    // Allows everything when not given.
    std::shared_ptr<const sync::BatchPolicy> policy;
    // The wall clock of the replica's HLC; the system clock when not given. Must outlive it.
    const Clock* clock = nullptr;
    // Where the replica keeps its revocations; one of its own when not given.
    std::shared_ptr<sync::RevocationLedger> revocations;
    // The application tables and their manifest; replicaTestSchema() and replicaTestManifest()
    // when not given (a till's tests give the till's own).
    std::optional<QString> schema;
    std::optional<sync::SyncManifest> manifest;
};

// A replica over its own hardened database file (created when missing) with the test tables.
// load() is left to the caller.
class TestReplica {
public:
    TestReplica(const QString& path, std::shared_ptr<sync::DeviceSigner> signer, TestReplicaOptions options = {});
    ~TestReplica();
    TestReplica(const TestReplica&) = delete;
    TestReplica& operator=(const TestReplica&) = delete;

    sync::Replica& replica() const { return *m_replica; }
    sync::Replica* operator->() const { return m_replica.get(); }
    // The replica as the exchange and the head's side take it.
    const std::shared_ptr<sync::Replica>& shared() const { return m_replica; }
    sync::SqliteDatabase& database() const { return *m_db; }
    sync::SqliteSyncStore& store() const { return *m_store; }
    sync::HlcClock& clock() const { return *m_clock; }

    // The application table's rows as "id|col|col..." texts (NULL for null) in id order.
    QStringList tableRows(const QString& table) const;

private:
    std::unique_ptr<sync::SqliteDatabase> m_db;
    std::shared_ptr<sync::HlcClock> m_clock;
    std::shared_ptr<sync::SqliteSyncStore> m_store;
    std::shared_ptr<sync::Replica> m_replica;
};

// A test replica at `path`, loaded: the set-up of most replica tests and benchmarks.
std::unique_ptr<TestReplica> openTestReplica(const QString& path, std::shared_ptr<sync::DeviceSigner> signer,
                                             TestReplicaOptions options = {});

// A key directory built from device ids and keys.
std::shared_ptr<const sync::KeyDirectory> keysOf(const QList<std::shared_ptr<sync::P256SoftwareKey>>& devices);

} // namespace tarvo::testing
