// The test head's branch heads: their asks to join, and the owner's certification of each, checked
// the way the head checks it before it lets a branch head in.
#include "testing/head_program/services/heads.h"

#include "core/base64.h"
#include "sync/crypto/signing.h"
#include "sync/enrolment/enrolment.h"
#include "sync/identity/certificates.h"
#include "sync/identity/key_fingerprint.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/head_admin.h"
#include "testing/head_program/services/services.h"

#include <QDateTime>

namespace tarvo::testing {

namespace {

const QString kHeadsFeature = QStringLiteral("heads");
const QStringList kHeadsTopics{QStringLiteral("heads")};

// Gives the live document with both lists present, so the code below can use at() on them. A list
// filled in here is written only with the next save.
Json& headsDocument(HeadServices& services)
{
    Json& d = services.state(kHeadsFeature);
    for (const char* list : {"asks", "certified"})
        if (!d.contains(list))
            d[list] = Json::array();
    return d;
}

void headsCommit(HeadServices& services)
{
    services.save(kHeadsFeature);
    services.publish(kHeadsTopics);
}

void headsRequireOwner(const HeadRequest& request)
{
    if (!request.caller.isOwner())
        refuse(QStringLiteral("forbidden"), QStringLiteral("Only the owner certifies branch heads"));
}

// Builds a new list and leaves the given one alone, so the caller has to assign the result. A
// device that is not in the list gives an equal copy.
Json headsWithoutDevice(const Json& list, const QString& device)
{
    Json kept = Json::array();
    for (const Json& item : list)
        if (json::optString(item, "device") != device)
            kept.push_back(item);
    return kept;
}

// The pointer leads into the "asks" list itself, so it is good only until that list is changed.
// Null means no ask from that device.
const Json* askOf(const Json& d, const QString& device)
{
    for (const Json& ask : d.at("asks"))
        if (json::optString(ask, "device") == device)
            return &ask;
    return nullptr;
}

Json headsAsks(const HeadRequest& request)
{
    headsRequireOwner(request);
    return Json{{"asks", headsDocument(*request.services).at("asks")}};
}

// Takes an ask through four steps: find it, read the certificate and proof, compare the
// certificate with the ask, then check both signatures. Nothing is changed before all have passed,
// so after a refusal the ask still waits and the owner can try again.
Json headsCertify(const HeadRequest& request)
{
    requireCommand(request);
    headsRequireOwner(request);
    HeadServices& services = *request.services;
    Json& d = headsDocument(services);
    const QString device = json::getString(request.arguments(), "device");
    const Json* ask = askOf(d, device);
    if (!ask)
        refuse(QStringLiteral("unknown"), QStringLiteral("No branch head asked with that device"));
    sync::DeviceCertificate certificate;
    QByteArray presence;
    // Turns a malformed certificate or proof into an "invalid" refusal that carries the parser's
    // own message.
    try {
        certificate = sync::DeviceCertificate::fromJson(json::getObject(request.arguments(), "certificate"));
        presence = base64::decodeUrl(json::getString(request.arguments(), "presence"));
    } catch (const Error& e) {
        refuse(QStringLiteral("invalid"), e.message());
    }
    // The certificate must repeat what was asked, down to the key, and must name no person. The
    // key is compared with the one the ask holds now: once swapAskedKey has run, a certificate
    // made for the earlier key no longer matches.
    const bool matchesAsk = certificate.device == device && certificate.role == sync::DeviceRole::Head
                            && certificate.branch == json::optString(*ask, "branch")
                            && certificate.key == base64::decodeUrl(json::getString(*ask, "key"))
                            && certificate.company == services.company().id() && !certificate.person.has_value();
    if (!matchesAsk)
        refuse(QStringLiteral("invalid"), QStringLiteral("The certificate is not the one the branch head asked for"));
    // The order matters: the signature is tested for presence before it is read. Naming the caller
    // as issuer is not enough; the caller's own device key must have signed these exact bytes.
    if (certificate.issuer != request.caller.device || !certificate.sig
        || !sync::verifyP256(request.caller.key, certificate.signingBytes(), *certificate.sig))
        refuse(QStringLiteral("forbidden"), QStringLiteral("The certificate is not signed by the owner's device"));
    // A second signature, by a different key. The signed message is built from this certificate,
    // so a proof made for another one does not fit. An owner's device without a live approval
    // certificate is refused as well.
    const std::optional<sync::ApprovalCertificate> approval = liveApprovalCertificate(services, request.caller.device);
    if (!approval || !sync::verifyP256(approval->key, sync::certifyHeadMessage(certificate), presence))
        refuse(QStringLiteral("forbidden"), QStringLiteral("The owner's approval key did not sign this"));
    // Replaces the list that "ask" points into, so "ask" must not be used from here on.
    d["asks"] = headsWithoutDevice(d.at("asks"), device);
    d["certified"].push_back(certificate.toJson());
    headsCommit(services);
    // Puts the new head in the device list of head.devices at once, before it has opened a
    // session. This writes the "head_admin" document, separate from the commit above.
    noteDevice(services, certificate, QDateTime::currentDateTimeUtc());
    return Json::object();
}

// Refusing a device that has no ask waiting succeeds and leaves the list as it was.
Json refuseAsk(const HeadRequest& request)
{
    requireCommand(request);
    headsRequireOwner(request);
    HeadServices& services = *request.services;
    Json& d = headsDocument(services);
    d["asks"] = headsWithoutDevice(d.at("asks"), json::getString(request.arguments(), "device"));
    headsCommit(services);
    return Json::object();
}

} // namespace

void askAsBranchHead(HeadServices& services, const BranchHeadAskSent& sent)
{
    Json& d = headsDocument(services);
    // The fingerprint is stored beside the key rather than worked out on reading, which is what
    // lets swapAskedKey make the two disagree.
    Json ask{{"device", sent.device}, {"branch", sent.branch}, {"key", base64::encodeUrl(sent.key)},
             {"fingerprint", sync::keyFingerprint(sent.key)}};
    // An empty label or branch name is left out, so a reader finds no key instead of empty text.
    if (!sent.label.isEmpty())
        ask["label"] = sent.label;
    if (!sent.branchName.isEmpty())
        ask["branchName"] = sent.branchName;
    // A device has one ask at most: asking again replaces the earlier one and moves it to the end.
    Json kept = headsWithoutDevice(d.at("asks"), sent.device);
    kept.push_back(std::move(ask));
    d["asks"] = std::move(kept);
    headsCommit(services);
}

void swapAskedKey(HeadServices& services, const QString& device, const QByteArray& key)
{
    Json& d = headsDocument(services);
    // No match changes nothing, though the save and the announcement still follow.
    for (Json& ask : d["asks"])
        if (json::optString(ask, "device") == device)
            ask["key"] = base64::encodeUrl(key);
    headsCommit(services);
}

void addHeadsServices(HeadServices& services)
{
    services.on(QStringLiteral("heads.asks"), &headsAsks);
    services.on(QStringLiteral("heads.certify"), &headsCertify);
    services.on(QStringLiteral("heads.refuse"), &refuseAsk);
}

} // namespace tarvo::testing
