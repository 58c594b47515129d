// The back office's asks are confirmed on the approvals' decision sheet: what the page asked fills
// it in, and the person's choice (or none) goes back to the signing bridge.
#include "tarvo_app/person_sections.h"

#include "approvals/screens/decision_sheet.h"
#include "back_office/approvals_bridge.h"
#include "testing/approvals/fake_approval_backend.h"
#include "testing/enrol/enrol_head.h"
#include "testing/run_task.h"
#include "ui/app_button.h"
#include "ui/app_field.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::app;
using back_office::BridgeAction;
using back_office::BridgeChoice;
using tarvo::testing::runTask;

namespace {

// Both the single-request reply and the inbox reply use this request, so the two agree on its id
// and status.
Json requestJson()
{
    return Json{{"id", "req-1"},          {"flow_id", "flow-1"},       {"entity_type", "leave.request"},
                {"entity_id", "leave-1"}, {"requester_id", "person-b"}, {"current_step", 1},
                {"total_steps", 1},       {"status", "in_progress"},   {"submitted_at", "2025-03-01T08:30:00Z"},
                {"created_at", "2025-03-01T08:30:00Z"}};
}

// Shows a plain window for the sheet to open over and answers the approvals' calls with fixed
// JSON. The pending approval is read through a real ApprovalsBridge, so the sheet is given the
// same type of object the back office would hand over.
class BackOfficeSheetTest : public ::testing::Test {
protected:
    BackOfficeSheetTest()
    {
        backend.trustAnchor = tarvo::testing::EnrolCompany().anchor();
        // Two methods are answered by name, and any other call gets an empty list instead of an
        // error.
        backend.handler = [](const QString& name, const Json&) -> Json {
            if (name == QLatin1String("approval.request"))
                return Json{{"request", requestJson()}, {"steps", Json::array()}, {"actions", Json::array()}};
            if (name == QLatin1String("approval.inbox")) {
                // The step's request_id repeats the request's "req-1", and it is assigned to
                // person-1 while person-b is the requester.
                const Json step{{"id", "rs-1"},    {"request_id", "req-1"},     {"step_id", "fs-1"},
                                {"step_order", 1}, {"assigned_to", "person-1"}, {"status", "in_progress"},
                                {"created_at", "2025-03-01T08:30:00Z"}};
                return Json::array({Json{{"request", requestJson()}, {"step", step}}});
            }
            return Json::array();
        };
        window.resize(720, 560);
        window.show();
    }

    // The bridge ends with this call, so the result must stay usable without it. The backend is a
    // member and lives on until the test is over.
    std::shared_ptr<back_office::PendingApproval> pending()
    {
        back_office::ApprovalsBridge bridge(&backend);
        return runTask(bridge.pending(QStringLiteral("req-1")));
    }

    // Null when no sheet is open. A closed sheet can still be found until its deferred deletion
    // has run, which is what settle() is for.
    approvals::DecisionSheet* sheet() const
    {
        return window.window()->findChild<approvals::DecisionSheet*>(QStringLiteral("decision-sheet"));
    }

    // Objects given to deleteLater() go by a DeferredDelete event, which processEvents() alone
    // does not deliver here, so it is sent by hand. Several rounds let work queued in one round
    // run in the next.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    tarvo::testing::FakeApprovalBackend backend;
    QWidget window;
};

} // namespace

TEST_F(BackOfficeSheetTest, TheAskFillsTheSheetInAndThePersonsChoiceGoesBack)
{
    // The task is held and not yet waited for: it ends only with the person's choice, so waiting
    // here would block before the test could press anything.
    auto confirming = confirmOnSheet(&window, pending(), BridgeChoice{BridgeAction::rejected, QStringLiteral("Too long")});
    settle();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->selected(), approvals::ApprovalActionType::rejected);
    EXPECT_EQ(sheet()->commentField()->text(), QStringLiteral("Too long"));
    sheet()->select(approvals::ApprovalActionType::approved);
    QTest::mouseClick(sheet()->confirmButton(), Qt::LeftButton);
    // The ask was a rejection and the answer is an approval, so the action comes from the sheet's
    // selection. The comment was not touched and comes back as the ask filled it in.
    EXPECT_EQ(runTask(std::move(confirming)), (BridgeChoice{BridgeAction::approved, QStringLiteral("Too long")}));
}

TEST_F(BackOfficeSheetTest, AClosedSheetOrAPendingDecisionOfAnotherKindGivesNothing)
{
    auto closing = confirmOnSheet(&window, pending(), BridgeChoice{BridgeAction::approved, std::nullopt});
    settle();
    ASSERT_NE(sheet(), nullptr);
    QTest::mouseClick(sheet()->closeButton(), Qt::LeftButton);
    // Closing gives no choice at all, even though the ask had already filled in an approval.
    EXPECT_EQ(runTask(std::move(closing)), std::nullopt);

    // A pending decision the approvals did not read opens no sheet.
    struct Other final : back_office::PendingApproval {
        QString reason(BridgeAction) const override { return {}; }
    };
    auto other = confirmOnSheet(&window, std::make_shared<Other>(), BridgeChoice{});
    settle();
    // This also needs the first half's sheet to be deleted by now, because sheet() would find it
    // under the same name.
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(runTask(std::move(other)), std::nullopt);
}
