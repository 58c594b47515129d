/*
 * Sets up a head and the phones of a company for approval tests, and drives leave requests through
 * them. Certificates and leave requests go straight into the head's services, while saving a flow
 * and reading a request travel through a phone's backend. The usual order is staff(), leaveFlow(),
 * then raiseLeave(), because a request that no flow governs throws. runTask() turns the
 * asynchronous steps into blocking ones, and teardown runs from the phones back to the head.
 */
#include "testing/approvals/approval_company.h"

#include "head_link/head_link.h"
#include "testing/head_program/services/approvals.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace tarvo::testing {

namespace {

void settle()
{
    // The twenty rounds sleep at least 40 ms in total, which gives other threads time to post
    // events that a later round then handles.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

} // namespace

ApprovalCompany::ApprovalCompany()
{
    HeadProgramOptions options;
    options.port = 0;
    options.dataFolder = m_data.filePath(QStringLiteral("head"));
    options.codeFile = m_data.filePath(QStringLiteral("till.code"));
    m_head = std::make_unique<HeadProgram>(options);
    runTask(m_head->start());
    // The handler captures this and is registered by entity type, outside the object, so the
    // destructor has to take it out again.
    onApprovalOutcome(QStringLiteral("leave.request"), [this](HeadServices&, const Json& request, bool approved) {
        outcomes.append({json::getString(request, "id"), approved});
    });
}

ApprovalCompany::~ApprovalCompany()
{
    // Emptied first, so that no later outcome is appended to a list that is gone.
    onApprovalOutcome(QStringLiteral("leave.request"), {});
    for (auto& p : m_phones) {
        // The backend goes before the link it was built on, and the link closes while the head
        // still exists.
        p->backend.reset();
        if (p->link)
            runTask(p->link->close());
    }
    m_phones.clear();
    settle();
    m_head.reset();
    settle();
}

sync::ApprovalCertificate ApprovalCompany::rootCertificate(const ApprovalPhone& phone, const QString& name,
                                                           QStringList roles, bool certify) const
{
    sync::ApprovalCertificate c;
    c.company = company().id();
    c.person = phone.person;
    c.device = phone.device;
    c.name = name;
    c.roles = std::move(roles);
    c.key = phone.approvalKey.value_or(QByteArray());
    c.issuer = sync::ApprovalCertificate::rootIssuer;
    c.issued = 1740817800000;
    c.certify = certify;
    // Signed last: signingBytes() is taken from the certificate as filled in above, so a field set
    // after this line would be missing from what was signed.
    c.sig = company().rootKey().signNow(c.signingBytes());
    return c;
}

ApprovalPhone& ApprovalCompany::phone(const QString& device, const QString& person, sync::DeviceRole role, bool keyStore)
{
    auto p = std::make_unique<ApprovalPhone>();
    p->device = device;
    p->person = person;
    p->role = role;
    p->deviceKey = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(device));
    if (keyStore) {
        p->store = std::make_unique<SoftwareKeyStorePlatform>(p->platform);
        p->approvalKeys = std::make_shared<const device_keys::HardwareApprovalKeys>(p->platform.keys());
        p->approvalKey = runTask(p->approvalKeys->create(device));
    } else {
        p->platform.answer = FakePlatform::keepsNoKeys(true);
    }
    // The vector holds pointers, so a returned reference stays valid when later phones make the
    // vector grow. staff() relies on this: it keeps the owner's reference while it adds three more
    // phones.
    m_phones.push_back(std::move(p));
    ApprovalPhone& made = *m_phones.back();
    connect(made, std::nullopt);
    return made;
}

void ApprovalCompany::connect(ApprovalPhone& p, std::optional<sync::ApprovalCertificate> approval)
{
    using namespace std::chrono_literals;
    // On a first call both are null. On a repeat the old backend is destroyed and the old link
    // closed before new ones are made, so a pointer to the earlier backend must not be kept across
    // connect().
    p.backend.reset();
    if (p.link)
        runTask(p.link->close());
    head_link::DeviceEnrolment enrolment{
        company().chainFor(p.device, p.deviceKey->publicKey(), p.role, std::nullopt, p.person),
        company().anchor(),
        company().secret(),
        {QStringLiteral("127.0.0.1:%1").arg(m_head->port())},
        std::nullopt,
        std::move(approval),
        std::nullopt,
        std::nullopt};
    auto headLink = std::make_shared<head_link::HeadLink>(p.deviceKey, enrolment);
    p.link = std::make_shared<head_link::ShellLink>(headLink, [](const head_link::DeviceEnrolment&) {},
                                                    head_link::ShellLinkTimings{100ms, 10000ms});
    p.backend = std::make_unique<approvals::PhoneApprovalBackend>(enrolment, p.link, p.approvalKeys);
}

