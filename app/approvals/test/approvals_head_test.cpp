// Approval decisions end to end: phones whose approval keys live in a platform key store sign
// decisions through the approval port over real shell links, and the test head checks each one
// against the company's approval certificates before it moves the request on.
#include "approvals/flow_draft.h"
#include "approvals/lookup.h"
#include "approvals/pending_decision.h"
#include "approvals/phone_backend.h"
#include "device_keys/key_stores.h"
#include "head_link/head_link.h"
#include "head_link/shell_link.h"
#include "sync/crypto/signing.h"
#include "sync/identity/key_fingerprint.h"
#include "sync/transport/call_client.h"
#include "testing/approvals/approval_company.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/approvals.h"
#include "testing/head_program/test_head_program.h"
#include "testing/run_task.h"

#include "testing/language/language_scope.h"

#include "core/base64.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::approvals;
using tarvo::testing::LanguageScope;
using namespace std::chrono_literals;
using tarvo::testing::runTask;

namespace {

// Twenty rounds with a 2 ms sleep in each: at least 40 ms in which events from the links can
// arrive and be handled. It waits for no particular event, so a test that needs one must loop on
// its own condition.
void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

using Phone = tarvo::testing::ApprovalPhone;
using tarvo::testing::stepStatuses;

// The company, its head and its phones live in ApprovalCompany, and most members here only forward
// to it. What the fixture adds itself is decide, which takes the normal route through reading,
// signing and sending, and refusalOf, which turns a refusal into a value to compare.
class ApprovalsAgainstTheHead : public ::testing::Test {
protected:
    // Declared before outcomes, which is bound to a member of it: members are initialised in this
    // order.
    tarvo::testing::ApprovalCompany head;
    LanguageScope english{Language::English};
    // A reference, so it shows the outcomes as they stand at the moment of the check: a request's
    // id, and true for approved or false for rejected.
    QList<QPair<QString, bool>>& outcomes = head.outcomes;

    const tarvo::testing::EnrolCompany& company() const { return head.company(); }
    tarvo::testing::HeadServices& services() const { return head.services(); }

    sync::ApprovalCertificate rootCertificate(const Phone& phone, const QString& name, QStringList roles, bool certify) const
    {
        return head.rootCertificate(phone, name, std::move(roles), certify);
    }
    // Without a key store the phone holds no approval key. Tests keep the returned reference while
    // they add more phones, so it has to stay valid across later calls.
    Phone& phone(const QString& device, const QString& person, sync::DeviceRole role, bool keyStore)
    {
        return head.phone(device, person, role, keyStore);
    }
    // A phone made by phone() gets its approval certificate here, once there is one. The
    // certifying test does this for the owner and for Sari before either of them signs a
    // certificate.
    void connect(Phone& p, sync::DeviceRole, std::optional<sync::ApprovalCertificate> approval)
    {
        head.connect(p, std::move(approval));
    }
    tarvo::testing::ApprovalCompany::Staff staff(bool andiApproves) { return head.staff(andiApproves); }
    void leaveFlow(Phone& owner, const QString& firstApprover) { head.leaveFlow(owner, firstApprover); }
    // Returns the id the head knows the request by, which the other helpers take.
    QString raiseLeave(const Phone& requester, int days) { return head.raiseLeave(requester, days); }
    // Reads as the given phone, so it also shows that this viewer is allowed to see the request.
    Json requestOnHead(Phone& viewer, const QString& id) { return head.requestOnHead(viewer, id); }

    // Reads the pending decision as the signing bridge does, then signs and sends it.
    void decide(Phone& p, const QString& requestId, ApprovalActionType action, std::optional<QString> comments = std::nullopt,
                std::optional<QString> delegateTo = std::nullopt)
    {
        // Throws CallFailed when the request does not wait for this phone, so nothing is signed in
        // that case.
        const PendingDecision pending = runTask(PendingDecision::read(p.backend.get(), requestId));
        ApprovalDecision decision = pending.decision({action, comments}, p.backend->me(), QDateTime::currentDateTimeUtc());
        // Set before signing, so that the signature covers the person the step is handed to.
        decision.delegateTo = std::move(delegateTo);
        runTask(signAndSend(p.backend.get(), decision, decisionPrompt(action, pending.what())));
    }

