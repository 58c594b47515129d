// The signing bridge over the device's real approval port, end to end: the owner's phone keeps its
// approval key in a platform key store (software keys), the test head keeps the approval requests
// and checks each signed decision against the company's approval certificates.
#include "approvals/phone_backend.h"
#include "back_office/approvals_bridge.h"
#include "core/texts.h"
#include "device_keys/key_stores.h"
#include "head_link/head_link.h"
#include "head_link/shell_link.h"
#include "testing/device_keys/software_key_store.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/approvals.h"
#include "testing/head_program/test_head_program.h"
#include "testing/qt_printers.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::back_office;
using tarvo::testing::runTask;

namespace {

// Runs the bridge, the phone's approval backend and a test head in one process. A test calls
// ownerPhone() first, since link and backend are made there, then leaveRequest() when it needs a
// waiting request, then ask() for each thing the page posts.
class ApprovalsBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language outlives the fixture, so the old one is put back in TearDown. English is
        // needed because the tests compare whole texts, such as "Reject: Leave".
        languageBefore = currentLanguage();
        setLanguage(Language::English);
        tarvo::testing::HeadProgramOptions options;
        // Port 0 lets the system pick a free port; ownerPhone() reads the real one from
        // head->port(), so the head must have started by then.
        options.port = 0;
        options.dataFolder = data.filePath(QStringLiteral("head"));
        options.codeFile = data.filePath(QStringLiteral("till.code"));
        head = std::make_unique<tarvo::testing::HeadProgram>(options);
        runTask(head->start());
    }

    void TearDown() override
    {
        // The order matters: the backend uses the link, and the link closes while the head is
        // still there to talk to. A test that never called ownerPhone() has no link.
        backend.reset();
        if (link)
            runTask(link->close());
        // Gives events left over from closing the link a chance to run before the head is
        // destroyed. The sleeps alone make this at least 20 x 2 = 40 ms.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        head.reset();
        setLanguage(languageBefore);
    }

    // The owner's phone, with an approval key (certified by the company's root and known to the
    // head) when its platform keeps one.
    void ownerPhone(bool keepsKeys)
    {
        const QString device = QStringLiteral("owner-phone");
        const auto& company = head->company();
        // Stays empty for a phone without keys, as approvalKeys stays null, so both the enrolment
        // and the backend then see a phone that cannot sign approvals.
        std::optional<sync::ApprovalCertificate> certificate;
        if (keepsKeys) {
            // The software store takes its place on the platform before create() below asks that
            // platform for a key.
            store = std::make_unique<SoftwareKeyStorePlatform>(platform);
            approvalKeys = std::make_shared<const device_keys::HardwareApprovalKeys>(platform.keys());
            sync::ApprovalCertificate c;
            c.company = company.id();
            c.person = QStringLiteral("person-owner");
            c.device = device;
            c.name = QStringLiteral("Ibu Ani");
            c.roles = {QStringLiteral("owner")};
            c.key = runTask(approvalKeys->create(device)).value();
            c.issuer = sync::ApprovalCertificate::rootIssuer;
            c.issued = 1740817800000;
            c.certify = true;
            // The signature covers the certificate's signing bytes, so it is made last, once the
            // other fields are set. A field changed after this line would no longer match it.
            c.sig = company.rootKey().signNow(c.signingBytes());
            tarvo::testing::addApprover(head->services(), c);
            certificate = c;
        } else {
            // No store is made on this path, so a test that passes false must not touch `store`.
            platform.answer = FakePlatform::keepsNoKeys(true);
        }
        // Filled by position, so the order of the values must follow the struct. The address
        // carries the port the running head was given.
        head_link::DeviceEnrolment enrolment{
            company.chainFor(device, key->publicKey(), sync::DeviceRole::Owner, std::nullopt, QStringLiteral("person-owner")),
            company.anchor(),
            company.secret(),
            {QStringLiteral("127.0.0.1:%1").arg(head->port())},
            std::nullopt,
            certificate,
            std::nullopt,
            std::nullopt};
        link = std::make_shared<head_link::ShellLink>(std::make_shared<head_link::HeadLink>(key, enrolment),
                                                      [](const head_link::DeviceEnrolment&) {});
        backend = std::make_unique<approvals::PhoneApprovalBackend>(enrolment, link, approvalKeys);
    }

    // A leave request that waits for the owner.
    QString leaveRequest()
    {
        // The flow is saved through the phone's own backend, so ownerPhone() must have run. Its
        // "leave.request" matches the entity type submitted below, and it has to exist before the
        // request is raised.
        const Json flow = tarvo::testing::ownerDecidesFlow(QStringLiteral("Leave"), QStringLiteral("leave_request_1"),
                                                           QStringLiteral("leave.request"));
        runTask(backend->command(QStringLiteral("approval.saveFlow"), Json{{"flow", flow}}));
        tarvo::testing::ApprovalSubmission submission;
        submission.entityType = QStringLiteral("leave.request");
        submission.entityId = QStringLiteral("leave-1");
        submission.requester.device = QStringLiteral("phone-budi");
        submission.requester.person = QStringLiteral("person-budi");
        submission.metadata = Json{{"days", 2}, {"reason", "Family"}};
        // An empty id means that no request was raised; the tests assert on that before they ask.
        return tarvo::testing::raiseApprovalRequest(head->services(), submission).value_or(QString());
    }

    // What the page hears for an ask through a bridge over the phone's approval port, with the
    // person choosing `choice` in the sheet.
    Json ask(const QString& request, std::optional<BridgeChoice> choice)
    {
        QStringList scripts;
        // Each ask gets a new bridge, so nothing but the backend and the head carries over between
        // two asks. The callbacks refer to the local `scripts`, which holds because runTask()
        // finishes the task before this method returns.
        SigningBridge bridge(
            std::make_shared<ApprovalsBridge>(backend.get()),
            [choice](std::shared_ptr<PendingApproval>, BridgeAsk) { return chosen(choice); },
            [] { return yes(); }, [&scripts](QString script) { return record(&scripts, std::move(script)); });
        // The page always asks for "approved" here; what gets signed is `choice`, which may
        // differ.
        runTask(bridge.receive(QString::fromUtf8(json::dump(
            Json{{"id", "a1"}, {"type", "decide"}, {"request", request}, {"input", Json{{"action", "approved"}}}}))));
        // With no answer, or more than one, the result is JSON null, which equals none of the
        // expected answers.
        if (scripts.size() != 1)
            return nullptr;
        // Cuts the call down to its second argument: the prefix goes from the front and the two
        // characters ");" from the end, so `... ("a1", {"ok":true});` leaves {"ok":true}.
        const QString prefix = QStringLiteral("window.tarvoShellReply && window.tarvoShellReply(\"a1\", ");
        return json::parse(scripts[0].sliced(prefix.size(), scripts[0].size() - prefix.size() - 2).toUtf8());
    }
    // These are functions with parameters rather than coroutine lambdas with captures: a coroutine
    // keeps its parameters in its own frame, while captures would go away with the lambda.
    static QCoro::Task<std::optional<BridgeChoice>> chosen(std::optional<BridgeChoice> choice) { co_return choice; }
    static QCoro::Task<bool> yes() { co_return true; }
    static QCoro::Task<void> record(QStringList* scripts, QString script)
    {
        scripts->append(script);
        co_return;
    }

    Language languageBefore = Language::English;
    QTemporaryDir data;
    std::unique_ptr<tarvo::testing::HeadProgram> head;
    // The device's own key, used for its chain and its link to the head. The approval key is a
    // separate one, made in ownerPhone().
    std::shared_ptr<sync::P256SoftwareKey> key =
        std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("owner-phone")));
    // Declared before the store and the approval keys built on it, so it is destroyed after them.
    FakePlatform platform;
    std::unique_ptr<SoftwareKeyStorePlatform> store;
    std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeys;
    std::shared_ptr<head_link::ShellLink> link;
    std::unique_ptr<approvals::PhoneApprovalBackend> backend;
};

} // namespace

