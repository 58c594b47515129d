#pragma once

#include "core/clock.h"
#include "pos_till/local_pos_repository.h"
#include "sync/crypto/signing.h"
#include "sync/data/access_rules.h"
#include "sync/data/revocations.h"
#include "sync/store/sqlite.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace tarvo::till {

struct OpenTillOptions {
    // Whose keys the replica trusts; a directory that knows only this device when not given.
    std::shared_ptr<const sync::KeyDirectory> keys;
    // The rights check of received batches; one that allows everything when not given.
    std::shared_ptr<const sync::BatchPolicy> policy;
    // Where the replica keeps the revocations it learns; the directory behind `keys` reads the
    // same ledger. One of the replica's own when not given.
    std::shared_ptr<sync::RevocationLedger> revocations;
    // The repository's settings (its clock); the replica's clock reads the system time.
    LocalPosSettings settings;
};

// Turns an opened, hardened till database into the till's replica and repository: runs the
// table script, makes the device's clock, the store over the till manifest and the replica of
// the till's three scopes, loads the replica and builds the repository over it. Failures of
// the script, the store and the load reach the caller unchanged. `database` must outlive the
// repository; the repository owns the replica.
[[nodiscard]] QCoro::Task<std::unique_ptr<LocalPosRepository>>
openLocalTill(sync::SqliteDatabase* database, QString branchId, QString companyId,
              std::shared_ptr<sync::DeviceSigner> signer, QString terminalId, OpenTillOptions options = {});

} // namespace tarvo::till
