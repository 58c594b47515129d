/*
 * Works the kiosk page by mouse and keyboard and checks what comes of it: the status in the rows,
 * the dialog's texts, the toast and the punches in the till. A test first arranges punches,
 * language or a gate, then calls showPage, then open to click a person's row and bring up the
 * dialog. From there type and pressEnter send keys to the PIN pad, and enterAndWait also waits for
 * the outcome. The helpers that reach the pad need an open dialog, since they use the pad without
 * checking for null.
 */
#include "kiosk_fixture.h"

#include "ui/app_icon_button.h"

#include <QSignalSpy>

#include "attendance/attendance_strings.h"
#include "core/iso_time.h"
#include "sync/crypto/pin_hasher.h"
#include "ui/app_avatar.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/pin_pad.h"
#include "ui/app_segmented.h"
#include "ui/app_text.h"

#include <QLineEdit>

namespace tarvo::attendance::testing {
namespace {

// A gate that counts its questions and answers when released (at once unless held).
struct GateProbe {
    int asked = 0;
    // Compared with the open dialog only; the probe does not own it.
    QWidget* context = nullptr;
    std::optional<KioskPerson> person;
    bool answer = true;
    bool hold = false;
    AsyncEvent release;
};

// The probe is taken as a shared pointer by value, so the coroutine keeps it alive while it is
// suspended.
QCoro::Task<bool> askProbe(std::shared_ptr<GateProbe> probe, QWidget* context, KioskPerson person)
{
    ++probe->asked;
    probe->context = context;
    probe->person = person;
    // The question is counted before the wait and the answer is read after it, so a test can see
    // that it was asked and still choose the reply.
    if (probe->hold)
        co_await probe->release.wait();
    co_return probe->answer;
}

class KioskPageTest : public KioskScreenTest {
protected:
    std::shared_ptr<GateProbe> bindGate()
    {
        auto probe = std::make_shared<GateProbe>();
        // The lambda and the test share one probe, so changing `answer` after the page is shown
        // affects the next question.
        rebuild([probe](QWidget* context, KioskPerson person) { return askProbe(probe, context, person); });
        return probe;
    }

    QString statusOf(const QString& personId) const
    {
        auto* row = find(QStringLiteral("kiosk-person-") + personId);
        // The marker tells a missing row from a row with no status, which gives an empty string.
        if (!row)
            return QStringLiteral("<no row>");
        // Searched inside the row, because the same object name is used in the other rows too.
        auto* status = row->findChild<ui::AppText*>(QStringLiteral("kiosk-status"));
        return status ? status->text() : QString();
    }

    void open(const QString& personId)
    {
        auto* row = find(QStringLiteral("kiosk-person-") + personId);
        // These assertions leave only this helper. The test is marked as failed but carries on
        // after the call.
        ASSERT_NE(row, nullptr) << personId.toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        settle();
        ASSERT_NE(dialog(), nullptr);
    }

    ui::PinPad* pinPad() const { return find<ui::PinPad>(QStringLiteral("kiosk-pin")); }
    ui::AppButton* punchButton() const { return find<ui::AppButton>(QStringLiteral("kiosk-punch")); }
    // No error and an empty error both come out as an empty string.
    QString errorText() const { return pinPad()->errorText().value_or(QString()); }

