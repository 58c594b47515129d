#include "core/json.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"

namespace tarvo::testing {

namespace {

const QString kRetentionFeature = QStringLiteral("retention");

void retentionRequireOwner(const HeadRequest& request)
{
    if (!request.caller.isOwner())
        refuse(QStringLiteral("forbidden"), QStringLiteral("Only the owner may do this"));
}

// A setting of months or years: null keeps everything, else one of the offered numbers.
Json choice(const Json& arguments, const char* key, std::initializer_list<int> offered)
{
    const auto found = arguments.find(key);
    if (found == arguments.end() || found->is_null())
        return Json();
    if (found->is_number_integer()) {
        const qint64 value = found->get<qint64>();
        for (int allowed : offered) {
            if (value == allowed)
                return *found;
        }
    }
    refuse(QStringLiteral("invalid"), QStringLiteral("%1 is not one of the offered choices").arg(QString::fromLatin1(key)));
}

struct Setting {
    Json months;
    Json years;
};

Setting settingOf(const HeadRequest& request)
{
    return {choice(request.arguments(), "attendanceMonths", {6, 12, 24, 36, 60, 120}),
            choice(request.arguments(), "leaversYears", {1, 2, 3, 5, 10})};
}

// What a setting would delete of the demo company now: the shorter it keeps, the more goes.
Json previewOf(const Setting& setting)
{
    const qint64 months = setting.months.is_null() ? 0 : setting.months.get<qint64>();
    const qint64 years = setting.years.is_null() ? 0 : setting.years.get<qint64>();
    const qint64 rows = months == 0 ? 0 : 1440 / months;
    const qint64 people = years == 0 ? 0 : 10 / years;
    return Json{{"people", people}, {"rows", rows + people * 12}, {"requests", people * 2}, {"open", people > 2 ? 1 : 0}};
}

} // namespace

void addRetentionServices(HeadServices& services)
{
    // How long the head, its tills and its backups keep attendance and the data of leavers; the
    // owner sees what a choice would delete before setting it. A deletion waits for a backup.
    services.on(QStringLiteral("retention.status"), [](const HeadRequest& request) {
        retentionRequireOwner(request);
        const Json& state = request.services->state(kRetentionFeature);
        return Json{{"attendanceMonths", state.value("attendanceMonths", Json())},
                    {"leaversYears", state.value("leaversYears", Json())},
                    {"pending", state.value("pending", false)}};
    });
    services.on(QStringLiteral("retention.preview"), [](const HeadRequest& request) {
        retentionRequireOwner(request);
        return previewOf(settingOf(request));
    });
    services.on(QStringLiteral("retention.set"), [](const HeadRequest& request) {
        requireCommand(request);
        retentionRequireOwner(request);
        const Setting setting = settingOf(request);
        const Json preview = previewOf(setting);
        Json& state = request.services->state(kRetentionFeature);
        state["attendanceMonths"] = setting.months;
        state["leaversYears"] = setting.years;
        state["pending"] = json::getInt(preview, "rows") > 0;
        request.services->save(kRetentionFeature);
        request.services->publish({QStringLiteral("retention")});
        return Json();
    });
}

} // namespace tarvo::testing
