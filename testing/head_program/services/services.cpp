/*
 * Helpers shared by the head's service areas for naming callers, numbering records, saving with a
 * notification and carrying approval decisions back into a feature's records, plus the one
 * function that registers the areas.
 */
#include "testing/head_program/services/services.h"

#include "testing/head_program/head_services.h"

namespace tarvo::testing {

// Falls back to the device's id, so a caller without a person still has a name to be recorded
// under.
QString callerPerson(const HeadRequest& request)
{
    return request.caller.person.isEmpty() ? request.caller.device : request.caller.person;
}

void saveAndPublish(HeadServices& services, const QString& feature)
{
    services.save(feature);
    services.publish({feature});
}

// With "next" at 7 and prefix "person" this gives "person-7" and leaves 8. All prefixes in one
// state share the counter, and the caller must save it.
QString numberedId(Json& state, const QString& prefix)
{
    const qint64 number = state.value("next", qint64(1));
    state["next"] = number + 1;
    return QStringLiteral("%1-%2").arg(prefix).arg(number);
}

void applyApprovalOutcome(HeadServices& services, const QString& feature, const char* list, const Json& approval,
                          bool approved)
{
    Json& state = services.state(feature);
    if (!state.contains(list))
        return;
    // Only the first record tied to this approval is updated; without a match nothing is saved or
    // published.
    for (Json& record : state[list]) {
        if (record.value("approval", Json()) == approval.at("id")) {
            record["status"] = approved ? "approved" : "rejected";
            saveAndPublish(services, feature);
            return;
        }
    }
}

void addAllServices(HeadServices& services)
{
    addHeadInfoServices(services);
    addPeopleServices(services);
    addTermsServices(services);
    addNoticeServices(services);
    addApprovalServices(services);
    addBackupServices(services);
    addRetentionServices(services);
    addConsoleServices(services);
    addBrowserServices(services);
    addHeadAdminServices(services);
    addHeadsServices(services);
    addUpdateServices(services);
    addLeaveServices(services);
    addExpenseServices(services);
    addAnnouncementServices(services);
    addCatalogServices(services);
    addAttendanceServices(services);
}

} // namespace tarvo::testing
