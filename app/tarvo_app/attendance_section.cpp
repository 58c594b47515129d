/*
 * Describes the attendance section and builds its page on demand. The builder fills the section's
 * scope with a backend reached over the head, a key-value store kept in the vault and a source of
 * the device's position, then creates the page on that scope's container.
 */
#include "tarvo_app/attendance_section.h"

#include "attendance/attendance_ports.h"
#include "attendance/attendance_strings.h"
#include "attendance/device_position.h"
#include "attendance/screens/clock_page.h"
#include "tarvo_app/person_sections.h"

namespace tarvo::app {

person::TarvoSection attendanceSection()
{
    return featureSection({QStringLiteral("attendance"), attendance::tAttendance(QStringLiteral("section.label")),
                           QStringLiteral("schedule"), attendance::kAttendanceTopic},
                          [](SectionScope& scope) -> QWidget* {
                              // The three bindings come before the page is constructed, so
                              // whatever it looks up in the container is already there.
                              scope.bind(attendance::attendanceBackendProvider,
                                         scope.viaHead<attendance::AttendanceBackend>(attendance::kAttendanceTopic, ownerOrAdmin));
                              // The vault comes from the context's container, not from the
                              // section's scope.
                              std::shared_ptr<head_link::HeadVault> vault =
                                  scope.context().container->readShared(person::tarvoVaultProvider);
                              scope.bind(attendance::attendanceStoreProvider,
                                         std::shared_ptr<attendance::KeyValueStore>(
                                             std::make_shared<InVault<attendance::KeyValueStore>>(std::move(vault))));
                              scope.bind(attendance::positionSourceProvider,
                                         std::make_shared<attendance::PositionSourceRef>(
                                             std::make_shared<attendance::DevicePosition>()));
                              return new attendance::ClockPage(scope.container());
                          });
}

} // namespace tarvo::app