void ApprovalCompany::makeApprover(ApprovalPhone& phone, const QString& name, QStringList roles, bool certify)
{
    const sync::ApprovalCertificate certificate = rootCertificate(phone, name, std::move(roles), certify);
    // The head is told before the phone binds with the certificate, so the new link does not start
    // with one the head has yet to learn.
    addApprover(services(), certificate);
    connect(phone, certificate);
}

ApprovalCompany::Staff ApprovalCompany::staff(bool andiApproves)
{
    ApprovalPhone& owner = phone(QStringLiteral("owner-phone"), QStringLiteral("person-owner"), sync::DeviceRole::Owner, true);
    ApprovalPhone& sari = phone(QStringLiteral("phone-sari"), QStringLiteral("person-sari"), sync::DeviceRole::Member, true);
    ApprovalPhone& andi = phone(QStringLiteral("phone-andi"), QStringLiteral("person-andi"), sync::DeviceRole::Member, true);
    ApprovalPhone& budi = phone(QStringLiteral("phone-budi"), QStringLiteral("person-budi"), sync::DeviceRole::Member, false);
    makeApprover(owner, QStringLiteral("Ibu Ani"), {QStringLiteral("owner")}, true);
    makeApprover(sari, QStringLiteral("Sari"), {QStringLiteral("admin")}, false);
    // The steps of makeApprover() are spelt out here because only the head's part is conditional:
    // Andi's phone binds with its certificate even when the head was not told of it.
    const sync::ApprovalCertificate andiCertificate = rootCertificate(andi, QStringLiteral("Andi"), {QStringLiteral("admin")}, false);
    if (andiApproves)
        addApprover(services(), andiCertificate);
    connect(andi, andiCertificate);
    return Staff{owner, sari, andi, budi};
}

void ApprovalCompany::leaveFlow(ApprovalPhone& owner, const QString& firstApprover)
{
    const Json flow{{"name", "Leave"},
                    {"code", "leave_request_1"},
                    {"entity_type", "leave.request"},
                    {"is_active", true},
                    {"is_sequential", true},
                    {"require_all_approvers", false},
                    {"allow_self_approval", false},
                    {"auto_approve_on_timeout", false},
                    {"on_reject_action", "reject_all"},
                    {"steps", Json::array({Json{{"name", "Supervisor"}, {"approver_type", "user"}, {"approver_id", firstApprover},
                                                {"can_delegate", true}, {"can_skip", false}, {"is_required", true}},
                                           Json{{"name", "Owner"}, {"approver_type", "role"}, {"approver_role", "owner"},
                                                {"can_delegate", false}, {"can_skip", false}, {"is_required", true}}})},
                    {"rules", Json::array()}};
    runTask(owner.backend->command(QStringLiteral("approval.saveFlow"), Json{{"flow", flow}}));
}

QString ApprovalCompany::raiseLeave(const ApprovalPhone& requester, int days)
{
    ApprovalSubmission s;
    s.entityType = QStringLiteral("leave.request");
    // The entity id comes from the length alone: two requests for 3 days both concern leave-3.
    s.entityId = QStringLiteral("leave-%1").arg(days);
    s.requester.device = requester.device;
    s.requester.person = requester.person;
    s.metadata = Json{{"days", days}, {"reason", "Family"}};
    s.command = Json{{"m", "leave.request"}, {"a", Json{{"days", days}}}};
    // Raised on the head's services directly, so the requester's link and keys play no part; only
    // its device and person ids are read.
    const auto id = raiseApprovalRequest(services(), s);
    if (!id)
        throw StateError(QStringLiteral("No flow governs leave requests"));
    return *id;
}

Json ApprovalCompany::requestOnHead(ApprovalPhone& viewer, const QString& id)
{
    return runTask(viewer.backend->call(QStringLiteral("approval.request"), Json{{"id", id}}));
}

QStringList stepStatuses(const Json& answer)
{
    // One entry per step in the answer's order, so a test can compare the list by position.
    QStringList out;
    for (const Json& step : answer.at("steps"))
        out.append(json::getString(step, "status"));
    return out;
}

} // namespace tarvo::testing
