// The approval screens end to end: phones whose approval keys live in a platform key store (a
// software key store here, as no platform of these tests keeps hardware keys) approve, reject and
// delegate through the screens over real shell links, and the test head checks every decision
// against the company's approval certificates before it moves the request on.
#include "screens_fixture.h"

#include "approvals/pending_decision.h"
#include "approvals/screens/approval_widgets.h"
#include "approvals/screens/approvers_tab.h"
#include "approvals/screens/decision_sheet.h"
#include "approvals/screens/flow_editor.h"
#include "approvals/screens/request_actions.h"
#include "approvals/screens/request_page.h"

#include "core/base64.h"
#include "sync/identity/key_fingerprint.h"
#include "testing/approvals/approval_company.h"
#include "ui/app_field.h"
#include "ui/app_segmented.h"
#include "ui/app_select.h"
#include "ui/app_text.h"
#include "ui/option_row.h"
#include "ui/snackbar.h"
#include "ui/tile_list_view.h"
#include "ui/watched.h"

#include <QElapsedTimer>
#include <QThread>

#include <map>

namespace tarvo::approvals::testing {
namespace {

using tarvo::testing::ApprovalCompany;
using tarvo::testing::ApprovalPhone;
using tarvo::testing::stepStatuses;

// Waits, as long as a loaded machine may need, until `done` holds.
template <typename F>
bool waitUntil(F done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    tarvo::testing::processEvents();
    return true;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ui::Animations::setInstant(true); }
    void TearDown() override
    {
        ui::dismissAppToast();
        ui::dismissSnackbar();
        windows.clear();
        tarvo::testing::processEvents();
        ui::Animations::setInstant(false);
    }

    // The approvals page of a phone, in a window of its own.
    ApprovalPage* pageOf(ApprovalPhone& phone)
    {
        auto* page = new ApprovalPage(phone.backend.get());
        windows[phone.device] = std::make_unique<tarvo::testing::OffscreenPage>(page, QSize(1280, 800));
        EXPECT_TRUE(waitUntil([page] { return page->view()->showing() != ui::WatchedView::Showing::spinner; }));
        EXPECT_EQ(page->view()->showing(), ui::WatchedView::Showing::content);
        return page;
    }

    template <typename T = QWidget>
    T* in(ApprovalPhone& phone, const QString& name) const
    {
        for (T* w : windows.at(phone.device)->window()->findChildren<T*>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
        tarvo::testing::processEvents();
    }

    // Opens the request of the first line of a tab (once it shows `rows` lines) on the phone's
    // page and waits for the request's actions.
    RequestPage* openFirst(ApprovalPhone& phone, ApprovalPage* page, ApprovalTab tab = ApprovalTab::inbox, int rows = 1)
    {
        page->selectTab(tab);
        ui::TileListView* list = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            list = page->tabBody(tab)->findChild<ui::TileListView*>(QStringLiteral("approval-request-list"));
            return list && list->isVisible() && list->keyedModel()->rowCount() == rows;
        }));
        if (!list)
            return nullptr;
        list->setFocus();
        list->setCurrentIndex(list->keyedModel()->index(0));
        QTest::keyClick(list, Qt::Key_Return);
        RequestPage* request = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            request = in<RequestPage>(phone, QStringLiteral("request-page"));
            return request && request->actions();
        }));
        return request;
    }

    bool headSays(ApprovalPhone& viewer, const QString& id, const QStringList& steps)
    {
        return waitUntil([&] { return stepStatuses(head.requestOnHead(viewer, id)) == steps; });
    }

    LanguageScope english{Language::English};
    ApprovalCompany head;
    std::map<QString, std::unique_ptr<tarvo::testing::OffscreenPage>> windows;
};

