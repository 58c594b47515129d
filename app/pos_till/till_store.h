#pragma once

#include "core/clock.h"
#include "pos_till/till_stock.h"
#include "sync/crypto/signing.h"
#include "sync/data/access_rules.h"
#include "sync/data/revocations.h"
#include "sync/replication/replica.h"
#include "sync/store/sqlite.h"
#include "sync/store/statement_cache.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace tarvo::sync {
class SqliteSyncStore;
}

namespace tarvo::till {

struct TillStoreOptions {
    // Whose keys the replica trusts; a directory that knows only this device when not given.
    std::shared_ptr<const sync::KeyDirectory> keys;
    // The rights check of received batches; one that allows everything when not given.
    std::shared_ptr<const sync::BatchPolicy> policy;
    // Where the replica keeps the revocations it learns; the directory behind `keys` reads the
    // same ledger. One of the replica's own when not given.
    std::shared_ptr<sync::RevocationLedger> revocations;
    // The wall clock of the replica's timestamps; the system clock when not given. Must outlive
    // the store.
    const Clock* clock = nullptr;
};

// The till's data, opened and closed as one: its encrypted database, the engine's store over the
// till's tables and the replica of the till's three scopes (the company, "branch:<id>" and
// "kiosk:<id>"), and the statements its users keep. The composition opens it and hands it to the
// repository, the kiosk, the terms and the sync, each of which keeps a share; nobody else reaches
// the engine. The replica it hands out keeps the store alive, so whatever still runs on it never
// meets a freed database.
class TillStore : public std::enable_shared_from_this<TillStore> {
public:
    // Takes an opened, hardened database: brings its tables to the version this program writes
    // (till_migrations.h; a file of a newer version is refused with NewerDatabaseRefused and
    // left untouched), starts noting which products writes change (till_stock.h), makes the
    // device's clock (allowed drift 300 s), the engine's store over the till manifest and the
    // replica, and loads the replica. Failures of the migration, the store and the load reach
    // the caller, the database closed.
    [[nodiscard]] static QCoro::Task<std::shared_ptr<TillStore>> open(sync::SqliteDatabase database, QString branchId,
                                                                      QString companyId,
                                                                      std::shared_ptr<sync::DeviceSigner> signer,
                                                                      TillStoreOptions options = {});
    ~TillStore();
    TillStore(const TillStore&) = delete;
    TillStore& operator=(const TillStore&) = delete;

    const QString& branchId() const { return m_branchId; }
    // The till's device id (its terminal id), which signs its batches.
    QString deviceId() const;
    sync::Replica& replica() const { return *m_replica; }
    // The replica as the exchange takes it; it keeps this store alive.
    std::shared_ptr<sync::Replica> sharedReplica();
    sync::SqliteDatabase& database() const { return *m_database; }
    // The statements the till's readers keep, prepared once each.
    sync::StatementCache& statements() { return m_statements; }
    // What the committed writes changed among the products since they were last taken.
    ProductChanges takeProductChanges() { return m_products->take(m_statements); }
    bool isOpen() const;

    // Closes the till's data, in this order: the statements its readers keep, the engine's
    // statements, then the database. Afterwards every read and write fails with "The database is
    // closed". Closing a closed store does nothing.
    void close();

private:
    TillStore(std::unique_ptr<sync::SqliteDatabase> database, QString branchId);

    std::unique_ptr<sync::SqliteDatabase> m_database;
    QString m_branchId;
    sync::StatementCache m_statements;
    std::unique_ptr<ProductNotes> m_products;
    std::shared_ptr<sync::SqliteSyncStore> m_store;
    std::shared_ptr<sync::Replica> m_replica;
};

} // namespace tarvo::till