    // Only a refused call becomes a code; any other exception escapes and fails the test. Success
    // gives "(done)", so accepted and refused calls are compared in the same way.
    QString refusalOf(QCoro::Task<void> task)
    {
        try {
            runTask(std::move(task));
        } catch (const sync::CallFailed& e) {
            return e.code();
        }
        return QStringLiteral("(done)");
    }
};

// Sends a decision document as it stands, past signAndSend, so a test can send one that was
// altered or signed by the wrong phone. The document is taken by value because a coroutine may
// outlive the caller's temporaries. The answer is dropped, which gives the Task<void> that
// refusalOf takes.
QCoro::Task<void> sendDecision(PhoneApprovalBackend* backend, Json decision)
{
    auto calling = backend->call(QStringLiteral("approval.decide"), Json{{"decision", std::move(decision)}});
    co_await std::move(calling);
}

// The same for commands, with name and arguments owned by the coroutine for as long as it runs.
QCoro::Task<void> sendCommand(PhoneApprovalBackend* backend, QString name, Json arguments)
{
    auto sending = backend->command(std::move(name), std::move(arguments));
    co_await std::move(sending);
}

} // namespace

TEST_F(ApprovalsAgainstTheHead, ApproveRejectAndDelegateMoveRequestsThroughTheirSteps)
{
    // The people come back in this fixed order. Here Andi is a real approver, which the delegation
    // further down depends on.
    auto [owner, sari, andi, budi] = staff(true);
    ASSERT_TRUE(owner.backend->holdsApprovalKey());
    ASSERT_FALSE(budi.backend->holdsApprovalKey());
    leaveFlow(owner, QStringLiteral("person-sari"));

    // Approve, then reject: the flow rejects the whole request.
    const QString first = raiseLeave(budi, 3);
    decide(sari, first, ApprovalActionType::approved);
    // The whole list is compared, not just its last entry: one decision must ask the person
    // exactly once.
    EXPECT_EQ(sari.prompts(), std::vector<QString>{QStringLiteral("Approve: Leave")});
    // The flow has two steps, Sari's and then the owner's, so her approval finishes the first and
    // opens the second.
    EXPECT_EQ(stepStatuses(requestOnHead(owner, first)), (QStringList{"approved", "in_progress"}));
    decide(owner, first, ApprovalActionType::rejected, QStringLiteral("Too long"));
    EXPECT_EQ(owner.prompts(), std::vector<QString>{QStringLiteral("Reject: Leave")});
    // Read by Budi, who raised the request: the requester sees the result too.
    const Json rejected = requestOnHead(budi, first);
    EXPECT_EQ(rejected.at("request").at("status"), "rejected");
    EXPECT_EQ(stepStatuses(rejected), (QStringList{"approved", "rejected"}));
    // The history keeps each signed decision as its proof.
    const Json& history = rejected.at("actions");
    // Two decisions but three entries, so the owner's rejection, the latest, is at index 2.
    // Asserted because the lines below index into the list.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[2].at("comments"), "Too long");
    // The proof names the signing device, and its signature is checked against the owner's own
    // public key, so the history can be verified without taking the head's word for it.
    const SignedDecision proof = SignedDecision::fromJson(history[2].at("proof"));
    EXPECT_EQ(proof.key, owner.device);
    EXPECT_TRUE(proof.verifies(*owner.approvalKey));

    // Delegate: Sari hands her step to Andi, who approves; then the owner approves.
    const QString second = raiseLeave(budi, 1);
    decide(sari, second, ApprovalActionType::delegated, std::nullopt, QStringLiteral("person-andi"));
    EXPECT_EQ(sari.prompts().back(), QStringLiteral("Delegate: Leave"));
    // The step has to move, not be copied: it appears in Andi's inbox, marked as delegated to him,
    // and Sari's becomes empty.
    const Json inbox = runTask(andi.backend->call(QStringLiteral("approval.inbox")));
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].at("step").at("delegated_to"), "person-andi");
    EXPECT_TRUE(runTask(sari.backend->call(QStringLiteral("approval.inbox"))).empty());
    decide(andi, second, ApprovalActionType::approved);
    decide(owner, second, ApprovalActionType::approved);
    const Json approved = requestOnHead(budi, second);
    EXPECT_EQ(approved.at("request").at("status"), "approved");
    // Still two steps: delegating passed the first one on and added none.
    EXPECT_EQ(stepStatuses(approved), (QStringList{"approved", "approved"}));
    // One entry per finished request, in the order they finished. Sari's approvals and the
    // delegation add nothing, as they leave the request open.
    EXPECT_EQ(outcomes, (QList<QPair<QString, bool>>{{first, false}, {second, true}}));

    // The requester's own list and the owner's list.
    const Json mine = runTask(budi.backend->call(QStringLiteral("approval.requests"), Json{{"mine", true}}));
    // "mine" goes by who raised the request: Budi raised both, while Sari, who acted on both, gets
    // none.
    EXPECT_EQ(mine.size(), 2u);
    EXPECT_TRUE(runTask(sari.backend->call(QStringLiteral("approval.requests"), Json{{"mine", true}})).empty());
}