    // Types on the keyboard, as the pad has the focus.
    void type(const QString& text)
    {
        QTest::keyClicks(pinPad(), text);
        settle();
    }
    void pressEnter()
    {
        QTest::keyClick(pinPad(), Qt::Key_Return);
        settle();
    }
    // Enter, then waits until the punch has finished (the dialog closed or shows an error).
    void enterAndWait()
    {
        pressEnter();
        // The dialog is tested first: once it has closed there is no pad left, and errorText would
        // go through a null pointer.
        ASSERT_TRUE(waitFor([this] { return !dialog() || !errorText().isEmpty(); }));
    }
};

TEST_F(KioskPageTest, ListsTheRosterWithTodaysStatus)
{
    till->addPunch(QStringLiteral("p-ana"), kPunchIn, toIsoUtc(todayAt(8, 0)));
    // Two punches for one person: the later one, out at 9:00, decides the status.
    till->addPunch(QStringLiteral("p-budi"), kPunchIn, toIsoUtc(todayAt(7, 0)));
    till->addPunch(QStringLiteral("p-budi"), kPunchOut, toIsoUtc(todayAt(9, 0)));
    // Yesterday's punch says nothing about today.
    till->addPunch(QStringLiteral("p-citra"), kPunchIn, toIsoUtc(todayAt(8, 0).addDays(-1)));
    showPage();

    EXPECT_EQ(find<ui::AppText>(QStringLiteral("kiosk-title"))->text(), QStringLiteral("Attendance by PIN"));
    // isVisible also needs the parents to be shown, which is why the fixture shows its window.
    EXPECT_FALSE(find(QStringLiteral("kiosk-empty"))->isVisible());
    EXPECT_EQ(statusOf(QStringLiteral("p-ana")), QStringLiteral("At work"));
    EXPECT_EQ(statusOf(QStringLiteral("p-budi")), QStringLiteral("Clocked out"));
    // Empty rather than "<no row>": Citra is listed, just without a status for today.
    EXPECT_EQ(statusOf(QStringLiteral("p-citra")), QString());
    auto* avatar = find(QStringLiteral("kiosk-person-p-ana"))->findChild<ui::AppAvatar*>();
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->initials(), QStringLiteral("A"));
    // In roster order, top to bottom.
    EXPECT_LT(find(QStringLiteral("kiosk-person-p-ana"))->y(), find(QStringLiteral("kiosk-person-p-budi"))->y());
    EXPECT_LT(find(QStringLiteral("kiosk-person-p-budi"))->y(), find(QStringLiteral("kiosk-person-p-citra"))->y());
}

TEST_F(KioskPageTest, AnEmptyRosterShowsOnlyWhereToSetPins)
{
    till->execute(QStringLiteral("DELETE FROM attendance_kiosk_roster"));
    showPage();
    auto* empty = find<ui::AppText>(QStringLiteral("kiosk-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("Nobody can clock in with a PIN here yet. Set PINs in Tarvo Work: Attendance, "
                                            "Attendance PINs."));
    // The list is hidden as well, not merely left without rows.
    EXPECT_FALSE(find(QStringLiteral("kiosk-scroll"))->isVisible());
}

TEST_F(KioskPageTest, AClockInByKeyboardGreetsThePersonAndUpdatesTheirRow)
{
    showPage();
    open(QStringLiteral("p-ana"));
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("kiosk-dialog-title"))->text(), QStringLiteral("Ana"));
    // Segment 0 is clocking in and segment 1 clocking out; somebody without a punch today starts
    // on 0.
    EXPECT_EQ(find<ui::AppSegmented>(QStringLiteral("kiosk-kind"))->selected(), 0);
    EXPECT_EQ(punchButton()->label(), QStringLiteral("Clock in"));
    // The PIN pad has the focus and never shows what is typed.
    EXPECT_TRUE(pinPad()->hasFocus());

    // Three digits are too few for the button; the fourth enables it.
    type(QStringLiteral("123"));
    EXPECT_FALSE(punchButton()->isEnabled());
    type(QStringLiteral("4"));
    EXPECT_TRUE(punchButton()->isEnabled());
    for (const auto* text : dialog()->findChildren<ui::AppText*>())
        EXPECT_FALSE(text->text().contains(QStringLiteral("1234"))) << text->objectName().toStdString();
    // The clock stands still during the punch, so the time read here is the one the greeting
    // shows.
    const QDateTime at = clock.now();
    enterAndWait();

    EXPECT_EQ(dialog(), nullptr);
    ASSERT_NE(ui::currentAppToast(), nullptr);
    EXPECT_EQ(ui::currentAppToast()->message(), QStringLiteral("Have a good day, Ana. In at ") + timeOfDay(at) + QLatin1Char('.'));
    EXPECT_EQ(statusOf(QStringLiteral("p-ana")), QStringLiteral("At work"));
    ASSERT_EQ(till->punches().size(), 1);
    EXPECT_EQ(till->punches()[0].kind, QStringLiteral("in"));
    // The keyboard stays on Ana's (new) row: Enter opens her dialog again, now for clocking out.
    EXPECT_TRUE(find(QStringLiteral("kiosk-person-p-ana"))->hasFocus());
    // The row is looked up by name again, since a pointer taken before the punch would belong to
    // the row that was replaced.
    QTest::keyClick(find(QStringLiteral("kiosk-person-p-ana")), Qt::Key_Return);
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(punchButton()->label(), QStringLiteral("Clock out"));
}

