/*
 * Builds the till's data layer on one database connection and takes it down again. Opening goes
 * from the migration to the change notes, the engine's store and the replica, each resting on the
 * step before; the caller gets the store only once the replica has loaded. If a step throws, the
 * last share of the half-built store goes and its destructor closes the database.
 */
#include "pos_till/till_store.h"

#include "pos_till/till_migrations.h"
#include "pos_till/till_schema.h"
#include "pos_till/till_stock.h"
#include "sync/data/hlc.h"
#include "sync/store/sqlite_store.h"

namespace tarvo::till {

using namespace tarvo::sync;

TillStore::TillStore(std::unique_ptr<SqliteDatabase> database, QString branchId)
    : m_database(std::move(database)), m_branchId(std::move(branchId)), m_statements(*m_database)
{
}

TillStore::~TillStore()
{
    // Runs while the members still exist, so the connection is closed before the notes that listen
    // to it are freed.
    close();
}

QCoro::Task<std::shared_ptr<TillStore>> TillStore::open(SqliteDatabase database, QString branchId, QString companyId,
                                                        std::shared_ptr<DeviceSigner> signer, TillStoreOptions options)
{
    std::shared_ptr<TillStore> store(
        new TillStore(std::make_unique<SqliteDatabase>(std::move(database)), std::move(branchId)));
    // Migrated before the notes start listening, so rows rewritten by a migration aren't reported
    // as product changes.
    migrateDatabase(*store->m_database);
    store->m_products = std::make_unique<ProductNotes>(*store->m_database);
    const Clock& wall = options.clock ? *options.clock : Clock::system();
    auto clock = std::make_shared<HlcClock>(signer->deviceId(), wall, 300000);
    store->m_store = std::make_shared<SqliteSyncStore>(*store->m_database, tillManifest());
    std::shared_ptr<const KeyDirectory> keys = options.keys;
    if (!keys)
        keys = std::make_shared<MapKeyDirectory>(QHash<QString, QByteArray>{{signer->deviceId(), signer->publicKey()}});
    std::shared_ptr<const BatchPolicy> policy = options.policy;
    if (!policy)
        policy = std::make_shared<AllowAllPolicy>();
    store->m_replica = std::make_shared<Replica>(clock, companyId, keys, tillManifest(), policy,
                                                 tillScopes(store->m_branchId), std::move(signer), store->m_store,
                                                 options.revocations);
    auto load = store->m_replica->load();
    co_await std::move(load);
    co_return store;
}

QString TillStore::deviceId() const
{
    return m_replica->deviceId();
}

std::shared_ptr<Replica> TillStore::sharedReplica()
{
    // Shares ownership of the whole store but points at the replica. A plain copy of m_replica
    // would keep the replica alone alive, without the database under it.
    return std::shared_ptr<Replica>(shared_from_this(), m_replica.get());
}

bool TillStore::isOpen() const
{
    return m_database->handle() != nullptr;
}

void TillStore::close()
{
    // SQLite can't fully close a connection while prepared statements are left on it, so both sets
    // go first. m_store is still null when opening failed early.
    m_statements.clear();
    if (m_store)
        m_store->releaseStatements();
    m_database->close();
}

} // namespace tarvo::till
