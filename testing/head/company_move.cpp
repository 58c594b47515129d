/*
 * Only builds the write and stores nothing; the epoch milliseconds are the same whatever time zone
 * the QDateTime carries.
 */
#include "testing/head/company_move.h"

namespace tarvo::testing {

CompanyMoveNotice companyMoveNotice(const QDateTime& at)
{
    return CompanyMoveNotice{
        sync::SyncScope::company(),
        {sync::LocalWrite{QStringLiteral("sync_moves"), QStringLiteral("move"), sync::ChangeOp::Insert,
                          Json{{"at", at.toMSecsSinceEpoch()}}}}};
}

} // namespace tarvo::testing
