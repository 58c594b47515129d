/*
 * Drives the dialog that closes another cashier's shift, from the notice on the open-session page
 * to the stored result. Each test opens the dialog through that notice, picks a supervisor, types
 * a PIN and submits, then reads the shift back from the repository instead of relying on the
 * screen. Holding or failing a repository call in advance exposes the busy and error states. Input
 * and repository answers take effect through the event loop, so helpers and tests settle before
 * looking again.
 */
#include "pos/labels.h"
#include "pos/screens/callout.h"
#include "pos/screens/force_close_dialog.h"
#include "pos/screens/open_session_page.h"
#include "testing/pos_screens/screen_fixture.h"
#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/app_field.h"
#include "ui/field_frame.h"
#include "ui/option_row.h"
#include "ui/app_select.h"
#include "ui/app_segmented.h"
#include "ui/toast.h"

#include <QLineEdit>

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

// Citra left her shift open on this till; Ana is signed in and asks a supervisor to close it.
class ForceClose : public ScreenFixture {
protected:
    ForceClose()
    {
        // The shift must exist before the page is built, since the page looks for open shifts as
        // it loads. It is opened on this till, which is what brings up the notice.
        abandoned = run(repo->openShift(config.branchId, citra, std::nullopt, 0, QStringLiteral("till-1")));
        signIn(ana, "1111");
        page = show(makeOpenSessionPage(*container));
    }

    // Presses the button on the first notice and returns the dialog, or null when either is
    // missing. The missing notice is also recorded as a failure, so callers that ignore the result
    // still fail.
    ForceCloseDialog* openDialog()
    {
        auto* notice = find<PosCallout>(QStringLiteral("session-open-elsewhere-0"));
        EXPECT_NE(notice, nullptr);
        if (!notice)
            return nullptr;
        QTest::mouseClick(notice->actionButton(), Qt::LeftButton);
        settle();
        return find<ForceCloseDialog>(QStringLiteral("force-close-dialog"));
    }
    ui::AppSelect<Cashier>* select() { return find<ui::AppSelect<Cashier>>(QStringLiteral("force-close-supervisor")); }
    ui::AppField* pin() { return find<ui::AppField>(QStringLiteral("force-close-pin")); }
    ui::AppButton* submit() { return find<ui::AppButton>(QStringLiteral("force-close-submit")); }
    QStringList supervisorOptions()
    {
        QStringList names;
        for (const auto& c : select()->options())
            names << c.name;
        return names;
    }
    void chooseSupervisor(const QString& name)
    {
        // Picks the way a user does: open the list, then click the row whose index matches the
        // name. Rows are looked up from the window, not from inside the select. An unknown name
        // fails the test and leaves the list open.
        QTest::mouseClick(select()->findChild<QWidget*>(QStringLiteral("select-row")), Qt::LeftButton);
        settle();
        const auto& options = select()->options();
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (options[i].name == name) {
                QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("select-option-%1").arg(i)),
                                  Qt::LeftButton);
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no supervisor " << name.toStdString();
    }
    void typePin(const QString& text)
    {
        // Replaces the whole text in one go, so a PIN left from an earlier attempt doesn't need
        // deleting.
        pin()->setText(text);
        settle();
    }
    Shift stored() { return run(repo->getShift(abandoned.id)); }

    // The shift as it was when opened. It doesn't follow later changes; use `stored()` for the
    // present status.
    Shift abandoned;
    OpenSessionPage* page = nullptr;
};