TEST_F(ApprovalsBridgeTest, ADecisionAskedByThePageIsSignedWithTheApprovalKeyAndTakenByTheHead)
{
    ownerPhone(true);
    const QString id = leaveRequest();
    ASSERT_FALSE(id.isEmpty());

    // The person rejects in the sheet, with a comment.
    EXPECT_EQ(ask(id, BridgeChoice{BridgeAction::rejected, QStringLiteral("Not now")}), Json({{"ok", true}}));
    // The prompt follows the choice in the sheet, not the "approved" the page asked for.
    EXPECT_EQ(store->reasons, std::vector<QString>{QStringLiteral("Reject: Leave")});
    EXPECT_EQ(tarvo::testing::approvalStatusOf(head->services(), id), QStringLiteral("rejected"));

    // Decided already: the request no longer waits for this phone.
    const Json again = ask(id, BridgeChoice{BridgeAction::approved, std::nullopt});
    EXPECT_EQ(again.at("code"), "forbidden");
    // Still the one prompt from the first ask: the second was refused before the key was used.
    EXPECT_EQ(store->reasons.size(), 1u);
}

TEST_F(ApprovalsBridgeTest, ThePersonMayDeclineTheKeysPrompt)
{
    ownerPhone(true);
    const QString id = leaveRequest();
    store->decline = true;
    EXPECT_EQ(ask(id, BridgeChoice{BridgeAction::approved, std::nullopt}), Json({{"ok", false}, {"code", "cancelled"}}));
    // The refused prompt stops the decision before it is sent, so the head still has the request
    // open.
    EXPECT_EQ(tarvo::testing::approvalStatusOf(head->services(), id), QStringLiteral("in_progress"));
}

TEST_F(ApprovalsBridgeTest, APhoneWithoutAnApprovalKeyIsRefused)
{
    // As on Linux and Windows: the platform keeps no approval key.
    ownerPhone(false);
    // No request called "any" exists. The answer names the lacking key because that is checked
    // before the request is looked up.
    EXPECT_EQ(ask(QStringLiteral("any"), BridgeChoice{BridgeAction::approved, std::nullopt}),
              Json({{"ok", false}, {"code", "forbidden"}, {"message", "This phone holds no approval key"}}));
}
