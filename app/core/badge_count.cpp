/*
 * Stores the count and signals a change only when it differs.
 */
#include "core/badge_count.h"

namespace tarvo {

void BadgeCount::setValue(std::optional<int> value)
{
    if (m_value == value)
        return;
    m_value = value;
    Q_EMIT changed();
}

} // namespace tarvo
