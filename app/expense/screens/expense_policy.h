#pragma once

#include "expense/expense_log.h"
#include "person_ui/feature_policies.h"

namespace tarvo::expense {

// Expense claims' failure policy: person mode's, with the views' and guards' lines in the feature's own
// log category.
inline ui::FeaturePolicy expensePolicy()
{
    ui::FeaturePolicy policy = person_ui::expensePolicy();
    policy.log = lcExpense;
    return policy;
}

} // namespace tarvo::expense