TEST_F(ApprovalsAgainstTheHead, ADecisionIsRefusedUnlessItsSignerMayTakeIt)
{
    // Andi holds a certificate the head never took: he is no approver of the company.
    auto [owner, sari, andi, budi] = staff(false);
    leaveFlow(owner, QStringLiteral("person-sari"));
    const QString id = raiseLeave(budi, 2);

    // The request does not wait for the owner's phone: refused before any prompt.
    const auto ownerPrompts = owner.prompts().size();
    // A try block instead of EXPECT_THROW, because both the code and the message people read are
    // checked.
    try {
        runTask(PendingDecision::read(owner.backend.get(), id));
        ADD_FAILURE() << "read a request that does not wait for this phone";
    } catch (const sync::CallFailed& e) {
        EXPECT_EQ(e.code(), QStringLiteral("forbidden"));
        EXPECT_EQ(e.message(), QStringLiteral("This request isn't waiting for your decision."));
    }
    // The refusal came from reading the request, so the owner was never asked to sign.
    EXPECT_EQ(owner.prompts().size(), ownerPrompts);

    // Sari's real decision, and forms of it the head must refuse.
    const PendingDecision pending = runTask(PendingDecision::read(sari.backend.get(), id));
    // The starting point for the forms below. Each changes one thing in a copy, so a refusal can
    // be put down to that change.
    const ApprovalDecision good = pending.decision({ApprovalActionType::approved, std::nullopt}, QStringLiteral("person-sari"),
                                                   QDateTime::currentDateTimeUtc());
    const SignedDecision signedGood = runTask(sari.backend->sign(good, QStringLiteral("Approve: Leave")));
    const auto send = [](Phone& p, const Json& decision) { return sendDecision(p.backend.get(), decision); };
    Json tampered = signedGood.toJson();
    // Changed after signing: the signature was made over "approved" and no longer fits the
    // document.
    tampered["decision"]["action"] = "rejected";
    EXPECT_EQ(refusalOf(send(sari, tampered)), QStringLiteral("forbidden"));
    // Signed by a key the company never certified.
    ApprovalDecision asAndi = good;
    // The actor and the signing phone agree here and the signature is genuine; what is missing is
    // a certificate the head has accepted.
    asAndi.actor = QStringLiteral("person-andi");
    EXPECT_EQ(refusalOf(send(andi, runTask(andi.backend->sign(asAndi, QStringLiteral("p"))).toJson())), QStringLiteral("forbidden"));
    // Another subject: the decision was made on another version of the request.
    ApprovalDecision otherSubject = good;
    // Signed again after the change, so the signature holds and only the subject is off. The
    // answer is "conflict", which sets an outdated decision apart from one the signer may not
    // take.
    otherSubject.subject = QString(64, QLatin1Char('0'));
    EXPECT_EQ(refusalOf(send(sari, runTask(sari.backend->sign(otherSubject, QStringLiteral("p"))).toJson())),
              QStringLiteral("conflict"));
    // Sari acting as the owner.
    ApprovalDecision asOwner = good;
    // The reverse of Andi's case: Sari's key is certified, but not for the person the decision
    // names.
    asOwner.actor = QStringLiteral("person-owner");
    EXPECT_EQ(refusalOf(send(sari, runTask(sari.backend->sign(asOwner, QStringLiteral("p"))).toJson())),
              QStringLiteral("forbidden"));

    // Also shows that the refused attempts left the step untouched, since the genuine decision
    // still goes through.
    EXPECT_EQ(refusalOf(send(sari, signedGood.toJson())), QStringLiteral("(done)"));
    // The same decision again: the step no longer waits.
    EXPECT_EQ(refusalOf(send(sari, signedGood.toJson())), QStringLiteral("forbidden"));

    // A declined prompt sends nothing.
    owner.store->decline = true;
    // The same read that was refused at the start now succeeds, because Sari's approval brought
    // the request to the owner's step.
    const PendingDecision ownersTurn = runTask(PendingDecision::read(owner.backend.get(), id));
    const auto decision = ownersTurn.decision({ApprovalActionType::approved, std::nullopt}, QStringLiteral("person-owner"),
                                              QDateTime::currentDateTimeUtc());
    // The exception comes from signing, which signAndSend does before it sends, so the head hears
    // nothing.
    EXPECT_THROW(runTask(signAndSend(owner.backend.get(), decision, QStringLiteral("Approve: Leave"))), device_keys::DeviceKeyCancelled);
    // Read back from the head to prove it: the owner's step is still waiting.
    EXPECT_EQ(stepStatuses(requestOnHead(owner, id)), (QStringList{"approved", "in_progress"}));
}