TEST_F(KioskPageTest, APersonAtWorkIsOfferedClockOutAndCanChooseEither)
{
    till->addPunch(QStringLiteral("p-ana"), kPunchIn, toIsoUtc(todayAt(8, 0)));
    showPage();
    open(QStringLiteral("p-ana"));
    auto* kind = find<ui::AppSegmented>(QStringLiteral("kiosk-kind"));
    // Ana's last punch today is in, so clocking out is preselected.
    EXPECT_EQ(kind->selected(), 1);
    EXPECT_EQ(punchButton()->label(), QStringLiteral("Clock out"));
    // The segments share one widget, so the position of the click decides which of them is chosen.
    QTest::mouseClick(kind, Qt::LeftButton, {}, kind->segmentRect(0).center().toPoint());
    settle();
    EXPECT_EQ(kind->selected(), 0);
    EXPECT_EQ(punchButton()->label(), QStringLiteral("Clock in"));
    QTest::mouseClick(kind, Qt::LeftButton, {}, kind->segmentRect(1).center().toPoint());
    settle();

    // Nine hours take 10:15 to 19:15 on the same day, so the new punch still counts as today's.
    clock.advanceMs(9LL * 3600 * 1000);
    type(QStringLiteral("1234"));
    QTest::mouseClick(punchButton(), Qt::LeftButton);
    // Waits for closing only, so an error in the dialog would run into the time limit and fail the
    // test.
    ASSERT_TRUE(waitFor([this] { return !dialog(); }));
    EXPECT_EQ(ui::currentAppToast()->message(),
              QStringLiteral("See you, Ana. Out at ") + timeOfDay(clock.now()) + QLatin1Char('.'));
    EXPECT_EQ(statusOf(QStringLiteral("p-ana")), QStringLiteral("Clocked out"));
}

TEST_F(KioskPageTest, FailuresStayInTheDialogWithThePinInTheField)
{
    showPage();
    open(QStringLiteral("p-ana"));
    // Enter runs even three digits, which then fail as a wrong PIN.
    type(QStringLiteral("123"));
    enterAndWait();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(errorText(), QStringLiteral("Wrong PIN."));
    // The digits stay after a failure, which lets the loop below try again without typing.
    EXPECT_EQ(pinPad()->digits(), QStringLiteral("123"));
    EXPECT_EQ(till->lockout(QStringLiteral("p-ana"))->first, 1);

    // Tries two to four fail like the first. The fifth, sent after the loop, is the one that
    // locks.
    for (int n = 2; n <= 4; ++n)
        enterAndWait();
    EXPECT_EQ(errorText(), QStringLiteral("Wrong PIN."));
    pressEnter();
    ASSERT_TRUE(waitFor([this] { return errorText() != QStringLiteral("Wrong PIN."); }));
    // 900 seconds are fifteen minutes: locked at 10:15, Ana may try again at 10:30.
    EXPECT_EQ(errorText(), QStringLiteral("Too many wrong PINs. Try again at ") + timeOfDay(clock.now().addSecs(900)) +
                               QLatin1Char('.'));
    EXPECT_TRUE(punchButton()->isEnabled() == false); // three digits
    EXPECT_TRUE(till->punches().isEmpty());

    // Cancel closes without a greeting; the row is as it was.
    QTest::mouseClick(find(QStringLiteral("kiosk-cancel")), Qt::LeftButton);
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(ui::currentAppToast(), nullptr);
    EXPECT_EQ(statusOf(QStringLiteral("p-ana")), QString());
}

TEST_F(KioskPageTest, AGateThatSaysNoLeavesTheDialogOpenAndEnterAsksItAgain)
{
    // Bound before showPage, because this replaces the container the page is made from.
    const auto gate = bindGate();
    gate->answer = false;
    showPage();
    open(QStringLiteral("p-budi"));
    type(QStringLiteral("5678"));
    enterAndWait();
    ASSERT_NE(dialog(), nullptr);
    // The PIN was right, so the text speaks of a punch not recorded rather than of a wrong PIN.
    EXPECT_EQ(errorText(), QStringLiteral("Not recorded yet. Enter the PIN again to retry."));
    EXPECT_EQ(pinPad()->digits(), QStringLiteral("5678"));
    EXPECT_EQ(gate->asked, 1);
    // The gate is shown the dialog (to put its own screens above) and the person.
    EXPECT_EQ(gate->context, dialog());
    EXPECT_EQ(gate->person->personId, QStringLiteral("p-budi"));

    gate->answer = true;
    enterAndWait();
    // A refusal is not remembered: the second Enter puts the question again.
    EXPECT_EQ(gate->asked, 2);
    EXPECT_EQ(dialog(), nullptr);
    // Only the accepted try left a punch; a refused one that was recorded would make this two.
    EXPECT_EQ(till->punches().size(), 1);
}

// Lets a punch that is expected to fail run to its end without its Error leaving runTask.
QCoro::Task<void> kioskPageSettled(QCoro::Task<QDateTime> punching)
{
    try {
        co_await std::move(punching);
    } catch (const Error&) {
    }
}

