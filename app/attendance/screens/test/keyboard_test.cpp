// The attendance forms and their pickers by keyboard alone: Tab reaches every control, the keys
// choose, Enter sends.
#include "person_fixture.h"

#include "attendance/screens/locations_page.h"
#include "attendance/screens/review_pages.h"
#include "core/iso_time.h"
#include "ui/app_field.h"
#include "ui/date_picker.h"
#include "ui/extended_fab.h"
#include "ui/overlay_host.h"
#include "ui/overlay_route.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>

namespace tarvo::attendance::testing {
namespace {

// Sends every key to whichever widget has the focus, as a real keyboard would, so a control that
// cannot be reached or does not take the focus makes the test fail.
class KeyboardTest : public PersonScreenTest {
protected:
    QWidget* focused() const { return QApplication::focusWidget(); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ASSERT_NE(focused(), nullptr);
        QTest::keyClick(focused(), key, modifiers);
        settle();
    }
    void type(const QString& text)
    {
        ASSERT_NE(focused(), nullptr);
        // Selects what is already in the field so that the typed text replaces it; otherwise "8"
        // would be added to the hour already shown.
        QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focused(), text);
        settle();
    }
    // Tabs forward until the focus is on `target` (or inside it); false when a round of the
    // window's controls never reaches it.
    bool tabTo(QWidget* target)
    {
        // The limit ends the search when the focus keeps circling without meeting the target. The
        // focus is checked before each Tab, so a target that already has it needs no key.
        for (int i = 0; i < 40; ++i) {
            QWidget* now = focused();
            // Composite controls hand the focus to a child, such as the line edit inside a field,
            // so a descendant counts as well.
            if (now && (now == target || target->isAncestorOf(now)))
                return true;
            if (!now)
                return false;
            QTest::keyClick(now, Qt::Key_Tab);
            settle(2);
        }
        return false;
    }
    template <typename W>
    W* topPanel() const
    {
        // Gives null both when nothing is open and when the top panel is of another type, so the
        // tests also use it to show that a dialog has closed.
        ui::OverlayRoute* route = ui::OverlayHost::of(window())->topRoute();
        return route ? qobject_cast<W*>(route->panel()) : nullptr;
    }
};

TEST_F(KeyboardTest, ACorrectionIsAskedForWithTheKeysAlone)
{
    InLanguage english(Language::English);
    backend->answers.insert(calls::myRequests, Json::array());
    show<MyRequestsPage>();
    // Qt reports a focus widget only for an active window; without this `focused()` could be null.
    window()->activateWindow();
    find<QWidget>(QStringLiteral("requests-page"))->setFocus();
    settle();

    // The floating button opens its menu; Enter takes the first entry, a correction.
    ASSERT_TRUE(tabTo(find(QStringLiteral("requests-request"))));
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    auto* form = topPanel<RequestForm>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("correction-form"));

    // Clock-out rather than clock-in.
    ASSERT_TRUE(tabTo(form->findChild<QWidget*>(QStringLiteral("correction-punch"))));
    // The form starts on "in", so one step to the right selects "out".
    press(Qt::Key_Right);

    // The day before, at 08:30: the date picker takes the day on Enter, the time picker its hour
    // and minute.
    const QDate yesterday = QDate::currentDate().addDays(-1);
    ASSERT_TRUE(tabTo(form->findChild<QWidget*>(QStringLiteral("request-change"))));
    press(Qt::Key_Space);
    auto* dates = topPanel<ui::DatePickerDialog>();
    ASSERT_NE(dates, nullptr);
    // The arrow key below moves the day only if the calendar took the focus when the picker
    // opened.
    ASSERT_TRUE(dates->calendar()->isAncestorOf(focused()) || focused() == dates->calendar());
    press(Qt::Key_Left);
    press(Qt::Key_Return);
    // The time picker has now replaced the date picker, with the focus already on its hour, so
    // typing can start without a Tab.
    ASSERT_EQ(topPanel<ui::DatePickerDialog>(), nullptr);
    type(QStringLiteral("8"));
    press(Qt::Key_Tab);
    type(QStringLiteral("30"));
    press(Qt::Key_Return);
    // Compares with the earlier pointer: the same form is on top again, not a new one.
    ASSERT_EQ(topPanel<RequestForm>(), form) << "the time picker closed";
    EXPECT_EQ(form->at(), QDateTime(yesterday, QTime(8, 30)));

    // The reason, and Enter sends.
    ASSERT_TRUE(tabTo(form->findChild<QWidget*>(QStringLiteral("request-reason"))));
    type(QStringLiteral("Forgot to clock out"));
    press(Qt::Key_Return);
    const std::vector<Json> sent = backend->commandsNamed(calls::request);
    ASSERT_EQ(sent.size(), 1u);
    // The time is picked as local time and sent in UTC: in a UTC+7 zone, 08:30 goes out as 01:30
    // of the same day. Comparing whole dumps also catches an extra key.
    EXPECT_EQ(sent[0].dump(), Json({{"kind", "correction"},
                                    {"punch", "out"},
                                    {"at", toIsoUtc(QDateTime(yesterday, QTime(8, 30)).toUTC())},
                                    {"reason", "Forgot to clock out"}})
                                  .dump());
    EXPECT_EQ(topPanel<RequestForm>(), nullptr) << "the form closes once the head took it";
}

TEST_F(KeyboardTest, AWorkLocationIsAddedWithTheKeysAlone)
{
    InLanguage english(Language::English);
    backend->answers.insert(calls::locations, Json{{"locations", Json::array()},
                                                  {"branches", Json{{"b1", "Main branch"}}},
                                                  {"policy", Json{{"offline_limit_hours", 24}, {"require_location", true}}}});
    show<LocationsPage>(QSize(720, 560), theme::Brightness::light, false);
    window()->activateWindow();
    find<QWidget>(QStringLiteral("locations-page"))->setFocus();
    settle();

    ASSERT_TRUE(tabTo(find(QStringLiteral("places-add"))));
    press(Qt::Key_Space);
    auto* form = topPanel<LocationForm>();
    ASSERT_NE(form, nullptr);
    // The name has the focus as the form opens.
    type(QStringLiteral("Warehouse"));
    press(Qt::Key_Tab);
    // One field takes both coordinates as decimal degrees. They are sent as whole millionths:
    // -7.2575 becomes -7257500 and 112.7521 becomes 112752100.
    type(QStringLiteral("-7.2575, 112.7521"));
    ASSERT_TRUE(tabTo(form->findChild<QWidget*>(QStringLiteral("location-radius"))));
    type(QStringLiteral("250"));
    ASSERT_TRUE(tabTo(form->saveButton()));
    press(Qt::Key_Space);
    const std::vector<Json> sent = backend->commandsNamed(calls::saveLocation);
    ASSERT_EQ(sent.size(), 1u);
    // The branch and the active state were never touched, so these are the form's starting values:
    // no branch, and active. A new location is sent without an id.
    EXPECT_EQ(sent[0]["location"].dump(), Json({{"name", "Warehouse"},
                                                {"lat_e6", -7257500},
                                                {"lng_e6", 112752100},
                                                {"radius_m", 250},
                                                {"branch", nullptr},
                                                {"active", true}})
                                              .dump());
}

} // namespace
} // namespace tarvo::attendance::testing
