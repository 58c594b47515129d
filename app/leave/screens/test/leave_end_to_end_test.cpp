// Leave between two devices over the test head: a staff member asks, the owner sees the request
// among everyone's, decides it in the approvals with a signed decision, and the staff member's
// page shows the decision and the balance that follows from it.
#include "approvals/decision.h"
#include "approvals/model.h"
#include "leave/leave_backend.h"
#include "leave/screens/ask_form.h"
#include "leave/screens/leave_admin_page.h"
#include "leave/screens/leave_page.h"

#include "testing/head_program/person_devices.h"
#include "testing/head_program/services/approvals.h"
#include "testing/screens/feature_screen_fixture.h"
#include "ui/app_button.h"
#include "ui/app_text.h"
#include "ui/date_picker.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/switch_row.h"
#include "ui/tile_list_view.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tarvo;
using namespace tarvo::leave;
using namespace std::chrono_literals;
using tarvo::testing::PersonDevice;
using tarvo::testing::PortOverLink;
using tarvo::testing::runTask;

namespace {

// Both devices talk to one head over their own links. Pages run on PortOverLink backends, while
// steps outside the leave screens, such as saving a flow or deciding, go to the head as raw calls.
class LeaveEndToEndTest : public tarvo::testing::TwoDevicesTest {
protected:
    // The owner may decide: an approval key certified by the company's root, and a flow that
    // sends every leave request to the owner.
    void ownerDecidesLeave()
    {
        // Kept in the fixture because the same key is used twice: its public half is certified
        // here, and ownerApprovesWaitingRequest() signs with it later.
        ownerApprovalKey = std::make_unique<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("owner-approval")));
        sync::ApprovalCertificate certificate;
        certificate.company = head->company().id();
        certificate.person = QStringLiteral("person-owner");
        certificate.device = owner->key->deviceId();
        certificate.name = QStringLiteral("Owner");
        certificate.roles = {QStringLiteral("owner")};
        certificate.key = ownerApprovalKey->publicKey();
        certificate.issuer = sync::ApprovalCertificate::rootIssuer;
        certificate.issued = 1740817800000;
        certificate.certify = true;
        // Signed after the other fields are set, since the signature covers the bytes taken from
        // the certificate at this moment. A field changed afterwards would no longer match it.
        certificate.sig = head->company().rootKey().signNow(certificate.signingBytes());
        tarvo::testing::addApprover(head->services(), certificate);
        const Json flow = tarvo::testing::ownerDecidesFlow(QStringLiteral("Leave"), QStringLiteral("leave_owner"), QStringLiteral("leave.request"));
        // The flow has to be in place before a leave request is sent: without one the head
        // approves the request at once and nothing reaches the owner's inbox.
        runTask(owner->link->command(QStringLiteral("approval.saveFlow"), Json{{"flow", flow}}));
    }

    // The owner approves the one request waiting for them, signed with their approval key.
    void ownerApprovesWaitingRequest()
    {
        const Json inbox = runTask(owner->link->call(QStringLiteral("approval.inbox"), Json::object()));
        // A failed ASSERT returns from this helper only. The calling test carries on and then
        // fails in its own waits.
        ASSERT_EQ(inbox.size(), 1u);
        const approvals::ApprovalRequest request = approvals::ApprovalRequest::fromJson(inbox.at(0).at("request"));
        const approvals::ApprovalRequestStep step = approvals::ApprovalRequestStep::fromJson(inbox.at(0).at("step"));
        approvals::ApprovalDecision decision;
        decision.action = approvals::ApprovalActionType::approved;
        decision.request = request.id;
        decision.step = step.id;
        // The subject is worked out from the request just fetched, so the decision is tied to what
        // the head holds and not to values repeated in the test.
        decision.subject = approvals::requestSubject(request);
        decision.actor = QStringLiteral("person-owner");
        decision.atMs = QDateTime::currentMSecsSinceEpoch();
        approvals::SignedDecision signedDecision;
        signedDecision.decision = decision;
        // The key field carries the owner's device id, the same id the certificate has as its
        // device, although the signature on the next line is made with the approval key.
        signedDecision.key = owner->key->deviceId();
        signedDecision.sig = ownerApprovalKey->signNow(decision.signingBytes());
        runTask(owner->link->call(QStringLiteral("approval.decide"), Json{{"decision", signedDecision.toJson()}}));
    }

    // Gives an empty string while the page has no content or no balance row, so the polling waits
    // can call it before the first answer has come.
    static QString balanceOf(LeavePage* page)
    {
        if (!page->content() || page->content()->balanceRows().isEmpty())
            return QString();
        return page->content()->balanceRows()[0].trailing();
    }

    // Null until ownerDecidesLeave() has run, so that call must come before
    // ownerApprovesWaitingRequest().
    std::unique_ptr<sync::P256SoftwareKey> ownerApprovalKey;
};

} // namespace

