/*
 * Turns a request's status, kind and requester into the texts and icon names shown for it.
 * requestTileRow puts a list line together from the other functions; the request page calls
 * statusLabel, statusIcon and joinParts itself, so a change to one of these shows in both places.
 * Nothing is kept between calls.
 */
#include "approvals/screens/request_tile.h"

#include "approvals/approval_strings.h"

namespace tarvo::approvals {

// Takes the wire text and not the enum, because steps also have statuses that requests lack, such
// as "skipped".
QString statusLabel(const QString& wire)
{
    const QString key = QStringLiteral("status.") + wire;
    return ApprovalStrings::instance().contains(key) ? tApproval(key) : wire;
}

QString statusIcon(ApprovalRequestStatus status)
{
    switch (status) {
    case ApprovalRequestStatus::pending:
    case ApprovalRequestStatus::inProgress:
        return QStringLiteral("hourglass_top");
    case ApprovalRequestStatus::approved:
        return QStringLiteral("check_circle_outline");
    case ApprovalRequestStatus::rejected:
        return QStringLiteral("cancel_outlined");
    case ApprovalRequestStatus::cancelled:
        return QStringLiteral("remove_circle_outline");
    case ApprovalRequestStatus::expired:
        return QStringLiteral("timer_off_outlined");
    }
    // Reached only by a value outside the enumerators above, which then looks like an open
    // request.
    return QStringLiteral("hourglass_top");
}

QString joinParts(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(QStringLiteral(" \u00B7 "));
}

QString requestTileSubtitle(const ApprovalRequest& request, const ApprovalLookup& lookup)
{
    return joinParts({lookup.summary(request), tApproval(QStringLiteral("request.from"), {lookup.name(request.requesterId)})});
}

ui::KeyedRow requestTileRow(const ApprovalRequest& request, const ApprovalLookup& lookup)
{
    ui::KeyedRow row = ui::tileRow(request.id, lookup.actionLabel(request.entityType), requestTileSubtitle(request, lookup));
    row.data.insert(ui::TileIconRole, statusIcon(request.status));
    const QString status = statusLabel(wire(request.status));
    row.data.insert(ui::TileTrailingRole, status);
    // Must come after tileRow, whose accessible text it extends; without it the spoken line would
    // lack the status.
    row.data.insert(Qt::AccessibleTextRole, row.data.value(Qt::AccessibleTextRole).toString() + QStringLiteral(", ") + status);
    return row;
}

} // namespace tarvo::approvals
