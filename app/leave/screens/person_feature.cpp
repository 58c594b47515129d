/*
 * Offers the leave section to the person app and builds its page over a backend bound in the
 * section's own scope.
 */
#include "leave/screens/person_feature.h"

#include "leave/leave_backend.h"
#include "leave/leave_log.h"
#include "leave/leave_strings.h"
#include "leave/screens/leave_page.h"

namespace tarvo::leave {

const person_ui::HeadFailureRules leaveFailures{
    .feature = QStringLiteral("leave"),
    .log = lcLeave,
};

person_ui::PersonFeature personFeature()
{
    person_ui::FeatureSection section{QStringLiteral("leave"), tLeave(QStringLiteral("section")), QStringLiteral("beach_access"),
                                      QStringLiteral("leave")};
    section.page = [](person_ui::FeatureScope& scope) -> QWidget* {
        // The binding comes before the page because LeavePage is built on this scope's container
        // and finds its backend there.
        scope.bind(leaveBackendProvider, scope.viaHead(QStringLiteral("leave"), person_ui::ownerOrAdmin));
        return new LeavePage(scope.container());
    };
    return {QStringLiteral("leave"), {section}};
}

} // namespace tarvo::leave
