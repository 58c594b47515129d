/*
 * Builds the attendance section of the person app: opening it binds the backend, the store and the
 * position source in the feature's scope, then creates the clock page from that scope's container.
 */
#include "attendance/screens/person_feature.h"

#include "attendance/attendance_ports.h"
#include "attendance/attendance_strings.h"
#include "attendance/device_position.h"
#include "attendance/screens/clock_page.h"

namespace tarvo::attendance {

const person_ui::HeadFailureRules attendanceFailures{
    .feature = QStringLiteral("attendance"),
    .builderGetsReload = true,
};

person_ui::PersonFeature personFeature()
{
    person_ui::FeatureSection section{QStringLiteral("attendance"), tAttendance(QStringLiteral("section.label")),
                                      QStringLiteral("schedule"), kAttendanceTopic};
    section.page = [](person_ui::FeatureScope& scope) -> QWidget* {
        // The bindings come before the page is built, since the page is handed nothing but the
        // container. The lambda keeps no state, so a new run makes a new store wrapper and a new
        // position source.
        scope.bind(attendanceBackendProvider, scope.viaHead(kAttendanceTopic, person_ui::ownerOrAdmin));
        scope.bind(attendanceStoreProvider,
                   std::shared_ptr<KeyValueStore>(std::make_shared<person_ui::InVault<KeyValueStore>>(scope.vault())));
        scope.bind(positionSourceProvider,
                   std::make_shared<PositionSourceRef>(std::make_shared<DevicePosition>()));
        return new ClockPage(scope.container());
    };
    return {QStringLiteral("attendance"), {section}};
}

} // namespace tarvo::attendance
