/*
 * Keeps the last content and its UUID and replaces both together when the content differs.
 */
#include "person_ui/retry_id.h"

#include "core/random.h"

namespace tarvo::person_ui {

QString RetryId::idFor(const Json& content)
{
    if (m_id.isEmpty() || content != m_content) {
        m_content = content;
        m_id = uuidV4();
    }
    return m_id;
}

} // namespace tarvo::person_ui