TEST_F(ApprovalsAgainstTheHead, WithoutAnApprovalKeyNothingIsSigned)
{
    // Linux keeps no approval keys: the port says so and refuses to sign, before any prompt.
    Phone& owner = phone(QStringLiteral("owner-phone"), QStringLiteral("person-owner"), sync::DeviceRole::Owner, false);
    // Being the owner and holding a key are separate: without a key this phone may still configure
    // flows, but cannot sign.
    EXPECT_FALSE(owner.backend->holdsApprovalKey());
    EXPECT_TRUE(owner.backend->isOwner());
    EXPECT_TRUE(owner.backend->canConfigure());
    EXPECT_EQ(owner.backend->me(), QStringLiteral("person-owner"));
    EXPECT_EQ(owner.backend->companyId(), company().id());
    try {
        // An empty decision will do, since the refusal is about the missing key and not about what
        // would be signed.
        runTask(owner.backend->sign(ApprovalDecision{}, QStringLiteral("p")));
        ADD_FAILURE();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("This phone holds no approval key"));
    }
    EXPECT_THROW(runTask(owner.backend->certify(sync::ApprovalCertificate{}, QStringLiteral("p"))), StateError);
    // Looks through the platform's recorded calls: not even an attempt to sign reached it.
    EXPECT_TRUE(std::none_of(owner.platform.calls.begin(), owner.platform.calls.end(),
                             [](const auto& call) { return call.method == QStringLiteral("sign"); }));

    // The lookup still reads, without flows for a member without a key.
    Phone& member = phone(QStringLiteral("phone-budi"), QStringLiteral("person-budi"), sync::DeviceRole::Member, false);
    const auto lookup = runTask(ApprovalLookup::read(member.backend.get()));
    EXPECT_EQ(lookup->actionLabel(QStringLiteral("leave.request")), QStringLiteral("Leave"));
    EXPECT_TRUE(lookup->flows().isEmpty());
}

