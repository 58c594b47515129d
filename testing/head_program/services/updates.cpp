// The test head's own updates: what it runs and offers, and the owner's signed decisions.
#include "testing/head_program/services/updates.h"

#include "core/base64.h"
#include "core/iso_time.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/signing.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/head_admin.h"
#include "testing/head_program/services/services.h"
#include "updates/quiet_hours.h"
#include "updates/release.h"

#include <QDateTime>

namespace tarvo::testing {

namespace {

const QString kUpdatesFeature = QStringLiteral("updates");
// The topic is "update", while the state document is "updates"; the two names are not
// interchangeable.
const QStringList kUpdatesTopics{QStringLiteral("update")};

// The release "update.check" finds when the head offers none.
Json defaultFeed()
{
    // With "cutOff" empty the status offers no body for leaving devices behind, and approve()
    // clears the single wait.
    return Json{{"id", "2025.06-1"},
                {"version", "1.5.0"},
                {"forHead", true},
                {"notes", Json{{"id", "Laporan penjualan lebih cepat dan perbaikan kecil."},
                               {"en", "Faster sales reports and small fixes."}}},
                {"waits", Json::array({"approval"})},
                {"blockedBy", Json::array()},
                {"cutOff", Json::array()},
                {"approved", false},
                {"staged", false}};
}

// The live document, to be changed in place. Just "decisions" is seeded, so that takenDecisions()
// can read it with at(); the other fields may be missing and are read with a default or after a
// check.
Json& updatesDocument(HeadServices& services)
{
    Json& d = services.state(kUpdatesFeature);
    if (!d.contains("decisions"))
        d["decisions"] = Json::array();
    return d;
}

// Ends each change to the document. Saving comes first, so a device that asks for the status on
// the notice sees what was stored.
void updatesCommit(HeadServices& services)
{
    services.save(kUpdatesFeature);
    services.publish(kUpdatesTopics);
}

// Stricter than the requireManager of the status: a manager who is not an owner may look but not
// decide.
void updatesRequireOwner(const HeadRequest& request)
{
    if (!request.caller.isOwner())
        refuse(QStringLiteral("forbidden"), QStringLiteral("Only the owner decides the head's updates"));
}

// The head's version, "1.4.0" until the document holds one. It is part of the body signed for
// automatic updates.
QString version(HeadServices& services)
{
    return updatesDocument(services).value("version", QStringLiteral("1.4.0"));
}

// What the owner signs to turn automatic updates on, and to approve the offered release (while
// leaving the cut-off devices behind, when there are some).
Json automaticBody(HeadServices& services)
{
    // The version is in the body, so a signature made for head 1.4.0 no longer fits once the
    // head's version is another.
    return Json{{"v", 1}, {"company", services.company().id()}, {"head", version(services)}, {"purpose", "automatic"}};
}

// Composed anew from the stored release both for the status and for checking an approval. The two
// must agree to the byte, so a field added here changes what clients have to sign.
Json approvalBody(HeadServices& services, const Json& release, bool leaving)
{
    Json body{{"v", 1},
              {"company", services.company().id()},
              {"release", release.value("id", Json())},
              {"version", release.value("version", Json())},
              {"purpose", "approve"}};
    // The cut-off devices' ids in their stored order: entries for "a" and "b" give ["a", "b"]. An
    // entry without a "device" gives null.
    if (leaving) {
        Json behind = Json::array();
        for (const Json& device : release.value("cutOff", Json::array()))
            behind.push_back(device.value("device", Json()));
        body["leaveBehind"] = std::move(behind);
    }
    return body;
}

// Whether some stored approver could sign now. Being in the list is not enough: the device's
// certificate must still be live and carry the owner role. Without a list the answer is false.
bool ownerCanApprove(HeadServices& services)
{
    const Json& approvals = services.state(QStringLiteral("approvals"));
    if (const Json* approvers = json::optArray(approvals, "approvers")) {
        for (const Json& certificate : *approvers) {
            const QString device = json::getString(certificate, "device");
            const auto live = liveApprovalCertificate(services, device);
            if (live && live->roles.contains(QStringLiteral("owner")))
                return true;
        }
    }
    return false;
}

// Missing fields are answered with their defaults, so a document nobody has touched still gives a
// full status: available, not automatic, not paused and without a release.
Json updatesStatus(const HeadRequest& request)
{
    requireManager(request);
    HeadServices& services = *request.services;
    const Json& d = updatesDocument(services);
    Json answer{{"available", d.value("available", true)},
                {"version", version(services)},
                {"canInstall", d.value("canInstall", true)},
                {"ownerCanApprove", ownerCanApprove(services)},
                {"feedStale", d.value("feedStale", false)},
                {"automatic", d.value("automatic", false)},
                {"paused", d.value("paused", false)},
                {"quiet", d.value("quiet", updates::QuietHours{}.toJson())},
                {"automaticToSign", automaticBody(services)}};
    if (d.contains("release")) {
        // A copy, so that the bodies to sign go into the answer and not into the stored release.
        Json release = d.at("release");
        release["toSign"] = approvalBody(services, release, false);
        if (!release.value("cutOff", Json::array()).empty())
            release["toSignLeavingBehind"] = approvalBody(services, release, true);
        answer["release"] = std::move(release);
    }
    if (d.contains("last"))
        answer["last"] = d.at("last");
    return answer;
}

// The body must be the one the head offers, and the signature the caller's live approval key's.
void requireSigned(const HeadRequest& request, const Json& offered, const QByteArray& bytes)
{
    const Json& body = json::at(request.arguments(), "body");
    // Compared in canonical form, so the order of keys in the client's JSON does not matter but
    // any changed value does. This also catches a body read before the release or the version
    // changed.
    if (sync::canonicalJsonBytes(body) != sync::canonicalJsonBytes(offered))
        refuse(QStringLiteral("conflict"), QStringLiteral("That is not what the head offers now"));
    QByteArray signature;
    // A decoding error is turned into the refusal "invalid" instead of leaving the handler as a
    // plain Error.
    try {
        signature = base64::decodeUrl(json::getString(request.arguments(), "sig"));
    } catch (const Error&) {
        refuse(QStringLiteral("invalid"), QStringLiteral("The signature is not base64url"));
    }
    // The key is looked up by the calling device, so a signature by another device's approval key
    // is refused. `bytes` come from the head's own body, not from the one sent.
    const auto approval = liveApprovalCertificate(*request.services, request.caller.device);
    if (!approval || !sync::verifyP256(approval->key, bytes, signature))
        refuse(QStringLiteral("forbidden"), QStringLiteral("The owner's approval key did not sign this"));
}

// Appends without saving; the caller commits afterwards, together with the change the decision
// brought.
void keepDecision(HeadServices& services, const QString& kind, const Json& body, const HeadRequest& request)
{
    updatesDocument(services)["decisions"].push_back(Json{{"kind", kind}, {"body", body}, {"by", request.caller.device}});
}

// The offered release, or a refusal. A client may name the release it showed, so that it does not
// act on one offered since; without the argument whichever is offered now is taken. The reference
// leads into the live document, and approve() and installNow() edit the release through it.
Json& releaseOrRefuse(HeadServices& services, const Json& arguments)
{
    Json& d = updatesDocument(services);
    if (!d.contains("release"))
        refuse(QStringLiteral("unknown"), QStringLiteral("The head offers no release"));
    if (arguments.contains("release") && json::optString(arguments, "release") != json::optString(d.at("release"), "id"))
        refuse(QStringLiteral("conflict"), QStringLiteral("The head offers another release now"));
    return d["release"];
}

Json approve(const HeadRequest& request)
{
    requireCommand(request);
    updatesRequireOwner(request);
    HeadServices& services = *request.services;
    // No release is named here because the signed body carries its id and version; a body for
    // another release fails in requireSigned().
    Json& release = releaseOrRefuse(services, Json::object());
    const Json& body = json::at(request.arguments(), "body");
    // The key merely selects which of the two bodies is meant. The list of devices is composed
    // again from the release, so a client cannot choose its own.
    const bool leaving = body.contains("leaveBehind");
    const Json offered = approvalBody(services, release, leaving);
    requireSigned(request, offered, updates::approvalSigningBytes(offered));
    release["approved"] = true;
    // Drops the waits this approval settles. From ["approval", "cutOff"] a plain approval leaves
    // ["cutOff"], and one that leaves devices behind leaves an empty list.
    Json waits = Json::array();
    for (const Json& wait : release.value("waits", Json::array()))
        if (wait != "approval" && !(leaving && wait == "cutOff"))
            waits.push_back(wait);
    release["waits"] = std::move(waits);
    keepDecision(services, QStringLiteral("approve"), offered, request);
    updatesCommit(services);
    return Json::object();
}

// Turning on needs the owner's signature and is kept among the decisions; turning off needs
// neither, just the owner's command.
Json setAutomatic(const HeadRequest& request)
{
    requireCommand(request);
    updatesRequireOwner(request);
    HeadServices& services = *request.services;
    const bool on = json::getBool(request.arguments(), "on");
    if (on) {
        const Json offered = automaticBody(services);
        requireSigned(request, offered, updates::automaticSigningBytes(offered));
        keepDecision(services, QStringLiteral("automatic"), offered, request);
    }
    updatesDocument(services)["automatic"] = on;
    updatesCommit(services);
    return Json::object();
}

// Pauses and resumes, by "on". It takes no signature, keeps no decision and leaves the release as
// it is.
Json pause(const HeadRequest& request)
{
    requireCommand(request);
    updatesRequireOwner(request);
    HeadServices& services = *request.services;
    updatesDocument(services)["paused"] = json::getBool(request.arguments(), "on");
    updatesCommit(services);
    return Json::object();
}

Json refuseRelease(const HeadRequest& request)
{
    requireCommand(request);
    updatesRequireOwner(request);
    HeadServices& services = *request.services;
    // Called for its checks alone; the reference it returns would dangle after the erase below.
    releaseOrRefuse(services, request.arguments());
    // The approval goes too, since it is stored in the release. The "feed" stays, so a later
    // check() can offer the same release again, unapproved.
    updatesDocument(services).erase("release");
    updatesCommit(services);
    return Json::object();
}

Json installNow(const HeadRequest& request)
{
    requireCommand(request);
    updatesRequireOwner(request);
    HeadServices& services = *request.services;
    Json& release = releaseOrRefuse(services, request.arguments());
    if (!release.value("approved", false))
        refuse(QStringLiteral("conflict"), QStringLiteral("The release is not approved"));
    // Marks the release as due and clears an earlier failure; nothing is installed in this
    // function.
    release["due"] = true;
    release["failed"] = false;
    updatesCommit(services);
    return Json::object();
}

Json check(const HeadRequest& request)
{
    requireCommand(request);
    updatesRequireOwner(request);
    HeadServices& services = *request.services;
    // A release already on offer is kept with its approval and waits. Otherwise the feed's release
    // is copied in, or the default one when there is no feed.
    Json& d = updatesDocument(services);
    if (!d.contains("release"))
        d["release"] = d.value("feed", defaultFeed());
    d["feedStale"] = false;
    updatesCommit(services);
    return Json::object();
}

Json setQuietHours(const HeadRequest& request)
{
    requireCommand(request);
    updatesRequireOwner(request);
    HeadServices& services = *request.services;
    const qint64 from = json::getInt(request.arguments(), "from");
    const qint64 to = json::getInt(request.arguments(), "to");
    const qint64 offset = json::getInt(request.arguments(), "offset");
    // Minutes run from 0 to 1439, which is 23:59, and the offset may be up to a day either way.
    // `from` may be later than `to`: 1320 and 300, that is 22:00 and 05:00, pass.
    if (from < 0 || from > 1439 || to < 0 || to > 1439 || offset < -24 * 60 || offset > 24 * 60)
        refuse(QStringLiteral("invalid"), QStringLiteral("Quiet hours are minutes of the day and an offset"));
    updatesDocument(services)["quiet"] = Json{{"from", from}, {"to", to}, {"offset", offset}};
    updatesCommit(services);
    return Json::object();
}

// The texts are literals of this function, apart from those the "terms." calls serve. A document
// other than "company" gives the user terms, and a language other than "en", or none, gives
// Indonesian.
Json terms(const HeadRequest& request)
{
    requireManager(request);
    // This local hides the function of the same name, which therefore cannot be called in here.
    const QString updatesDocument = json::getString(request.arguments(), "document");
    const bool english = json::optString(request.arguments(), "language") == QStringLiteral("en");
    const bool company = updatesDocument == QLatin1String("company");
    if (english)
        return Json{{"text", company ? "# Company terms of service\n\nThe company keeps its data on its own head."
                                     : "# User terms\n\nEach person accepts these when they open Tarvo Work."}};
    return Json{{"text", company ? "# Syarat Layanan perusahaan\n\nPerusahaan menyimpan datanya di kepala tokonya sendiri."
                                 : "# Syarat pengguna\n\nSetiap orang menyetujuinya saat membuka Tarvo Work."}};
}

} // namespace

// The marks "approved", "due" and "failed" live inside the release, so those of the old one vanish
// with it.
void offerRelease(HeadServices& services, Json release)
{
    updatesDocument(services)["release"] = std::move(release);
    updatesCommit(services);
}

// A copy: decisions taken later do not show up in it.
Json takenDecisions(HeadServices& services)
{
    return updatesDocument(services).at("decisions");
}

// "update.status" and "update.terms" are plain calls for managers; the other seven demand a
// command from an owner.
void addUpdateServices(HeadServices& services)
{
    services.on(QStringLiteral("update.status"), &updatesStatus);
    services.on(QStringLiteral("update.approve"), &approve);
    services.on(QStringLiteral("update.setAutomatic"), &setAutomatic);
    services.on(QStringLiteral("update.pause"), &pause);
    services.on(QStringLiteral("update.refuse"), &refuseRelease);
    services.on(QStringLiteral("update.installNow"), &installNow);
    services.on(QStringLiteral("update.check"), &check);
    services.on(QStringLiteral("update.setQuietHours"), &setQuietHours);
    services.on(QStringLiteral("update.terms"), &terms);
}

} // namespace tarvo::testing
