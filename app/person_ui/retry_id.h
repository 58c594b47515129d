#pragma once

#include "core/json.h"

#include <QString>

namespace tarvo::person_ui {

// The id a form sends with a command that creates something, so that the head answers a retry of
// a command that reached it (its answer lost to a time-out, say) with what it made the first
// time. Sending the same content again reuses the id; changed content gets a new one.
class RetryId {
public:
    QString idFor(const Json& content);

private:
    Json m_content;
    QString m_id;
};

} // namespace tarvo::person_ui
