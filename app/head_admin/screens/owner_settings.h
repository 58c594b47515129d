#pragma once

#include "person/person_config.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class QWidget;

namespace tarvo::head_link {
class ShellLink;
}

namespace tarvo::head_admin {

// Two company settings the head holds and the owner sets from the phone page: whether the head
// wakes phones through the push service, and how long attendance and the data of staff who left
// are kept. Each tile shows nothing until the head's status arrives, reads it when first shown and
// on every notice of its topic ("push", "retention"; also after every reconnection), and shows the
// head's answer, never the value asked for.

// The wake-ups switch ("person-wake-ups").
QWidget* wakeUpsTile(const person::SectionContext& context);
// The data retention tile ("person-retention"); a tap opens the retention dialog.
QWidget* retentionTile(const person::SectionContext& context);

// The retention dialog over the window of `parent`, starting from the held values (none: keep
// all): the two choices, what they would delete now, Cancel and Save. True once the head took the
// new setting; false when cancelled or dismissed.
[[nodiscard]] QCoro::Task<bool> showRetentionDialog(QWidget* parent, std::shared_ptr<head_link::ShellLink> link,
                                                    std::optional<int> attendanceMonths, std::optional<int> leaversYears);

} // namespace tarvo::head_admin
