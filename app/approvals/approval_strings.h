#pragma once

#include "core/texts.h"

#include <QString>
#include <QStringList>

namespace tarvo::approvals {

// The approvals' text table: every user text of the approval screens in Indonesian (the base
// language) and English, looked up by "group.name" (groups: section, tabs, empty, status, verb,
// request, flows, onReject, step, approverType, rule, ruleAction, operator, delegates, approvers,
// sheet, name, value). Parameters are positional (%1, %2), so each language keeps its word order.
class ApprovalStrings : public TextTable {
public:
    static const ApprovalStrings& instance();

private:
    ApprovalStrings();
};

// The approvals text of `key` in the current language.
QString tApproval(const QString& key, const QStringList& args = {});

} // namespace tarvo::approvals