TEST_F(ForceClose, AWrongSupervisorPinIsShownAndARightOneClosesTheShift)
{
    ForceCloseDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("force-close-body"))->text(),
              QStringLiteral("Citra's shift on Kasir Depan was opened Today, %1. Count the cash in the drawer, then "
                             "close this shift.")
                  .arg(formatClockTime(abandoned.openedAt)));
    // Managers and admins planned today, and the shift's own cashier.
    EXPECT_EQ(supervisorOptions(), (QStringList{"Budi", "Citra"}));
    // There is no one to check a PIN against until a supervisor is chosen, so the field stays
    // disabled.
    EXPECT_FALSE(pin()->isEnabled());
    EXPECT_FALSE(submit()->acceptsTaps());

    chooseSupervisor(QStringLiteral("Budi"));
    EXPECT_TRUE(pin()->isEnabled());
    typePin(QStringLiteral("999"));
    EXPECT_FALSE(submit()->acceptsTaps());
    // Compared with the count after Enter, which shows that three digits never reach the
    // repository.
    const int verified = repo->callCount(RepoOp::verifyPin);
    QTest::keyClick(pin()->lineEdit(), Qt::Key_Return); // too short: Enter does nothing
    settle();
    EXPECT_EQ(repo->callCount(RepoOp::verifyPin), verified);
    // The spaces around the four digits must not block submitting, and they stay in the field as
    // typed.
    typePin(QStringLiteral(" 9999 "));
    EXPECT_TRUE(submit()->acceptsTaps());
    QTest::mouseClick(submit(), Qt::LeftButton);
    settle();
    EXPECT_EQ(pin()->errorText(), QStringLiteral("Wrong PIN. Please try again."));
    // A wrong PIN leaves the shift open and the dialog ready for another try.
    EXPECT_EQ(stored().status, ShiftStatus::open);
    EXPECT_FALSE(dialog->isBusy());

    // Another choice clears the error and keeps the PIN.
    chooseSupervisor(QStringLiteral("Citra"));
    EXPECT_EQ(pin()->errorText(), QString());
    EXPECT_EQ(pin()->text(), QStringLiteral(" 9999 "));
    chooseSupervisor(QStringLiteral("Budi"));
    typePin(QStringLiteral("2222"));
    find<ui::AppField>(QStringLiteral("force-close-notes"))->setText(QStringLiteral("laci kosong"));
    // With a long enough PIN, Enter submits just as the button does.
    QTest::keyClick(pin()->lineEdit(), Qt::Key_Return);
    settle();

    // Looked up by name again because a closed dialog may already be deleted, which would leave
    // `dialog` dangling.
    EXPECT_EQ(find<ForceCloseDialog>(QStringLiteral("force-close-dialog")), nullptr);
    const Shift closed = stored();
    EXPECT_EQ(closed.status, ShiftStatus::closed);
    // The cash field was never touched, and an empty count closes the shift with 0.
    EXPECT_EQ(closed.closingCash, 0);
    EXPECT_EQ(closed.closingNotes, QStringLiteral("laci kosong"));
    // The closer on record is the supervisor who gave the PIN, not Ana, who is signed in.
    EXPECT_EQ(repo->forceClosedBy(abandoned.id), budi.id);
    ASSERT_NE(ui::currentAppToast(), nullptr);
    EXPECT_EQ(ui::currentAppToast()->message(), QStringLiteral("Citra's shift is closed."));
    // The availability loads again and the notice goes away.
    EXPECT_EQ(find(QStringLiteral("session-open-elsewhere-0")), nullptr);
}

TEST_F(ForceClose, TheShiftsOwnCashierMayCloseIt)
{
    openDialog();
    chooseSupervisor(QStringLiteral("Citra"));
    typePin(QStringLiteral("3333"));
    // Typed key by key into the inner line edit, so the amount passes through the field's
    // grouping: 7, 5, 0, 0, 0 is stored as 75000.
    auto* cash = find<QWidget>(QStringLiteral("force-close-cash"))->findChild<QLineEdit*>(QStringLiteral("input"));
    cash->setFocus();
    for (const char d : {'7', '5', '0', '0', '0'})
        QTest::keyClick(cash, d);
    QTest::mouseClick(submit(), Qt::LeftButton);
    settle();
    EXPECT_EQ(stored().status, ShiftStatus::closed);
    EXPECT_EQ(stored().closingCash, 75000);
    EXPECT_EQ(repo->forceClosedBy(abandoned.id), citra.id);
}

TEST_F(ForceClose, CancelAndEscapeChangeNothingAndAFailureKeepsTheDialogOpen)
{
    openDialog();
    QTest::mouseClick(find(QStringLiteral("force-close-cancel")), Qt::LeftButton);
    settle();
    EXPECT_EQ(find(QStringLiteral("force-close-dialog")), nullptr);
    EXPECT_EQ(stored().status, ShiftStatus::open);
    // The notice has to survive a cancel, as it is the way back into the dialog.
    EXPECT_NE(find(QStringLiteral("session-open-elsewhere-0")), nullptr);

    ForceCloseDialog* dialog = openDialog();
    chooseSupervisor(QStringLiteral("Budi"));
    typePin(QStringLiteral("2222"));
    // Has to be set before the click. The request then stays pending, so the busy state can be
    // checked until `release`.
    repo->holdNext(RepoOp::forceCloseShift);
    QTest::mouseClick(submit(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(dialog->isBusy());
    EXPECT_FALSE(find(QStringLiteral("force-close-cancel"))->isEnabled());
    QTest::keyClick(pin()->lineEdit(), Qt::Key_Escape); // not while the request runs
    settle();
    EXPECT_NE(find(QStringLiteral("force-close-dialog")), nullptr);
    repo->release(RepoOp::forceCloseShift);
    settle();
    EXPECT_EQ(find(QStringLiteral("force-close-dialog")), nullptr);

    // The first shift is closed by now, so a second one is opened straight in the repository; the
    // page learns of it only through the reload. `abandoned` still names the first shift, so
    // `stored()` would not show this one.
    run(repo->openShift(config.branchId, citra, std::nullopt, 0, QStringLiteral("till-1")));
    page->reloadAvailability();
    settle();
    openDialog();
    chooseSupervisor(QStringLiteral("Budi"));
    typePin(QStringLiteral("2222"));
    // The PIN is right here, yet the repository refuses. The refusal shows at the PIN field and
    // the dialog stays open.
    repo->failNext(RepoOp::forceCloseShift, PosForbidden());
    QTest::mouseClick(submit(), Qt::LeftButton);
    settle();
    EXPECT_EQ(pin()->errorText(), QStringLiteral("Only an admin or manager can force close someone else's shift."));
    // The request has ended, so Escape works again.
    QTest::keyClick(pin()->lineEdit(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(find(QStringLiteral("force-close-dialog")), nullptr);
}
