#pragma once

#include "core/container.h"
#include "sync/enrolment/enrolment.h"

#include <QUrl>

namespace tarvo::people {

// Addresses the phone enrolment dialog shows: the app's download page (a setting of the device)
// and the base of join links.
struct EnrolLinks {
    static inline const QUrl kDownloadPage{QStringLiteral("https://tarvo.work/download")};
    QUrl downloadPage = kDownloadPage;
    QUrl joinBase = sync::defaultJoinLinkBase;
};

// The addresses the people pages hand to the enrolment dialog; the defaults unless the host binds
// the device's settings.
extern const Provider<EnrolLinks> enrolLinksProvider;

} // namespace tarvo::people
