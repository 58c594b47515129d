// Sign-in codes for the back office in an ordinary browser: a device asks for a one-time code for
// its own person, or an owner or admin invites someone else, whose code is handed out once after
// the invite is approved (at once where no approval flow governs invites). The test head keeps no
// browser sessions, so a code only needs to look right.
#include "core/iso_time.h"
#include "core/json.h"
#include "core/random.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/approvals.h"
#include "testing/head_program/services/services.h"

#include <QDateTime>

namespace tarvo::testing {

namespace {

// Letters and figures that cannot be mistaken for one another when typed from a phone's screen.
const QByteArray kCodeAlphabet = QByteArrayLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
constexpr int kCodeLength = 8;
constexpr qint64 kCodeLifeSeconds = 10 * 60;

const QString kBrowserFeature = QStringLiteral("browser");
const QString kInviteKind = QStringLiteral("browser.invite");

QString newCode()
{
    QString code;
    const QByteArray drawn = secureRandomBytes(kCodeLength);
    for (const char byte : drawn)
        code.append(QLatin1Char(kCodeAlphabet.at(static_cast<unsigned char>(byte) % kCodeAlphabet.size())));
    return code;
}

Json freshCode()
{
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(kCodeLifeSeconds);
    return Json{{"code", newCode()}, {"expires", toIsoUtc(expires)}};
}

Json& browserStateOf(HeadServices& services)
{
    Json& state = services.state(kBrowserFeature);
    if (!state.contains("invites")) {
        state["invites"] = Json::array();
        state["next"] = 1;
    }
    return state;
}

// An invite for a person of the company, asked by an owner or admin.
Json invite(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    HeadServices& services = *request.services;
    const QString person = json::getString(request.arguments(), "person");
    const Json* record = personRecord(services, person);
    if (!record || !record->value("active", false))
        refuse(QStringLiteral("invalid"), QStringLiteral("No active person %1").arg(person));
    Json& state = browserStateOf(services);
    const QString id = numberedId(state, QStringLiteral("invite"));
    ApprovalSubmission submission;
    submission.entityType = kInviteKind;
    submission.entityId = id;
    submission.requester = request.caller;
    submission.metadata = Json{{"person", record->value("name", "")}};
    const std::optional<QString> approval = raiseApprovalRequest(services, submission);
    state["invites"].push_back(Json{{"id", id},
                                    {"asker", callerPerson(request)},
                                    {"person", person},
                                    {"name", record->value("name", "")},
                                    {"status", approval ? "pending" : "approved"},
                                    {"approval", approval ? Json(*approval) : Json(nullptr)}});
    saveAndPublish(services, kBrowserFeature);
    return Json();
}

// The asker's invites whose code was not taken yet.
Json invites(const HeadRequest& request)
{
    requireManager(request);
    const QString asker = callerPerson(request);
    Json open = Json::array();
    for (const Json& entry : browserStateOf(*request.services).at("invites")) {
        if (entry.at("asker").get<std::string>() == asker.toStdString() && entry.at("status") != "taken")
            open.push_back(Json{{"id", entry.at("id")}, {"name", entry.at("name")}, {"status", entry.at("status")}});
    }
    return Json{{"invites", open}};
}

// The code of an approved invite, handed out once to its asker.
Json invitation(const HeadRequest& request)
{
    requireManager(request);
    HeadServices& services = *request.services;
    const std::string id = json::getString(request.arguments(), "id").toStdString();
    const std::string asker = callerPerson(request).toStdString();
    for (Json& entry : browserStateOf(services)["invites"]) {
        if (entry.at("id").get<std::string>() != id || entry.at("asker").get<std::string>() != asker)
            continue;
        if (entry.at("status") != "approved")
            refuse(QStringLiteral("conflict"), QStringLiteral("This invite has no code to hand out"));
        entry["status"] = "taken";
        services.save(kBrowserFeature);
        return freshCode();
    }
    refuse(QStringLiteral("invalid"), QStringLiteral("No such invite"));
}

} // namespace

void addBrowserServices(HeadServices& services)
{
    services.on(QStringLiteral("browser.offer"), [](const HeadRequest&) { return freshCode(); });
    services.on(QStringLiteral("browser.invite"), invite);
    services.on(QStringLiteral("browser.invites"), invites);
    services.on(QStringLiteral("browser.invitation"), invitation);
    // An invite decided in the approvals takes the decision's outcome.
    onApprovalOutcome(kInviteKind, [](HeadServices& head, const Json& approval, bool approved) {
        applyApprovalOutcome(head, kBrowserFeature, "invites", approval, approved);
    });
}

} // namespace tarvo::testing
