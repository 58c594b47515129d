#pragma once

#include "approvals/lookup.h"
#include "approvals/model.h"

#include "ui/tile_list_view.h"

#include <QString>

#include <vector>

namespace tarvo::approvals {

// The words of a request's or a request step's status, by its wire text ("in_progress" is "Diproses"
// / "In progress"); an unknown wire text as it came.
QString statusLabel(const QString& wire);
// The Material icon of a request's status: an hourglass while open, a check mark, a cancel mark,
// a minus in a circle or a struck-out timer once final.
QString statusIcon(ApprovalRequestStatus status);

// One request as a line of a list, keyed by the request's id: its status icon, the label of its
// kind of change, its summary and requester ("From ...") joined by " · ", and its status at the end.
ui::KeyedRow requestTileRow(const ApprovalRequest& request, const ApprovalLookup& lookup);
// The line's subtitle alone: the parts that are not empty, joined by " · ".
QString requestTileSubtitle(const ApprovalRequest& request, const ApprovalLookup& lookup);

// Texts joined by " · " (a blank, a middle dot, a blank), empty ones left out.
QString joinParts(const QStringList& parts);

} // namespace tarvo::approvals