TEST_F(EndToEnd, ApproveRejectAndDelegateThroughTheScreens)
{
    auto [owner, sari, andi, budi] = head.staff(true);
    head.leaveFlow(owner, QStringLiteral("person-sari"));
    const QString first = head.raiseLeave(budi, 3);

    // The owner's step does not wait yet: the owner may only comment.
    RequestPage* ownersView = openFirst(owner, pageOf(owner), ApprovalTab::requests);
    ASSERT_NE(ownersView, nullptr);
    EXPECT_EQ(ownersView->actions()->shownActions(), QStringList{"comment"});

    // Sari approves her step.
    ApprovalPage* sarisPage = pageOf(sari);
    RequestPage* request = openFirst(sari, sarisPage);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->actions()->shownActions(), (QStringList{"comment", "delegate", "reject", "approve"}));
    click(request->actions()->button(QStringLiteral("approve")));
    ASSERT_TRUE(headSays(owner, first, {"approved", "in_progress"}));
    EXPECT_EQ(sari.prompts(), std::vector<QString>{QStringLiteral("Approve: Leave")});
    EXPECT_TRUE(waitUntil([] { return ui::currentAppToast() && ui::currentAppToast()->message() == QStringLiteral("Decision recorded"); }));
    // Her page follows the head: the step no longer waits for her.
    EXPECT_TRUE(waitUntil([&] { return request->actions() && request->actions()->shownActions() == QStringList{"comment"}; }));

    // Now it waits for the owner, whose open page offers the decision; the owner rejects it.
    ASSERT_TRUE(waitUntil([&] { return ownersView->actions() && ownersView->actions()->button(QStringLiteral("reject")); }));
    click(ownersView->actions()->button(QStringLiteral("reject")));
    auto* reason = in<ui::AppField>(owner, QStringLiteral("approval-ask-field"));
    ASSERT_NE(reason, nullptr);
    QTest::keyClicks(reason->editor(), QStringLiteral("Too long"));
    click(in<ui::AppButton>(owner, QStringLiteral("approval-ask-send")));
    ASSERT_TRUE(headSays(budi, first, {"approved", "rejected"}));
    EXPECT_EQ(owner.prompts(), std::vector<QString>{QStringLiteral("Reject: Leave")});
    const Json rejected = head.requestOnHead(budi, first);
    EXPECT_EQ(rejected.at("request").at("status"), "rejected");
    EXPECT_EQ(rejected.at("actions").back().at("comments"), "Too long");
    EXPECT_TRUE(SignedDecision::fromJson(rejected.at("actions").back().at("proof")).verifies(*owner.approvalKey));
    // A final request has no action bar.
    EXPECT_TRUE(waitUntil([&] { return ownersView->actions() == nullptr; }));

    // Sari hands her step of another request to Andi (neither she nor Budi is offered).
    const QString second = head.raiseLeave(budi, 1);
    request->bar()->backRequested();
    tarvo::testing::processEvents();
    request = openFirst(sari, sarisPage);
    ASSERT_NE(request, nullptr);
    click(request->actions()->button(QStringLiteral("delegate")));
    QStringList offered;
    for (auto* option : windows.at(sari.device)->window()->findChildren<ui::OptionRow*>())
        if (option->isVisible())
            offered.append(option->text());
    EXPECT_EQ(offered, (QStringList{"Andi", "Ibu Ani"}));
    click(in<ui::OptionRow>(sari, QStringLiteral("approval-pick-person-andi")));
    ASSERT_TRUE(waitUntil([&] { return runTask(andi.backend->call(QStringLiteral("approval.inbox"))).size() == 1; }));
    EXPECT_EQ(sari.prompts().back(), QStringLiteral("Delegate: Leave"));

    // Andi approves it from his inbox.
    ApprovalPage* andisPage = pageOf(andi);
    RequestPage* andisView = openFirst(andi, andisPage);
    ASSERT_NE(andisView, nullptr);
    click(andisView->actions()->button(QStringLiteral("approve")));
    ASSERT_TRUE(headSays(budi, second, {"approved", "in_progress"}));

    // The owner decides the last step as the back office's signing bridge does: the pending
    // decision, the decision sheet, then the signed decision.
    const PendingDecision pending = runTask(PendingDecision::read(owner.backend.get(), second));
    auto sheet = showDecisionSheet(windows.at(owner.device)->window(), pending, ApprovalActionType::approved, std::nullopt);
    tarvo::testing::processEvents();
    auto* shown = in<DecisionSheet>(owner, QStringLiteral("decision-sheet"));
    ASSERT_NE(shown, nullptr);
    click(shown->confirmButton());
    const std::optional<DecisionChoice> choice = runTask(std::move(sheet));
    ASSERT_EQ(choice, (DecisionChoice{ApprovalActionType::approved, std::nullopt}));
    runTask(signAndSend(owner.backend.get(), pending.decision(*choice, owner.backend->me(), QDateTime::currentDateTimeUtc()),
                        pending.reason(choice->action)));
    ASSERT_TRUE(headSays(budi, second, {"approved", "approved"}));
    EXPECT_EQ(head.outcomes, (QList<QPair<QString, bool>>{{first, false}, {second, true}}));
}