TEST_F(KioskPageTest, EnterWhileAPunchRunsDoesNotStartASecondOne)
{
    // A PIN hash at the encoder's full cost keeps the check running for a while.
    const QString hash = tarvo::testing::runTask(sync::PinHasher().hash(QStringLiteral("2468")), std::chrono::seconds(60));
    // Replaced before the page is shown, and for Citra only. The PIN stays 2468, so the punch
    // still succeeds, only later.
    till->execute(QStringLiteral("UPDATE attendance_kiosk_roster SET pin_hash = ? WHERE person_id = 'p-citra'"), {hash});
    showPage();
    open(QStringLiteral("p-citra"));
    type(QStringLiteral("2468"));
    pressEnter();
    // pressEnter has already run the event loop, so this holds only while the PIN check is still
    // busy. A quick hash could be finished by now.
    EXPECT_TRUE(punchButton()->isLoading());
    // Two more Enters and a click, all while the first punch is running.
    pressEnter();
    pressEnter();
    QTest::mouseClick(punchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return !dialog(); }));
    // Punches run one after the other: once this one has run, any punch queued before it has too.
    tarvo::testing::runTask(kioskPageSettled(till->kiosk().punch(
        KioskPerson{QStringLiteral("p-budi"), QStringLiteral("b1"), QStringLiteral("Budi")}, kPunchIn,
        QStringLiteral("0000"))));
    // Budi's 0000 is wrong and adds nothing, so the one punch is Citra's. Had an extra key press
    // started another, there would be two.
    EXPECT_EQ(till->punches().size(), 1);
    EXPECT_EQ(statusOf(QStringLiteral("p-citra")), QStringLiteral("At work"));
}

TEST_F(KioskPageTest, TheDialogSpeaksIndonesian)
{
    // Set before the page is made, so that its texts are Indonesian from the start.
    setLanguage(Language::Indonesian);
    showPage();
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("kiosk-title"))->text(), QStringLiteral("Absen dengan PIN"));
    open(QStringLiteral("p-ana"));
    EXPECT_EQ(punchButton()->label(), QStringLiteral("Absen masuk"));
    EXPECT_EQ(find<ui::AppSegmented>(QStringLiteral("kiosk-kind"))->segments(),
              (QStringList{QStringLiteral("Masuk"), QStringLiteral("Pulang")}));
    type(QStringLiteral("9999"));
    enterAndWait();
    EXPECT_EQ(errorText(), QStringLiteral("PIN salah."));
    // At most six characters.
    pinPad()->clearDigits();
    // Eight keys are sent and the last two are dropped.
    type(QStringLiteral("12345678"));
    EXPECT_EQ(pinPad()->digits(), QStringLiteral("123456"));
    // The pad is full with 123456 at this point, so the right PIN would not fit without clearing.
    pinPad()->clearDigits();
    type(QStringLiteral("1234"));
    const QDateTime at = clock.now();
    enterAndWait();
    EXPECT_EQ(ui::currentAppToast()->message(), QStringLiteral("Selamat bekerja, Ana. Masuk ") + timeOfDay(at) + QLatin1Char('.'));
    EXPECT_EQ(statusOf(QStringLiteral("p-ana")), QStringLiteral("Sedang bekerja"));
}

TEST_F(KioskPageTest, ABackArrowOnlyWhereThePageWasPushedOverAnotherScreen)
{
    showPage();
    auto* back = find<ui::AppIconButton>(QStringLiteral("kiosk-back"));
    ASSERT_NE(back, nullptr);
    // The button exists from the start and is only hidden, so it can be looked up before it is
    // wanted.
    EXPECT_FALSE(back->isVisible());

    page->setBackArrow(true);
    settle();
    EXPECT_TRUE(back->isVisible());
    EXPECT_EQ(back->accessibleName(), QStringLiteral("Back"));
    EXPECT_LT(back->x(), find(QStringLiteral("kiosk-title"))->x());
    // Made before the first click, and it goes on counting: one for the mouse, two after the
    // keyboard.
    QSignalSpy asked(page, &KioskPage::backRequested);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(asked.count(), 1);
    // Key events are sent to the button itself; giving it the focus first matches how a keyboard
    // user gets there.
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key_Space);
    EXPECT_EQ(asked.count(), 2);
}

TEST_F(KioskPageTest, ThePageNeedsTheHostsKiosk)
{
    Container empty;
    try {
        // The constructor itself has to throw. Reaching the next line means that a page was made
        // without a kiosk, and FAIL ends the test.
        KioskPage unbound(empty);
        FAIL() << "a page without a kiosk was made";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The host must override kioskProvider"));
    }
}

} // namespace
} // namespace tarvo::attendance::testing