TEST_F(LeaveEndToEndTest, StaffAsksOwnerDecidesAndTheBalanceFollows)
{
    // Must precede the request below, or it would be approved without ever showing as waiting.
    ownerDecidesLeave();
    // The last argument is false for the staff member and true for the owner's port further down.
    // With false the page has no button to everyone's leave, as checked below.
    auto staffPort = std::make_shared<PortOverLink<LeaveBackend>>(staff->link, QStringLiteral("leave"), false);
    Container staffScope(std::vector<Override>{leaveBackendProvider.overrideWithValue(std::shared_ptr<LeaveBackend>(staffPort))});
    auto* page = show(new LeavePage(staffScope));
    // Answers come over the link, so the test polls up to kWait, and a time-out prints the balance
    // last shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return balanceOf(page) == QStringLiteral("Days left: 12"); }, kWait)) << balanceOf(page).toStdString();
    EXPECT_EQ(page->everyoneButton(), nullptr);

    // Half a day, in three days' time.
    page->askButton()->activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPanel<AskForm>() != nullptr; }, kWait));
    AskForm* form = topPanel<AskForm>();
    // A day of this year, as balances are yearly.
    const QDate today = QDate::currentDate();
    // On 30 December three days ahead is 2 January, which would count against another year's
    // balance, so today is used instead.
    const QDate day = today.addDays(3).year() == today.year() ? today.addDays(3) : today;
    form->setRange(ui::DateRange{day, day});
    // The range must be a single day by now, as the half-day choice applies to one day only.
    form->halfDaySwitch()->activate();
    form->sendButton()->activate();
    // No route on top means the form has closed, which it does once the head takes the request. If
    // it stays open, the snackbar text printed here holds the reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return topRoute() == nullptr; }, kWait)) << snackbarText().toStdString();
    // The new row comes from the page reading its leave again. The test itself does not refresh
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->content()->requestRows().size() == 1; }, kWait));
    EXPECT_EQ(page->content()->requestRows()[0].subtitle(), QStringLiteral("Days: \u00BD \u00B7 Waiting for approval"));

    // The owner sees it under everyone's leave, by the staff member's name.
    auto ownerPort = std::make_shared<PortOverLink<LeaveBackend>>(owner->link, QStringLiteral("leave"), true);
    auto* admin = new LeaveAdminPage(ownerPort);
    showForOwner(admin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return admin->requestsContent() && admin->requestsContent()->rows().size() == 1; }, kWait));
    // The title joins the person's name and the type's name, where the staff member's own page
    // shows no name.
    EXPECT_EQ(admin->requestsContent()->rows()[0].title(), QStringLiteral("Sari \u00B7 Cuti tahunan"));

    // Decided: both devices hear of it, and the staff member has half a day less.
    ownerApprovesWaitingRequest();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->content()->requestRows()[0].subtitle() == QStringLiteral("Days: \u00BD \u00B7 Approved"); }, kWait))
        << page->content()->requestRows()[0].subtitle().toStdString();
    // Balances are kept in half days: 12 days are 24, less 1 for this request leaves 23, shown as
    // 11½.
    EXPECT_TRUE(QTest::qWaitFor([&] { return balanceOf(page) == QStringLiteral("Days left: 11\u00BD"); }, kWait))
        << balanceOf(page).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return admin->requestsContent()->rows()[0].subtitle().endsWith(QStringLiteral("Approved")); },
                                kWait));
}

