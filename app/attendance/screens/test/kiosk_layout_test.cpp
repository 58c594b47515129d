/*
 * Draws the kiosk page off screen at two sizes and in two brightnesses, and checks both the
 * picture and the widgets behind it. A test arranges the till and the language, then calls check,
 * which makes a new page for each combination, runs the test's prepare step on it, renders and
 * compares, and closes an open dialog. The dialog tests pass openWithError as that step, so that
 * the dialog is measured with its error line showing. Till and container are shared by the four
 * rounds, so a prepare step has to end the same way when it is repeated.
 */
#include "kiosk_fixture.h"

#include "core/iso_time.h"
#include "testing/screens/screenshot.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/pin_pad.h"
#include "ui/app_text.h"

#include <QLineEdit>

namespace tarvo::attendance::testing {
namespace {

using tarvo::testing::layoutProblems;
using tarvo::testing::OffscreenPage;

// The name goes into the trace label and the picture's name, so it has to be kept in step with the
// size by hand.
struct Size {
    const char* name;
    QSize size;
};
const Size kSizes[] = {{"1280x720", QSize(1280, 720)}, {"800x600", QSize(800, 600)}};

// The kiosk page draws inside the window at the till's sizes, in the light and the dark theme,
// with nothing clipped or overlapping and every text readable (4.5:1). With TARVO_SCREENSHOT_DIR set, each picture is written there.
class KioskLayoutTest : public KioskScreenTest {
protected:
    void check(const QString& name, const std::function<void(OffscreenPage&)>& prepare = {})
    {
        for (const auto& size : kSizes) {
            for (const auto brightness : {theme::Brightness::light, theme::Brightness::dark}) {
                OffscreenPage shown(new KioskPage(*container), size.size, brightness);
                // Runs before the picture is taken, so a dialog it opens is part of what is
                // checked.
                if (prepare)
                    prepare(shown);
                // Only the dark round gets a suffix: "roster-800x600" and "roster-800x600-dark".
                const QString label = name + QLatin1Char('-') + QString::fromLatin1(size.name) +
                                      (brightness == theme::Brightness::dark ? QStringLiteral("-dark") : QString());
                SCOPED_TRACE(label.toStdString());
                const QImage picture = shown.render();
                // The picture is measured in device pixels: at a ratio of 2 it is 2560x1440, which
                // divides back to 1280x720.
                EXPECT_EQ(picture.size() / picture.devicePixelRatio(), size.size);
                EXPECT_EQ(shown.page()->geometry(), shown.window()->rect());
                QStringList problems = layoutProblems(shown.window());
                // Readable text; with the PIN dialog open, the pad and the punch button in view.
                const bool dialogOpen = shown.window()->findChild<QWidget*>(QStringLiteral("kiosk-punch-dialog"));
                problems << tarvo::testing::readAndReachProblems(
                    shown.window(), picture,
                    dialogOpen ? QStringList{QStringLiteral("kiosk-pin"), QStringLiteral("kiosk-punch")} : QStringList{});
                EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
                for (auto* text : shown.window()->findChildren<ui::AppText*>()) {
                    // A text on one line that had to be shortened displays something other than
                    // its full text. Wrapping texts are left out of this comparison.
                    if (text->isVisible() && !text->wraps()) {
                        EXPECT_EQ(text->displayedText(), text->text()) << text->objectName().toStdString();
                    }
                }
                for (auto* button : shown.window()->findChildren<ui::AppButton*>()) {
                    if (button->isVisible()) {
                        EXPECT_EQ(button->displayedLabel(), button->label()) << button->objectName().toStdString();
                    }
                }
                if (auto* dialog = shown.window()->findChild<QWidget*>(QStringLiteral("kiosk-punch-dialog"))) {
                    // A widget's own geometry is relative to its parent, so the dialog's corner is
                    // mapped to the window before the two rectangles are compared.
                    const QRect inWindow(dialog->mapTo(shown.window(), QPoint(0, 0)), dialog->size());
                    EXPECT_TRUE(shown.window()->rect().contains(inWindow));
                }
                shown.saveIfAsked(QStringLiteral("kiosk-") + label);
                // There is no top route when no dialog was opened. Otherwise it is dismissed and
                // settled before this round's page goes away.
                if (auto* route = ui::OverlayHost::of(shown.window())->topRoute())
                    route->dismiss();
                shown.settle();
            }
        }
    }

