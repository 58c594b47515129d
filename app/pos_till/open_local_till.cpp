/*
 * Builds the till from the bottom up over one database. The schema script runs before the store is
 * made, the replica then takes the store with the clock, keys and policy, and the repository is
 * made only once the replica has finished loading.
 */
#include "pos_till/open_local_till.h"

#include "pos_till/till_schema.h"
#include "sync/data/hlc.h"
#include "sync/replication/replica.h"
#include "sync/store/sqlite_store.h"

namespace tarvo::till {

using namespace tarvo::sync;

QCoro::Task<std::unique_ptr<LocalPosRepository>> openLocalTill(SqliteDatabase* database, QString branchId,
                                                               QString companyId, std::shared_ptr<DeviceSigner> signer,
                                                               QString terminalId, OpenTillOptions options)
{
    database->execute(tillSchema());
    auto clock = std::make_shared<HlcClock>(signer->deviceId(), Clock::system(), 300000);
    auto store = std::make_shared<SqliteSyncStore>(*database, tillManifest());
    std::shared_ptr<const KeyDirectory> keys = options.keys;
    // Has to come before the replica is made: the signer is moved into it there, and this fallback
    // still reads the device's id and public key from the signer.
    if (!keys)
        keys = std::make_shared<MapKeyDirectory>(QHash<QString, QByteArray>{{signer->deviceId(), signer->publicKey()}});
    std::shared_ptr<const BatchPolicy> policy = options.policy;
    if (!policy)
        policy = std::make_shared<AllowAllPolicy>();
    auto replica = std::make_shared<Replica>(clock, companyId, keys, tillManifest(), policy, tillScopes(branchId),
                                             std::move(signer), store, options.revocations);
    auto load = replica->load();
    co_await std::move(load);
    co_return std::make_unique<LocalPosRepository>(branchId, *database, replica, terminalId, options.settings);
}

} // namespace tarvo::till
