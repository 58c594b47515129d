#pragma once

#include "core/texts.h"
#include "sync/transport/call_client.h"

#include <QString>

namespace tarvo::back_office {

// The back office's texts in Indonesian and English, looked up by "group.name".
class BackOfficeStrings : public TextTable {
public:
    static const BackOfficeStrings& instance();

private:
    BackOfficeStrings();
};

// The back-office text of `key` in the app's current language.
QString tBackOffice(const QString& key, const QStringList& args = {});

// What the back office's error pages and JSON errors say for a failure of the head or the link,
// in the current language.
QString describeConsoleFailure(const sync::CallFailed& failure);

} // namespace tarvo::back_office