    static void openWithError(OffscreenPage& shown, const QString& personId, const QString& pin)
    {
        QTest::mouseClick(shown.window()->findChild<QWidget*>(QStringLiteral("kiosk-person-") + personId), Qt::LeftButton);
        shown.settle();
        auto* field = shown.window()->findChild<ui::PinPad*>(QStringLiteral("kiosk-pin"));
        // Ends this helper only; check goes on with the page as it is.
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, pin);
        QTest::keyClick(field, Qt::Key_Return);
        QElapsedTimer timer;
        timer.start();
        // The error arrives after the PIN check has finished elsewhere, and qWait keeps the event
        // loop running so that it can be delivered.
        while (!field->errorText() && timer.elapsed() < 10000)
            QTest::qWait(10);
        shown.settle();
    }
};

TEST_F(KioskLayoutTest, TheRoster)
{
    // With the fixture's three people this makes fifteen rows, twelve of them with long names.
    for (int n = 1; n <= 12; ++n) {
        till->addPerson(QStringLiteral("p-extra-%1").arg(n),
                        QStringLiteral("Staff member with a rather long name number %1").arg(n), QStringLiteral("1111"));
    }
    // One person in and one out, so both status texts are in the picture beside rows that have
    // none.
    till->addPunch(QStringLiteral("p-ana"), kPunchIn, toIsoUtc(todayAt(8, 0)));
    till->addPunch(QStringLiteral("p-budi"), kPunchOut, toIsoUtc(todayAt(9, 0)));
    check(QStringLiteral("roster"));
    check(QStringLiteral("roster-back"),
          [](OffscreenPage& shown) { static_cast<KioskPage*>(shown.page())->setBackArrow(true); });
}

TEST_F(KioskLayoutTest, TheEmptyRoster)
{
    till->execute(QStringLiteral("DELETE FROM attendance_kiosk_roster"));
    check(QStringLiteral("empty"));
    setLanguage(Language::Indonesian);
    check(QStringLiteral("empty-id"));
}

// A gate that refuses everybody, whoever is asked about.
QCoro::Task<bool> sayNo(QWidget*, KioskPerson)
{
    co_return false;
}

// Awaits a punch for its effect alone: an Error, such as a wrong PIN, ends here instead of
// reaching runTask. Exceptions of other types still pass through.
QCoro::Task<void> settled(QCoro::Task<QDateTime> punching)
{
    try {
        co_await std::move(punching);
    } catch (const Error&) {
    }
}

TEST_F(KioskLayoutTest, TheDialogWithItsLongestTexts)
{
    // The PIN typed below is Ana's right one, so it is the gate's refusal that brings up the
    // error.
    rebuild(sayNo);
    check(QStringLiteral("dialog-declined"),
          [](OffscreenPage& shown) { openWithError(shown, QStringLiteral("p-ana"), QStringLiteral("1234")); });

    rebuild();
    setLanguage(Language::Indonesian);
    const KioskPerson budi{QStringLiteral("p-budi"), QStringLiteral("b1"), QStringLiteral("Budi")};
    // Five wrong PINs lock Budi out, so afterwards even his right PIN, 5678, shows the lockout
    // text. The clock stands still, so the lock holds through all four rounds.
    for (int n = 0; n < 5; ++n)
        tarvo::testing::runTask(settled(till->kiosk().punch(budi, kPunchIn, QStringLiteral("0000"))));
    check(QStringLiteral("dialog-locked-id"),
          [](OffscreenPage& shown) { openWithError(shown, QStringLiteral("p-budi"), QStringLiteral("5678")); });
}

} // namespace
} // namespace tarvo::attendance::testing
