// The test head's own administration, as the head page of an owner's or admin's phone uses it.
#include "testing/head_program/services/head_admin.h"

#include "approvals/lookup.h"
#include "core/iso_time.h"
#include "sync/enrolment/enrolment.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"
#include "testing/head_program/test_head_program.h"

#include <QUrl>

namespace tarvo::testing {

namespace {

const QString kHeadAdminFeature = QStringLiteral("head_admin");
// The document is saved as "head_admin", but its changes are announced under the topic "head", so
// the two names are not interchangeable.
const QStringList kHeadAdminTopics{QStringLiteral("head")};

// Gives the live document, not a copy: what a caller changes through the reference is what the
// next save writes. Missing lists are filled in here, so the handlers can use at() and push_back()
// on them without checking first. Filling in does not save by itself.
Json& headAdminDocument(HeadServices& services)
{
    Json& d = services.state(kHeadAdminFeature);
    // A document set only in part keeps what it holds. "relay", "moving" and "backup" are not
    // filled in, since their readers handle a missing key themselves.
    for (const char* list : {"pending", "devices", "revoked", "offers", "rootJobs", "access"})
        if (!d.contains(list))
            d[list] = Json::array();
    return d;
}

// For changes the head page should hear of. noteDevice and enrolOffer save without it, so they
// announce nothing.
void headAdminCommit(HeadServices& services)
{
    services.save(kHeadAdminFeature);
    services.publish(kHeadAdminTopics);
}

QString headAdminNow()
{
    return toIsoUtc(QDateTime::currentDateTimeUtc());
}

// Stricter than requireManager, and meant to run before the document is touched. Callers go on
// without looking at a result, so they rely on refuse() not returning.
void headAdminRequireOwner(const HeadRequest& request)
{
    if (!request.caller.isOwner())
        refuse(QStringLiteral("forbidden"), QStringLiteral("Only the owner may do this"));
}

// A document that says nothing about "hq" counts as the HQ head; only an explicit false makes it a
// branch head.
bool isHq(HeadServices& services)
{
    return headAdminDocument(services).value("hq", true);
}

// A "branches" list in the document replaces the head's own branches entirely, even when it is
// empty; the two are not merged.
Json headAdminBranches(HeadServices& services)
{
    const Json& d = headAdminDocument(services);
    if (d.contains("branches"))
        return d.at("branches");
    Json list = Json::array();
    for (const HeadBranch& branch : services.branches())
        list.push_back(Json{{"id", branch.id}, {"name", branch.name}});
    return list;
}

// Nothing means there is no such branch, while an empty string means the branch exists without a
// name. Callers must test the optional, not the text.
std::optional<QString> branchName(HeadServices& services, const QString& id)
{
    for (const Json& branch : headAdminBranches(services))
        if (json::optString(branch, "id") == id)
            return json::optString(branch, "name").value_or(QString());
    return std::nullopt;
}

// The name comes from the "head" state, which head.info reads too, not from "head_admin". A
// missing name or one that is not text gives the seeded company's name.
QString companyName(HeadServices& services)
{
    const Json& head = services.state(QStringLiteral("head"));
    return head.contains("name") && head.at("name").is_string() ? json::getString(head, "name") : SeededCompany::kCompanyName;
}

// A change an admin asks for waits for the owner; the owner's own applies at once. True when it
// applies now; a second ask for a change already waiting is refused with "pending".
bool applyOrWait(const HeadRequest& request)
{
    if (request.caller.isOwner())
        return true;
    HeadServices& services = *request.services;
    Json& d = headAdminDocument(services);
    // The match is on the method alone, whoever asked. With one admin's head.nextSecret waiting,
    // another admin's head.nextSecret is refused, but a head.endSecret is still taken.
    for (const Json& waiting : d.at("pending"))
        if (json::optString(waiting, "method") == request.call.method)
            refuse(QStringLiteral("pending"), QStringLiteral("This change is already waiting for the owner"));
    // The entry keeps the method, the device and the time but no arguments, which is enough for
    // secretChange, as it reads none.
    d["pending"].push_back(Json{{"method", request.call.method}, {"by", request.caller.device}, {"at", headAdminNow()}});
    headAdminCommit(services);
    return false;
}

Json status(const HeadRequest& request)
{
    requireManager(request);
    HeadServices& services = *request.services;
    const Json& d = headAdminDocument(services);
    // The default for "checks" stands in only when the whole key is missing; a "checks" object
    // that holds just some of the flags is sent as it is.
    Json answer{{"company", companyName(services)},
                {"hq", isHq(services)},
                {"checks", d.value("checks", Json{{"runsAsRoot", false}, {"dataEncrypted", true}, {"vaultSealed", true}})},
                {"pending", d.at("pending")},
                {"branches", headAdminBranches(services)},
                {"backup", d.value("backup", Json::object())}};
    // These two are left out when unset rather than sent as null, so their presence alone tells
    // the page that a relay or a move is set.
    for (const char* key : {"relay", "moving"})
        if (d.contains(key))
            answer[key] = d.at(key);
    return answer;
}

Json devices(const HeadRequest& request)
{
    requireManager(request);
    HeadServices& services = *request.services;
    Json out = Json::array();
    for (const Json& device : headAdminDocument(services).at("devices")) {
        // Works on a copy, so the "revoked" flag goes into the answer and not into the stored
        // entry. The "revoked" list stays the one place that decides it.
        Json entry = device;
        entry["revoked"] = isDeviceRevoked(services, json::getString(device, "id"));
        out.push_back(std::move(entry));
    }
    return out;
}

// Checks the branch first and the kind second, then has the head issue a code for the offer. The
// caller gets the code as text; the document only gets a note that an offer was made.
Json enrolOffer(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    HeadServices& services = *request.services;
    const QString kind = json::getString(request.arguments(), "kind");
    const QString branch = json::getString(request.arguments(), "branch");
    const std::optional<QString> name = branchName(services, branch);
    if (!name)
        refuse(QStringLiteral("unknown"), QStringLiteral("No such branch"));
    EnrolOffer offer;
    if (kind == QLatin1String("till")) {
        offer.role = sync::DeviceRole::Staff;
    } else if (kind == QLatin1String("head")) {
        // A till can be offered by any head, but a branch head only by the HQ head.
        if (!isHq(services))
            refuse(QStringLiteral("forbidden"), QStringLiteral("Only the HQ head enrols branch heads"));
        offer.role = sync::DeviceRole::Head;
    } else {
        refuse(QStringLiteral("invalid"), QStringLiteral("An offer is for a till or a branch head"));
    }
    offer.branch = branch;
    offer.names = Json{{"company", companyName(services)}, {"branch", *name}};
    // The offer is moved away here, so everything it needs must be set above this line, and the
    // record below uses the local kind and branch instead.
    const QString code = services.issueCode(std::move(offer)).toString();
    Json& d = headAdminDocument(services);
    // The record says who offered what and when; the code itself is kept out of it.
    d["offers"].push_back(Json{{"kind", kind}, {"branch", branch}, {"by", request.caller.device}, {"at", headAdminNow()}});
    services.save(kHeadAdminFeature);
    return Json{{"code", code}};
}

// The device stays in "devices" and is only added to "revoked", so the page still lists it, now
// marked as revoked.
Json revokeDevice(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    HeadServices& services = *request.services;
    const QString device = json::getString(request.arguments(), "device");
    if (device == request.caller.device)
        refuse(QStringLiteral("invalid"), QStringLiteral("A device can't revoke itself"));
    Json& d = headAdminDocument(services);
    bool known = false;
    // Entries are read with optString, so one without an id simply doesn't match.
    for (const Json& entry : d.at("devices"))
        known = known || json::optString(entry, "id") == device;
    if (!known)
        refuse(QStringLiteral("unknown"), QStringLiteral("This head doesn't know that device"));
    // Revoking a device twice leaves one entry and succeeds both times.
    if (!isDeviceRevoked(services, device))
        d["revoked"].push_back(device);
    headAdminCommit(services);
    return Json::object();
}

Json backupNow(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    HeadServices& services = *request.services;
    Json& d = headAdminDocument(services);
    // With "backupFails" set the call answers normally with "written" false, and the time of the
    // last good backup stays as it was.
    if (d.value("backupFails", false))
        return Json{{"written", false}};
    // Only the time is recorded; no data is copied. The whole "backup" object is replaced, so
    // other keys in it are dropped.
    d["backup"] = Json{{"last", headAdminNow()}};
    headAdminCommit(services);
    return Json{{"written", true}};
}

Json setRelay(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    HeadServices& services = *request.services;
    const QString url = json::getString(request.arguments(), "url");
    Json& d = headAdminDocument(services);
    // Blank text, spaces included, removes the relay. Doing so when none is set is no error.
    if (url.trimmed().isEmpty()) {
        d.erase("relay");
    } else {
        // Strict mode rejects malformed text instead of mending it. The host is checked on its own
        // because an address can be valid without one. QUrl lower-cases the scheme, so one typed
        // as WSS passes too.
        const QUrl parsed(url.trimmed(), QUrl::StrictMode);
        if (!parsed.isValid() || parsed.host().isEmpty()
            || (parsed.scheme() != QLatin1String("wss") && parsed.scheme() != QLatin1String("ws")))
            refuse(QStringLiteral("invalid"), QStringLiteral("A relay is a ws:// or wss:// address"));
        // Keeps the text as typed, less the outer spaces, not the parsed form.
        d["relay"] = url.trimmed();
    }
    headAdminCommit(services);
    return Json::object();
}

// Serves both head.nextSecret and head.endSecret and tells them apart by the method of the call.
Json secretChange(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    HeadServices& services = *request.services;
    if (!isHq(services))
        refuse(QStringLiteral("forbidden"), QStringLiteral("The company secret is changed on the HQ head"));
    // For an admin the call ends here with "pending" true, and "changeover" keeps its old value.
    if (!applyOrWait(request))
        return Json{{"pending", true}};
    Json& d = headAdminDocument(services);
    // True while a new secret is being brought in, false once head.endSecret has been applied.
    d["changeover"] = request.call.method == QLatin1String("head.nextSecret");
    headAdminCommit(services);
    return Json::object();
}

Json announceMove(const HeadRequest& request)
{
    requireCommand(request);
    headAdminRequireOwner(request);
    HeadServices& services = *request.services;
    Json& d = headAdminDocument(services);
    // The value is the time of the announcement; announcing again overwrites it.
    d["moving"] = headAdminNow();
    headAdminCommit(services);
    return Json::object();
}

Json rootJob(const HeadRequest& request)
{
    requireCommand(request);
    headAdminRequireOwner(request);
    HeadServices& services = *request.services;
    const QString kind = json::getString(request.arguments(), "kind");
    if (kind != QLatin1String("move") && kind != QLatin1String("owner") && kind != QLatin1String("recertify"))
        refuse(QStringLiteral("invalid"), QStringLiteral("No such root job"));
    // The job is only queued here, and a second one of the same kind is added beside the first.
    // "lost" is carried along only when the caller sent it.
    Json job{{"kind", kind}, {"by", request.caller.device}, {"at", headAdminNow()}};
    if (request.arguments().contains("lost"))
        job["lost"] = request.arguments().at("lost");
    // The job waits for the code signed with the recovery sheets on the owner's own device.
    Json& d = headAdminDocument(services);
    d["rootJobs"].push_back(std::move(job));
    headAdminCommit(services);
    return Json::object();
}

Json accessLog(const HeadRequest& request)
{
    requireManager(request);
    return headAdminDocument(*request.services).at("access");
}

} // namespace

// The entry is built anew from the certificate, so anything else an earlier entry held is dropped.
void noteDevice(HeadServices& services, const sync::DeviceCertificate& device, const QDateTime& at)
{
    Json& d = headAdminDocument(services);
    Json entry{{"id", device.device}, {"role", sync::deviceRoleName(device.role)}, {"lastSeen", toIsoUtc(at)}};
    if (device.branch)
        entry["branch"] = *device.branch;
    // A device has one entry at most, and the newest goes last: with A and B listed, meeting A
    // again gives B, A.
    Json kept = Json::array();
    for (const Json& known : d.at("devices"))
        if (json::optString(known, "id") != device.device)
            kept.push_back(known);
    kept.push_back(std::move(entry));
    d["devices"] = std::move(kept);
    // Saved but not published, so a device opening a session does not make head pages reload.
    services.save(kHeadAdminFeature);
}

bool isDeviceRevoked(HeadServices& services, const QString& device)
{
    // Tests for text before reading it, so a stray value in a list set by hand is passed over.
    for (const Json& revoked : headAdminDocument(services).at("revoked"))
        if (revoked.is_string() && json::asString(revoked) == device)
            return true;
    return false;
}

std::optional<sync::ApprovalCertificate> liveApprovalCertificate(HeadServices& services, const QString& device)
{
    QList<sync::ApprovalCertificate> stored;
    const Json& kept = services.state(QStringLiteral("approvals"));
    // Without an "approvers" list nothing is stored to check, and the check runs on an empty list.
    if (const Json* approvers = json::optArray(kept, "approvers"))
        for (const Json& certificate : *approvers)
            stored.append(sync::ApprovalCertificate::fromJson(certificate));
    return approvals::verifyApprovers(services.company().anchor(), stored).directory[device];
}

void addHeadAdminServices(HeadServices& services)
{
    // Both callbacks hold services by reference, so they must not outlive it. The first
    // certificate of the chain is taken as that of the device itself; an outcome with no chain
    // records nothing.
    services.onEnrolled([&services](const HeadOutcome& outcome) {
        if (!outcome.chain.isEmpty())
            noteDevice(services, outcome.chain.first(), QDateTime::currentDateTimeUtc());
    });
    services.onSession([&services](const sync::DeviceCertificate& device) {
        noteDevice(services, device, QDateTime::currentDateTimeUtc());
    });
    services.on(QStringLiteral("head.status"), &status);
    services.on(QStringLiteral("head.devices"), &devices);
    services.on(QStringLiteral("head.enrolOffer"), &enrolOffer);
    services.on(QStringLiteral("head.revokeDevice"), &revokeDevice);
    services.on(QStringLiteral("head.backupNow"), &backupNow);
    services.on(QStringLiteral("head.setRelay"), &setRelay);
    services.on(QStringLiteral("head.nextSecret"), &secretChange);
    services.on(QStringLiteral("head.endSecret"), &secretChange);
    services.on(QStringLiteral("head.announceMove"), &announceMove);
    services.on(QStringLiteral("head.rootJob"), &rootJob);
    services.on(QStringLiteral("audit.access"), &accessLog);
}

} // namespace tarvo::testing
