// Claims between two devices over the test head: a staff member claims with a receipt photo, the
// owner sees it among everyone's claims to pay, opens the photo and marks the claim paid, and the
// staff member's page shows it paid.
#include "expense/expense_backend.h"
#include "expense/screens/claim_form.h"
#include "expense/screens/expense_page.h"
#include "expense/screens/receipt_dialog.h"

#include "testing/head_program/person_devices.h"
#include "testing/screens/feature_screen_fixture.h"
#include "ui/app_dialog.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/picture_view.h"
#include "ui/suggestion_field.h"
#include "ui/tile_list_view.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvo;
using namespace tarvo::expense;
using namespace std::chrono_literals;
using tarvo::testing::PersonDevice;
using tarvo::testing::PortOverLink;
using tarvo::testing::runTask;

namespace {

// Takes the place of the file dialog and the shrinking by giving a ready JPEG. Its 300 by 400
// pixels are under the 1600 limit of the receipt dialog, so the owner must later see exactly that
// size.
QCoro::Task<std::optional<ReceiptPhoto>> photoOfAReceipt(QObject*)
{
    QImage image(300, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 75);
    co_return ReceiptPhoto{bytes, QStringLiteral("image/jpeg")};
}

using ExpenseEndToEndTest = tarvo::testing::TwoDevicesTest;

} // namespace

TEST_F(ExpenseEndToEndTest, StaffClaimsWithAPhotoAndTheOwnerPaysIt)
{
    auto staffPort = std::make_shared<PortOverLink<ExpenseBackend>>(staff->link, QStringLiteral("expense"), false);
    auto picker = std::make_shared<ReceiptPicker>();
    picker->pick = photoOfAReceipt;
    Container staffScope(std::vector<Override>{
        expenseBackendProvider.overrideWithValue(std::shared_ptr<ExpenseBackend>(staffPort)),
        receiptPickerProvider.overrideWithValue(picker)});
    auto* page = show(new ExpensePage(staffScope));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->content() != nullptr; }, kWait));
    EXPECT_TRUE(page->content()->showsEmptyLine());

    page->newButton()->activate();
    settle();
    auto* form = topPanel<ClaimForm>();
    ASSERT_NE(form, nullptr);
    // The dot groups thousands, so this claims 45000; the row further down shows it again as Rp
    // 45.000.
    form->amountField()->setText(QStringLiteral("45.000"));
    form->categoryField()->setText(QStringLiteral("Parking"));
    form->receiptRow()->activate();
    // The photo comes through the picker's task, so sending waits for it; sent earlier, the claim
    // could go without its receipt and the row would have no action.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->photo().has_value(); }, kWait));
    form->sendButton()->activate();
    // A refused claim would leave the form open, so having no route on top stands for success; on
    // a time-out the snackbar's text goes into the failure message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return topRoute() == nullptr; }, kWait)) << snackbarText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->content()->rows().size() == 1; }, kWait));
    EXPECT_EQ(page->content()->rows()[0].title(), QStringLiteral("Rp 45.000 \u00B7 Parking"));
    // The head hands the claim back already approved; no step in this test approves it.
    EXPECT_TRUE(page->content()->rows()[0].subtitle().endsWith(QStringLiteral("Approved, not paid yet")));
    ASSERT_TRUE(page->content()->rows()[0].hasAction());

    // The owner: to pay, with the photo behind the row.
    auto ownerPort = std::make_shared<PortOverLink<ExpenseBackend>>(owner->link, QStringLiteral("expense"), true);
    auto* admin = new ExpenseAdminPage(ownerPort);
    showForOwner(admin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return admin->content() && admin->content()->toPayRows().size() == 1; }, kWait));
    EXPECT_EQ(admin->content()->toPayRows()[0].title(), QStringLiteral("Sari \u00B7 Rp 45.000"));
    // Activating the row opens its receipt, while the row's action, used further down, marks the
    // claim paid.
    admin->content()->toPayRows()[0].activate();
    ReceiptDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up afresh on each try, as the route may open late. The wait ends when the
            // load has ended, well or badly; the next check tells which.
            dialog = tarvo::testing::topPanelIn<ReceiptDialog>(admin);
            return dialog && dialog->showing() != ReceiptDialog::Showing::loading;
        },
        kWait));
    EXPECT_EQ(dialog->showing(), ReceiptDialog::Showing::picture);
    EXPECT_EQ(dialog->picture()->image().size(), QSize(300, 400));
    // Closed first, so that the next panel found over the page is the question about paying.
    ui::dismissEnclosingRoute(dialog);
    tarvo::testing::processEvents();

    admin->content()->toPayRows()[0].activateAction();
    // Paying is asked first.
    ui::AppDialog* sure = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sure = tarvo::testing::topPanelIn<ui::AppDialog>(admin)) != nullptr; }, kWait));
    sure->findChild<ui::AppButton*>(QStringLiteral("app-dialog-confirm"))->activate();
    // Nothing here reloads the staff member's page: the owner's payment must reach it through the
    // head.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->content()->rows()[0].subtitle().endsWith(QStringLiteral("Paid")); }, kWait))
        << page->content()->rows()[0].subtitle().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return admin->content()->toPayRows().isEmpty(); }, kWait));
}

TEST_F(ExpenseEndToEndTest, AClaimCarriesTheSpecifiedArgumentsAndBadFilesAreRefused)
{
    const Json args{{"day", "2025-05-05"}, {"amount", 1000}, {"category", "Makan"}, {"note", ""}};
    runTask(staff->link->command(QStringLiteral("expense.claim"), args));
    // The answer lists the staff member's claims; its one entry shows that the command above was
    // kept.
    EXPECT_EQ(runTask(staff->link->call(QStringLiteral("expense.me"), Json::object())).size(), 1u);
    // Each of the two is wrong in one way: the first has data with a space in it under a picture's
    // type, the second has well-formed data under a type that is no receipt.
    for (const Json& bad : {Json{{"mime", "image/jpeg"}, {"data", "not base64"}}, Json{{"mime", "text/html"}, {"data", "PGI+"}}}) {
        try {
            runTask(staff->link->call(QStringLiteral("files.put"), bad));
            // Reached only when the call did not throw. An exception of another type is not caught
            // below and fails the test too.
            ADD_FAILURE() << "the head kept " << bad.dump();
        } catch (const sync::CallFailed& e) {
            EXPECT_EQ(e.code(), QStringLiteral("invalid"));
        }
    }
    // A claim names only a file the head keeps.
    try {
        // All other fields are well formed, so the unknown receipt is what the refusal must be
        // about.
        runTask(staff->link->command(QStringLiteral("expense.claim"),
                                     Json{{"day", "2025-05-05"}, {"amount", 1}, {"category", "x"}, {"note", ""}, {"receipt", "nope"}}));
        ADD_FAILURE() << "a claim named a file the head does not keep";
    } catch (const sync::CallFailed& e) {
        EXPECT_EQ(e.code(), QStringLiteral("invalid"));
    }
}