TEST_F(ApprovalsAgainstTheHead, AnOwnerWithAKeyMakesAnAskingPhoneAnApprover)
{
    Phone& owner = phone(QStringLiteral("owner-phone"), QStringLiteral("person-owner"), sync::DeviceRole::Owner, true);
    const auto ownerCertificate = rootCertificate(owner, QStringLiteral("Ibu Ani"), {QStringLiteral("owner")}, true);
    // Both sides need the certificate: the head to accept what the owner signs, and the phone,
    // through connect, to act as an approver.
    tarvo::testing::addApprover(services(), ownerCertificate);
    connect(owner, sync::DeviceRole::Owner, ownerCertificate);
    Phone& sari = phone(QStringLiteral("phone-sari"), QStringLiteral("person-sari"), sync::DeviceRole::Member, true);

    // A key that is no P-256 point is refused by the head as well.
    EXPECT_EQ(refusalOf(sendCommand(sari.backend.get(), QStringLiteral("approval.askToApprove"),
                                    Json{{"key", base64::encodeUrl(QByteArray(65, '\x04'))}, {"name", "x"}})),
              QStringLiteral("invalid"));
    // The refused ask above must leave nothing behind, which the count of one below confirms.
    runTask(sari.backend->command(QStringLiteral("approval.askToApprove"),
                                  Json{{"key", base64::encodeUrl(*sari.approvalKey)}, {"name", sari.device}}));
    const Json asks = runTask(owner.backend->call(QStringLiteral("approval.asks")));
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].at("device"), "phone-sari");
    // The owner compares the fingerprint her phone derives with the one on Sari's phone.
    EXPECT_EQ(sync::keyFingerprint(base64::decodeUrl(json::getString(asks[0], "key"))), sync::keyFingerprint(*sari.approvalKey));

    // Person, device and key are taken from the ask as the head reports it. Sari's command sent
    // only a key and a name, so the person and device are what the head knows of the phone that
    // asked, not something it claimed.
    sync::ApprovalCertificate certificate;
    certificate.company = owner.backend->companyId();
    certificate.person = json::getString(asks[0], "person");
    certificate.device = json::getString(asks[0], "device");
    certificate.name = QStringLiteral("Sari");
    certificate.roles = {QStringLiteral("admin")};
    certificate.key = base64::decodeUrl(json::getString(asks[0], "key"));
    // The issuer is the owner's device, the one whose key signs.
    certificate.issuer = owner.backend->deviceId();
    certificate.issued = QDateTime::currentMSecsSinceEpoch();
    // certify returns a signed copy and leaves certificate as it was, so the unsigned one can
    // serve as a template further down.
    const auto signedCertificate = runTask(owner.backend->certify(certificate, QStringLiteral("Make Sari an approver")));
    runTask(owner.backend->command(QStringLiteral("approval.certify"), Json{{"certificate", signedCertificate.toJson()}}));
    EXPECT_EQ(owner.prompts().back(), QStringLiteral("Make Sari an approver"));

    // Certifying the phone settles its ask, so the list is empty again.
    EXPECT_TRUE(runTask(owner.backend->call(QStringLiteral("approval.asks"))).empty());
    const Json mine = runTask(sari.backend->call(QStringLiteral("approval.myCertificate")));
    // Sari's phone gets back exactly what the owner signed; a change to a field on the way would
    // show here.
    EXPECT_EQ(sync::ApprovalCertificate::fromJson(mine), signedCertificate);
    const auto lookup = runTask(ApprovalLookup::read(owner.backend.get()));
    // The name comes from the new certificate. The lookup is read afresh, after certifying, to
    // include it.
    EXPECT_EQ(lookup->name(QStringLiteral("person-sari")), QStringLiteral("Sari"));

    // Sari may not certify others.
    Phone& andi = phone(QStringLiteral("phone-andi"), QStringLiteral("person-andi"), sync::DeviceRole::Member, true);
    // Sari gets her certificate first, so what is tested is an approver without the right to
    // certify, not a phone without a certificate.
    connect(sari, sync::DeviceRole::Member, signedCertificate);
    sync::ApprovalCertificate byAndi = certificate;
    // Person, device, key and issuer are replaced so that the certificate is consistent in itself:
    // about Andi's phone and issued by Sari's.
    byAndi.person = andi.person;
    byAndi.device = andi.device;
    byAndi.key = *andi.approvalKey;
    byAndi.issuer = sari.device;
    // Signing works on the phone; it is the head that turns the certificate down.
    const auto signedByAndi = runTask(sari.backend->certify(byAndi, QStringLiteral("p")));
    EXPECT_EQ(refusalOf(sendCommand(sari.backend.get(), QStringLiteral("approval.certify"),
                                    Json{{"certificate", signedByAndi.toJson()}})),
              QStringLiteral("forbidden"));
}

TEST_F(ApprovalsAgainstTheHead, ANewFlowSavedTwiceIsOneFlow)
{
    // No key store: saving and deleting flows are plain commands that need no approval key.
    Phone& owner = phone(QStringLiteral("owner-phone"), QStringLiteral("person-owner"), sync::DeviceRole::Owner, false);
    FlowDraft draft = FlowDraft::newFlow(QStringLiteral("Owner"));
    draft.name = QStringLiteral("Leave");
    draft.action = QStringLiteral("leave.request");
    // The first answer is lost (a time-out, say) and the owner presses "Save" again.
    runTask(owner.backend->command(QStringLiteral("approval.saveFlow"), *draft.saveArguments(1740817800000)));
    // The same draft object is changed and saved again, as an open editor would do it.
    draft.name = QStringLiteral("Leave, two steps");
    draft.steps.push_back(StepDraft{});
    // saveArguments gives an optional, so the draft must be complete before it is dereferenced.
    // The time passed is 30 seconds after the first save.
    runTask(owner.backend->command(QStringLiteral("approval.saveFlow"), *draft.saveArguments(1740817830000)));
    const Json flows = runTask(owner.backend->call(QStringLiteral("approval.flows")));
    // One flow, with the name and steps of the second save but the code of the first: it ends in
    // 1740817800000, not 1740817830000. That steady code is what shows both saves meant the same
    // flow.
    ASSERT_EQ(flows.size(), 1u);
    const ApprovalFlow saved = ApprovalFlow::fromJson(flows[0]);
    EXPECT_EQ(saved.name, QStringLiteral("Leave, two steps"));
    EXPECT_EQ(saved.code, QStringLiteral("leave_request_1740817800000"));
    // The new draft began with one step and one was added.
    EXPECT_EQ(saved.steps.size(), 2u);

    // Editing it sends its id; deleting it removes it.
    FlowDraft edit = FlowDraft::forFlow(saved);
    edit.active = false;
    runTask(owner.backend->command(QStringLiteral("approval.saveFlow"), *edit.saveArguments(1)));
    // Switching a flow off keeps it in the list, still at index 0; only deleting takes it out.
    EXPECT_FALSE(ApprovalFlow::fromJson(runTask(owner.backend->call(QStringLiteral("approval.flows")))[0]).isActive);
    runTask(owner.backend->command(QStringLiteral("approval.deleteFlow"), Json{{"id", saved.id}}));
    EXPECT_TRUE(runTask(owner.backend->call(QStringLiteral("approval.flows"))).empty());
}