// Works on the head's calls directly, without pages, to pin down the argument names, the counting
// in half days and the refusal a member gets.
TEST_F(LeaveEndToEndTest, MembersAskWithTheSpecifiedArgumentsAndCannotKeepTheLists)
{
    const QString year = QString::number(QDate::currentDate().year());
    // Both end days count, so 7 to 8 January is two days or 4 half days. Taken from a yearly 24
    // that leaves the 20 expected below.
    const Json args{{"type", "annual"}, {"start", year + "-01-07"}, {"end", year + "-01-08"}, {"half", false}, {"reason", ""}};
    const Json first = runTask(staff->link->command(QStringLiteral("leave.request"), args));
    EXPECT_TRUE(first.contains("id"));
    const Json me = runTask(staff->link->call(QStringLiteral("leave.me"), Json::object()));
    EXPECT_EQ(me.at("requests").size(), 1u);
    // Without a flow a request is approved at once: two days less.
    EXPECT_EQ(me.at("balances").at("annual"), 20);
    // The failure line is reached only if the call returns. An exception of another type is not
    // caught here and fails the test as well.
    try {
        runTask(staff->link->call(QStringLiteral("leave.requests"), Json::object()));
        ADD_FAILURE() << "a member read everyone's leave";
    } catch (const sync::CallFailed& e) {
        EXPECT_EQ(e.code(), QStringLiteral("forbidden"));
    }

    // Holidays: kept by day, and not counted as leave.
    runTask(owner->link->command(QStringLiteral("leave.saveHoliday"), Json{{"day", year + "-01-09"}, {"name", "Libur"}}));
    // The range starts on the holiday saved just before, so of its two days only the 10th counts:
    // 2 half days instead of 4.
    const Json overHoliday = runTask(staff->link->command(
        QStringLiteral("leave.request"),
        Json{{"type", "annual"}, {"start", year + "-01-09"}, {"end", year + "-01-10"}, {"half", false}, {"reason", ""}}));
    EXPECT_TRUE(overHoliday.contains("id"));
    const Json after = runTask(staff->link->call(QStringLiteral("leave.me"), Json::object()));
    // Index 1 is the second request, later than the first both in sending order and in start day.
    EXPECT_EQ(after.at("requests").at(1).at("half_days"), 2);
    EXPECT_EQ(after.at("holidays"), (Json::array({Json{{"day", year + "-01-09"}, {"name", "Libur"}}})));
}

// The page's port is opened for "leave" alone, yet the cancelling happens through an approvals
// command, so the page can follow only if the head announces the change under "leave" as well.
TEST_F(LeaveEndToEndTest, ACancelledApprovalReachesTheLeavePageThatFollowsOnlyLeave)
{
    ownerDecidesLeave();
    auto staffPort = std::make_shared<PortOverLink<LeaveBackend>>(staff->link, QStringLiteral("leave"), false);
    Container staffScope(std::vector<Override>{leaveBackendProvider.overrideWithValue(std::shared_ptr<LeaveBackend>(staffPort))});
    auto* page = show(new LeavePage(staffScope));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->content() != nullptr; }, kWait));
    const QString year = QString::number(QDate::currentDate().year());
    // Sent past the form, straight over the staff link, so the row can reach the page only through
    // a new read of its leave.
    runTask(staff->link->command(QStringLiteral("leave.request"), Json{{"type", "annual"}, {"start", year + "-01-07"},
                                                                        {"end", year + "-01-07"}, {"half", false}, {"reason", ""}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->content()->requestRows().size() == 1; }, kWait));
    EXPECT_TRUE(page->content()->requestRows()[0].subtitle().endsWith(QStringLiteral("Waiting for approval")));

    // The request is cancelled in the approvals: the head tells "leave" too, and the page follows.
    const Json mine = runTask(staff->link->call(QStringLiteral("approval.requests"), Json{{"mine", true}}));
    ASSERT_EQ(mine.size(), 1u);
    // The id is the one listed by the approvals, as the cancel command belongs to them and not to
    // leave.
    runTask(staff->link->command(QStringLiteral("approval.cancel"),
                                 Json{{"id", mine.at(0).at("id")}, {"reason", "Plans changed"}}));
    // A cancelled request keeps its row and changes its status, so row 0 is still there to read.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->content()->requestRows()[0].subtitle().endsWith(QStringLiteral("Cancelled")); }, kWait))
        << page->content()->requestRows()[0].subtitle().toStdString();
}
