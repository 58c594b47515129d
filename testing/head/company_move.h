#pragma once

#include "sync/data/changes.h"
#include "sync/data/scope.h"

#include <QDateTime>
#include <QList>

namespace tarvo::testing {

// What a head writes to announce that the company is moving to a new key: the one row "move" of
// sync_moves in the company scope, its "at" the moment of the announcement in milliseconds since
// the epoch. A device whose replica takes it in holds the company's move notice.
struct CompanyMoveNotice {
    sync::SyncScope scope;
    QList<sync::LocalWrite> writes;
};

CompanyMoveNotice companyMoveNotice(const QDateTime& at);

} // namespace tarvo::testing