TEST_F(ApprovalsAgainstTheHead, ThePortFollowsTheApprovalTopicAndNamesWhoActs)
{
    Phone& member = phone(QStringLiteral("phone-budi"), QStringLiteral("person-budi"), sync::DeviceRole::Member, false);
    QList<QSet<QString>> notices;
    // Subscribed before the first call, so the notice that comes with connecting is counted too.
    QObject::connect(member.backend.get(), &ApprovalBackend::changes, [&](const QSet<QString>& topics) { notices.append(topics); });
    runTask(member.backend->call(QStringLiteral("approval.actions"))); // connects: one notice of everything
    // The first publish has no approval topic and must cause no notice. The second has it and is
    // passed on with its whole set of topics, "leave" included.
    for (const QStringList& topics : {QStringList{"leave"}, QStringList{"approval", "leave"}})
        services().publish(topics);
    QElapsedTimer waited;
    waited.start();
    // Waits for the two expected notices, for 10 seconds at most, so a lost one fails the
    // comparison below instead of hanging the test.
    while (notices.size() < 2 && waited.elapsed() < 10000)
        settle();
    // One more round, so that a notice too many would have arrived before the comparison. The
    // empty set in the expected list is the one from connecting, which stands for everything.
    settle();
    EXPECT_EQ(notices, (QList<QSet<QString>>{{}, {"approval", "leave"}}));

    // A device whose certificate names no person acts as its approval certificate's person.
    auto key = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("phone-x")));
    // Filled in by hand instead of through phone(), just enough for rootCertificate to make a
    // certificate for person-x.
    Phone approver;
    approver.device = QStringLiteral("phone-x");
    approver.person = QStringLiteral("person-x");
    approver.approvalKey = key->publicKey();
    // The chain is made for a device and an admin role with no person given, so the approval
    // certificate is the only part of the enrolment that names one.
    head_link::DeviceEnrolment enrolment{company().chainFor(approver.device, key->publicKey(), sync::DeviceRole::Admin),
                                         company().anchor(), company().secret(), {}, std::nullopt,
                                         rootCertificate(approver, QStringLiteral("X"), {}, false), std::nullopt, std::nullopt};
    auto link = std::make_shared<head_link::ShellLink>(std::make_shared<head_link::HeadLink>(key, enrolment),
                                                       [](const head_link::DeviceEnrolment&) {});
    // The null is the key store. With the certificate present, it shows that a certificate alone
    // does not count as holding a key.
    const PhoneApprovalBackend withoutPerson(enrolment, link, nullptr);
    EXPECT_EQ(withoutPerson.me(), QStringLiteral("person-x"));
    EXPECT_EQ(withoutPerson.deviceId(), QStringLiteral("phone-x"));
    EXPECT_FALSE(withoutPerson.canConfigure()); // an admin configures nothing
    EXPECT_FALSE(withoutPerson.holdsApprovalKey()); // a certificate but no key store
    // Changes this enrolment only, so a new port is built from it. With no person named anywhere,
    // me() falls back to the device id.
    enrolment.approval.reset();
    EXPECT_EQ(PhoneApprovalBackend(enrolment, link, nullptr).me(), QStringLiteral("phone-x"));
    // The link is closed and waited for while its objects are still alive.
    runTask(link->close());
}