TEST_F(EndToEnd, WithoutAnApprovalKeyThePageOffersNoDecision)
{
    auto [owner, sari, andi, budi] = head.staff(true);
    head.leaveFlow(owner, QStringLiteral("person-sari"));
    head.raiseLeave(budi, 2);
    // Budi's platform keeps no approval keys: his page has the requests tab alone.
    ApprovalPage* page = pageOf(budi);
    EXPECT_EQ(page->tabs(), QList<ApprovalTab>{ApprovalTab::requests});
    RequestPage* request = openFirst(budi, page, ApprovalTab::requests);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->actions()->shownActions(), (QStringList{"comment", "cancel"}));

    // He cancels his request through the screen.
    click(request->actions()->button(QStringLiteral("cancel")));
    QTest::keyClicks(in<ui::AppField>(budi, QStringLiteral("approval-ask-field"))->editor(), QStringLiteral("Not needed"));
    click(in<ui::AppButton>(budi, QStringLiteral("approval-ask-send")));
    ASSERT_TRUE(waitUntil([&] { return request->actions() == nullptr; }));
    EXPECT_TRUE(budi.prompts().empty());
}

TEST_F(EndToEnd, AnOwnerMakesAnAskingPhoneAnApproverAndSavesAFlow)
{
    ApprovalPhone& owner = head.phone(QStringLiteral("owner-phone"), QStringLiteral("person-owner"), sync::DeviceRole::Owner, true);
    head.makeApprover(owner, QStringLiteral("Ibu Ani"), {QStringLiteral("owner")}, true);
    ApprovalPhone& dewi = head.phone(QStringLiteral("phone-dewi"), QStringLiteral("person-dewi"), sync::DeviceRole::Member, true);
    runTask(dewi.backend->command(QStringLiteral("approval.askToApprove"),
                                  Json{{"key", base64::encodeUrl(*dewi.approvalKey)}, {"name", "Dewi"}}));

    ApprovalPage* page = pageOf(owner);
    page->selectTab(ApprovalTab::approvers);
    ui::AppButton* make = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (make = in<ui::AppButton>(owner, QStringLiteral("approver-make"))) != nullptr; }));
    click(make);
    auto* dialog = in<CertifyDialog>(owner, QStringLiteral("certify-dialog"));
    ASSERT_NE(dialog, nullptr);
    // The fingerprint the owner compares with the one on Dewi's phone.
    EXPECT_EQ(dialog->fingerprintLine()->text(), QStringLiteral("Key fingerprint: ") + sync::keyFingerprint(*dewi.approvalKey));
    const QStringList roles = ApproverAsk::splitRoles(dialog->rolesField()->text());
    click(dialog->saveButton());
    ASSERT_TRUE(waitUntil([&] { return in<CertifyDialog>(owner, QStringLiteral("certify-dialog")) == nullptr; }));
    EXPECT_EQ(owner.prompts().back(), QStringLiteral("Make Dewi an approver"));
    // The head's notice reloads the asks and the lookup: Dewi moves to the approvers.
    ASSERT_TRUE(waitUntil([&] { return in<InfoLine>(owner, QStringLiteral("approver-person-dewi")) != nullptr; }));
    EXPECT_EQ(in<InfoLine>(owner, QStringLiteral("approver-ask")), nullptr);
    const Json mine = runTask(dewi.backend->call(QStringLiteral("approval.myCertificate")));
    EXPECT_EQ(sync::ApprovalCertificate::fromJson(mine).roles, roles);

    // A flow made in the editor reaches the head and shows in the flows tab.
    page->selectTab(ApprovalTab::flows);
    tarvo::testing::processEvents();
    click(in<QWidget>(owner, QStringLiteral("approval-add-flow")));
    auto* editor = in<FlowEditor>(owner, QStringLiteral("flow-editor"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->nameField()->editor(), QStringLiteral("Leave"));
    click(static_cast<QWidget*>(editor->actionChoice())->findChild<QWidget*>(QStringLiteral("select-row")));
    click(in<QWidget>(owner, QStringLiteral("select-option-0")));
    click(editor->saveButton());
    ASSERT_TRUE(waitUntil([&] { return in<FlowEditor>(owner, QStringLiteral("flow-editor")) == nullptr; }));
    const Json flows = runTask(owner.backend->call(QStringLiteral("approval.flows")));
    ASSERT_EQ(flows.size(), 1u);
    EXPECT_EQ(flows[0].at("entity_type"), "leave.request");
    EXPECT_TRUE(json::getString(flows[0], "code").startsWith(QStringLiteral("leave_request_")));
    ASSERT_TRUE(waitUntil([&] {
        auto* list = page->tabBody(ApprovalTab::flows)->findChild<ui::TileListView*>(QStringLiteral("approval-flow-list"));
        return list && list->keyedModel()->rowCount() == 1;
    }));
}

} // namespace
} // namespace tarvo::approvals::testing
