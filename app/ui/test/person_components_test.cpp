/*
 * Drives the app's widgets with simulated clicks and key presses, then checks what they signal,
 * paint and lay out. A test usually builds its widget on the UiTest fixture, attaches a QSignalSpy
 * before the input, and calls settle() before it reads geometry, pixels or overlays. Spies live
 * for a whole test, so a count either goes on from earlier steps or starts afresh after
 * takeFirst(). Menus, snackbars and toasts are looked up through the window or a global accessor
 * instead of the widget that caused them. The date picker test changes the application's language
 * and has to put it back.
 */
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/badged_icon.h"
#include "ui/banner_strip.h"
#include "ui/bottom_nav_bar.h"
#include "ui/count_badge.h"
#include "ui/date_picker.h"
#include "core/texts.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/overlay_host.h"
#include "ui/qr_view.h"
#include "ui/router.h"
#include "ui/row_menu.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"
#include "ui/snackbar.h"
#include "ui/switch_row.h"
#include "ui/toast.h"
#include "ui_fixture.h"

#include "testing/screens/qr_decode.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <chrono>

using namespace tarvo::ui;
using tarvo::testing::decodeQr;
using namespace std::chrono_literals;

namespace {

using PersonComponentsTest = UiTest;

// A page that remembers whether it was told it is on top.
class AwarePage : public QLabel, public tarvo::RouteAware {
public:
    // A QLabel takes no keyboard focus by default; the strong policy lets the page hold it, by Tab
    // or by click.
    explicit AwarePage(const QString& text) : QLabel(text) { setFocusPolicy(Qt::StrongFocus); }
    // The parameter hides the field of the same name, so without this-> the assignment would go to
    // the parameter and the field would stay false.
    void setRouteCurrent(bool current) override { this->current = current; }
    // Starts false, so reading true proves that setRouteCurrent was called.
    bool current = false;
};

} // namespace

TEST_F(PersonComponentsTest, BottomBarSelectsByClickAndKeysAndShowsPositiveBadges)
{
    auto* bar = add(new BottomNavBar);
    // Positions follow this list: a is 0, b is 1, c is 2. The first string is the key that
    // indexOf() looks up, the last the label used in the accessible name.
    bar->setEntries({{QStringLiteral("a"), QStringLiteral("home"), QStringLiteral("Home")},
                     {QStringLiteral("b"), QStringLiteral("inbox"), QStringLiteral("Inbox")},
                     {QStringLiteral("c"), QStringLiteral("person"), QStringLiteral("Me")}});
    settle();
    QSignalSpy chosen(bar, &BottomNavBar::currentChanged);
    EXPECT_EQ(bar->height(), BottomNavBar::kHeight);
    // The first entry is selected without a call to setCurrentIndex.
    EXPECT_TRUE(bar->item(0)->isSelected());

    QTest::mouseClick(bar->item(2), Qt::LeftButton);
    ASSERT_EQ(chosen.count(), 1);
    // Taking the emission out empties the spy, so the count of 1 after Enter stands for a new
    // signal.
    EXPECT_EQ(chosen.takeFirst().at(0).toInt(), 2);
    EXPECT_TRUE(bar->item(2)->isSelected());
    EXPECT_FALSE(bar->item(0)->isSelected());

    // The arrows move between the entries; Enter chooses.
    bar->item(2)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->item(2), Qt::Key_Left);
    EXPECT_TRUE(bar->item(1)->hasFocus());
    QTest::keyClick(bar->item(1), Qt::Key_Return);
    // One emission after two keys: the arrow moved the focus without choosing, and Return alone
    // reported the change.
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(bar->currentIndex(), 1);

    // The owner's own selection emits nothing and is clamped.
    bar->setCurrentIndex(7);
    // Three entries make 2 the highest index, so 7 lands on 2.
    EXPECT_EQ(bar->currentIndex(), 2);
    EXPECT_EQ(chosen.count(), 1);

    struct Case {
        std::optional<int> count;
        bool shown;
    };
    // No count, zero and a negative count all hide the badge. The positive case must come last,
    // because the checks after the loop read the 4 it leaves behind.
    for (const Case& c : {Case{std::nullopt, false}, Case{0, false}, Case{-3, false}, Case{4, true}}) {
        bar->setBadge(1, c.count);
        EXPECT_EQ(bar->item(1)->icon()->showsBadge(), c.shown);
        EXPECT_EQ(bar->item(1)->icon()->badge()->isVisible(), c.shown);
    }
    EXPECT_EQ(bar->item(1)->icon()->badge()->text(), QStringLiteral("4"));
    EXPECT_EQ(bar->item(1)->accessibleName(), QStringLiteral("Inbox, 4"));
    EXPECT_EQ(bar->indexOf(QStringLiteral("c")), 2);
}

TEST_F(PersonComponentsTest, BannerToneAndCloseButton)
{
    auto* banner = add(new BannerStrip(QStringLiteral("system_update"), QStringLiteral("A new version"), BannerTone::accent));
    QSignalSpy closes(banner, &BannerStrip::closeRequested);
    EXPECT_EQ(banner->fillColor(), light().accent);
    EXPECT_EQ(banner->contentColor(), light().accentForeground);
    EXPECT_FALSE(banner->isClosable());
    banner->setTone(BannerTone::secondary);
    banner->setClosable(true, QStringLiteral("Close"));
    settle();
    EXPECT_EQ(banner->fillColor(), light().secondary);
    ASSERT_TRUE(banner->closeButton()->isVisible());
    QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes.count(), 1);
    // A point near the corner keeps clear of the icon and text, so this reads the painted fill,
    // where the checks above ask the getter.
    EXPECT_EQ(pixel(banner, QPoint(4, 4)), light().secondary);
}

TEST_F(PersonComponentsTest, SwitchRowFlipsOnTapsAndKeysOnly)
{
    auto* row = add(new SwitchRow(QStringLiteral("Wake-ups"), QStringLiteral("Let the head wake this phone")));
    QSignalSpy toggled(row, &SwitchRow::toggled);
    EXPECT_EQ(row->trackColor(), light().input);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.takeFirst().at(0).toBool());
    EXPECT_EQ(row->trackColor(), light().primary);
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_FALSE(row->isChecked());
    // The tap's emission was taken out above, so this one belongs to the Space key. It stays in
    // the spy, and the same count at the end shows that nothing was added.
    EXPECT_EQ(toggled.count(), 1);
    // The owner's own change says nothing; a disabled row takes no taps.
    row->setChecked(true);
    row->setEnabled(false);
    QTest::mouseClick(row, Qt::LeftButton);
    // The row was switched on before it was disabled, so a tap that got through would have turned
    // it off.
    EXPECT_TRUE(row->isChecked());
    EXPECT_EQ(toggled.count(), 1);
}

TEST_F(PersonComponentsTest, ExtendedFabIsAButtonOnAPrimarySurface)
{
    auto* fab = new ExtendedFab(QStringLiteral("add"), QStringLiteral("New claim"));
    // Added with an alignment, so the layout leaves the button at its own size at the right
    // instead of stretching it across the column.
    column->addWidget(fab, 0, Qt::AlignRight);
    settle();
    QSignalSpy taps(fab, &ExtendedFab::clicked);
    QTest::mouseClick(fab, Qt::LeftButton);
    EXPECT_EQ(taps.count(), 1);
    EXPECT_EQ(fab->faceRect().height(), ExtendedFab::kHeight);
    // Samples 4 pixels inside the right end at mid-height: for a face 120 wide that is the centre
    // plus 56. The centre itself could fall on the label, and a corner could fall outside a
    // rounded face.
    EXPECT_EQ(pixel(fab, fab->faceRect().center().toPoint() + QPoint(fab->faceRect().width() / 2 - 4, 0)), light().primary);
    EXPECT_EQ(fab->accessibleName(), QStringLiteral("New claim"));
}

TEST_F(PersonComponentsTest, RowMenuOpensUnderItsButtonAndAnswersTheChoice)
{
    auto* row = add(new ListTile(QStringLiteral("person"), QStringLiteral("Sari"), QStringLiteral("Cashier")));
    // The fourth value, true on Remove alone, goes with the destructive text colour checked below.
    // The first string is what chosen reports.
    auto* button = new RowMenuButton({{QStringLiteral("edit"), QStringLiteral("Edit"), QStringLiteral("edit")},
                                      {QStringLiteral("remove"), QStringLiteral("Remove"), QStringLiteral("delete"), true}},
                                     QStringLiteral("More actions"));
    row->setTrailing(button);
    settle();
    QSignalSpy chosen(button, &RowMenuButton::chosen);

    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    // The open menu is the panel of the window's top route, not something reached through the
    // button. With nothing open, topRoute() is null.
    OverlayRoute* route = OverlayHost::of(window.get())->topRoute();
    ASSERT_NE(route, nullptr);
    auto* menu = qobject_cast<RowMenu*>(route->panel());
    ASSERT_NE(menu, nullptr);
    // Under the button, its right end at the button's.
    const QRect anchor(button->mapTo(window.get(), QPoint(0, 0)), button->size());
    // QRect::bottom() is top + height - 1, so a button at y 10 with height 40 has its bottom at
    // 49, and a menu starting at 50 passes.
    EXPECT_GE(menu->geometry().top(), anchor.bottom());
    EXPECT_LE(menu->geometry().right(), anchor.right() + 1);
    EXPECT_EQ(menu->entries()[1]->textColor(), light().destructive);
    // The keys choose: down to the second, Enter.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, menu->entries()[0]);
    QTest::keyClick(focused, Qt::Key_Down);
    // The focus is asked for again because Down moved it; sending Return to the earlier pointer
    // would press Edit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.takeFirst().at(0).toString(), QStringLiteral("remove"));
    EXPECT_EQ(OverlayHost::of(window.get())->topRoute(), nullptr);

    // Escape dismisses with no choice.
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    ASSERT_NE(OverlayHost::of(window.get())->topRoute(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(OverlayHost::of(window.get())->topRoute(), nullptr);
    // The earlier choice was taken out of the spy, so zero means that Escape reported nothing.
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_FALSE(button->isOpen());
}

TEST_F(PersonComponentsTest, QrViewDrawsACodeThatReadsBack)
{
    // The accented letter takes two bytes in UTF-8, so the round trip also checks the text
    // encoding, beyond plain ASCII.
    const QString text = QStringLiteral("https://tarvo.work/join#eyJ0IjoiZW5yb2wiLCJ2IjoxfQ - Kode \u00e9");
    auto* qr = add(new QrView(text));
    ASSERT_TRUE(qr->isValid());
    // The smallest QR symbol is 21 modules on a side.
    EXPECT_GE(qr->modules(), 21);
    EXPECT_EQ(decodeQr(qr->image(4)), text);
    // What the widget paints reads back too, in the dark theme as well (dark on white always).
    qr->setFixedSize(260, 260);
    switchToDark();
    EXPECT_EQ(decodeQr(qr->grab().toImage()), text);
    // The corner lies in the margin around the code, which has to stay white under the dark theme
    // for a reader to find the code.
    EXPECT_EQ(pixel(qr, QPoint(2, 2)), QColor(Qt::white));
    // Lower-case letters need byte mode, where the largest QR symbol holds 2953 bytes, so 4000
    // cannot fit and the view turns invalid.
    qr->setText(QString(4000, QLatin1Char('x')));
    EXPECT_FALSE(qr->isValid());
    qr->setText(QString());
    EXPECT_FALSE(qr->isValid());
}

TEST_F(PersonComponentsTest, OneSnackbarAtATimeWithItsAction)
{
    showSnackbar(window.get(), QStringLiteral("First"));
    // Shown before the first has settled: the second replaces it instead of waiting in a queue.
    showSnackbar(window.get(), QStringLiteral("Second"));
    settle();
    Snackbar* bar = currentSnackbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->message(), QStringLiteral("Second"));
    // Counts the window's children, so a replaced bar that was merely hidden would fail here.
    EXPECT_EQ(window->findChildren<Snackbar*>().size(), 1);
    // Along the bottom, centred.
    EXPECT_EQ(bar->geometry().bottom() + 1, window->height() - Snackbar::kMargin);
    // One pixel of slack covers the rounding when a width is halved.
    EXPECT_NEAR(bar->geometry().center().x(), window->width() / 2, 1);

    int undone = 0;
    // The action holds a reference to the local counter, so it must run before the test returns.
    // Pressing it also closes the bar.
    showSnackbar(window.get(), QStringLiteral("Claim deleted"), SnackbarAction{QStringLiteral("Undo"), [&] { ++undone; }});
    settle();
    ASSERT_NE(currentSnackbar()->actionButton(), nullptr);
    QTest::mouseClick(currentSnackbar()->actionButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(currentSnackbar(), nullptr);

    // It goes by itself.
    showSnackbar(window.get(), QStringLiteral("Saved"), {}, 30ms);
    // The timeout needs a running event loop, so the test polls until the bar is gone instead of
    // checking once.
    EXPECT_TRUE(tarvo::testing::waitUntil([] { return currentSnackbar() == nullptr; }));
}

TEST_F(PersonComponentsTest, SectionNavigatorPushesAndPopsOverItsRoot)
{
    auto* root = new AwarePage(QStringLiteral("root"));
    auto* navigator = add(new SectionNavigator(root));
    // The root is told it is current as soon as the navigator has it, before any push.
    EXPECT_TRUE(root->current);
    auto* page = new AwarePage(QStringLiteral("page"));
    navigator->push(page);
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_FALSE(root->current);
    EXPECT_TRUE(page->current);
    EXPECT_EQ(SectionNavigator::of(page), navigator);
    // Escape from inside pops; the root stays whatever is pressed.
    QTest::keyClick(page, Qt::Key_Escape);
    // The popped page is not touched again from here on, since the navigator may have deleted it.
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_TRUE(root->current);
    QTest::keyClick(root, Qt::Key_Back);
    EXPECT_EQ(navigator->depth(), 1);
    // With the root alone on the stack, pop() refuses and returns false.
    EXPECT_FALSE(navigator->pop());
    // Plain labels are not RouteAware, and the navigator takes them too. Two pushes bring the
    // depth to 3, and popToRoot() drops both.
    navigator->push(new QLabel(QStringLiteral("a")));
    navigator->push(new QLabel(QStringLiteral("b")));
    navigator->popToRoot();
    EXPECT_EQ(navigator->current(), root);
}

TEST_F(PersonComponentsTest, ListTilesTapOnlyWhenTappable)
{
    auto* plain = add(new ListTile(QStringLiteral("badge"), QStringLiteral("Owner"), QStringLiteral("Can approve requests")));
    auto* entry = add(new ListTile(QStringLiteral("computer"), QStringLiteral("Sign in on a browser")));
    entry->setTappable(true);
    entry->setChevron(true);
    entry->setBadge(3);
    settle();
    QSignalSpy plainTaps(plain, &ListTile::clicked);
    QSignalSpy entryTaps(entry, &ListTile::clicked);
    QTest::mouseClick(plain, Qt::LeftButton);
    QTest::mouseClick(entry, Qt::LeftButton);
    EXPECT_EQ(plainTaps.count(), 0);
    EXPECT_EQ(entryTaps.count(), 1);
    // A tile that does nothing when tapped stays out of the Tab order.
    EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(entry->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(entry->leading()->showsBadge());
    EXPECT_EQ(plain->accessibleName(), QStringLiteral("Owner, Can approve requests"));
    EXPECT_TRUE(plain->subtitleText()->isVisible());
    // No subtitle was given, so its text is hidden rather than left as an empty line.
    EXPECT_FALSE(entry->subtitleText()->isVisible());
}

TEST_F(PersonComponentsTest, ScrollColumnKeepsItsMaximumWidth)
{
    auto* scroll = add(new ScrollColumn(300, 24));
    scroll->column()->addWidget(new QLabel(QStringLiteral("content")));
    scroll->setFixedHeight(200);
    settle();
    EXPECT_LE(scroll->content()->width(), 300);
    // Compares centres in the scroll area's coordinates: content 300 wide at x 50 in a 400 wide
    // area gives 200 on both sides. Two pixels of slack cover the halved widths.
    EXPECT_NEAR(scroll->content()->mapTo(scroll, QPoint(0, 0)).x() + scroll->content()->width() / 2, scroll->width() / 2, 2);
    auto* bar = add(new AppBar(QStringLiteral("Report access")));
    QSignalSpy back(bar, &AppBar::backRequested);
    bar->setBackButton(true, QStringLiteral("Back"));
    settle();
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    EXPECT_EQ(back.count(), 1);
    auto* spinner = add(new AppSpinner);
    EXPECT_EQ(spinner->size(), QSize(AppSpinner::kDefaultDiameter, AppSpinner::kDefaultDiameter));
}

// Messages float above a bottom bar along the window's edge, so the bar stays usable, and stay
// long enough to be read whole.
TEST_F(PersonComponentsTest, MessagesStayClearOfTheBottomBarAndLongEnoughToRead)
{
    // Without margins, and with the stretch above it, the bar sits on the window's bottom edge,
    // where it counts as a bottom bar.
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto* bar = add(new BottomNavBar);
    bar->setEntries({{QStringLiteral("a"), QStringLiteral("home"), QStringLiteral("Home")},
                     {QStringLiteral("b"), QStringLiteral("inbox"), QStringLiteral("Inbox")}});
    settle();
    const int barTop = bar->mapTo(window.get(), QPoint()).y();
    ASSERT_GT(barTop, 0);
    // The inset runs from the bar's top to the window's bottom: a 640 high window with the bar at
    // 576 gives 64.
    EXPECT_EQ(OverlayHost::of(window.get())->bottomBarInset(), window->height() - barTop);

    showSnackbar(window.get(), QStringLiteral("Not allowed: only the owner changes roles"));
    settle();
    ASSERT_NE(currentSnackbar(), nullptr);
    // The margin is measured from the bar's top here, where a window without a bar measures it
    // from its own bottom edge.
    EXPECT_EQ(currentSnackbar()->geometry().bottom() + 1, barTop - Snackbar::kMargin);
    dismissSnackbar();
    showAppToast(window.get(), QStringLiteral("Copied."));
    settle();
    ASSERT_NE(currentAppToast(), nullptr);
    // The toast's position is mapped to the window, so the check holds whatever its parent is.
    EXPECT_EQ(QRect(currentAppToast()->mapTo(window.get(), QPoint()), currentAppToast()->size()).bottom() + 1,
              barTop - kToastBottomMargin);
    dismissAppToast();

    // Without the bar, along the window's edge again.
    bar->hide();
    // Read without settle(), so the inset has to follow the bar's visibility at once.
    EXPECT_EQ(OverlayHost::of(window.get())->bottomBarInset(), 0);

    using namespace std::chrono_literals;
    // A short message keeps the time asked for; a long refusal stays until it can be read.
    EXPECT_EQ(readingTime(QStringLiteral("Copied."), 4000ms), 4000ms);
    const QString refusal(120, QLatin1Char('x'));
    EXPECT_GE(readingTime(refusal, 4000ms), 9000ms);
    // The time does not grow without end: even 2000 characters stay within 12 seconds.
    EXPECT_LE(readingTime(QString(2000, QLatin1Char('x')), 4000ms), 12000ms);
}

TEST_F(PersonComponentsTest, TheDatePickerStepsMonthsWithItsOwnHeaderWithinTheDaysOffered)
{
    struct Case {
        tarvo::Language language;
        const char* shown;
        const char* before;
        const char* last;
    };
    const Case cases[] = {
        {tarvo::Language::English, "December 2026", "November 2026", "January 2027"},
        {tarvo::Language::Indonesian, "Desember 2026", "November 2026", "Januari 2027"},
    };
    for (const Case& c : cases) {
        // Set before the dialog is built, so its month names come out in this language.
        tarvo::setLanguage(c.language);
        // The range from 20 November to 10 January touches three months and the dialog opens on
        // the middle one. A month counts as offered even when just some of its days are in range.
        DatePickerDialog dialog(DatePickerDialog::Mode::day, QDate(2026, 11, 20), QDate(2027, 1, 10), QDate(2026, 12, 17),
                                DatePickerTexts{QStringLiteral("Pick"), QStringLiteral("Cancel"), QStringLiteral("OK")});
        // The calendar's stock bar (tool buttons, menu, spin box) gives way to the header.
        EXPECT_FALSE(dialog.calendar()->isNavigationBarVisible());
        EXPECT_EQ(dialog.monthText()->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(dialog.previousMonthButton()->toolTip(), QString::fromUtf8(c.before));
        EXPECT_TRUE(dialog.previousMonthButton()->isEnabled());
        EXPECT_TRUE(dialog.nextMonthButton()->isEnabled());
        // The first month offered has no way back; the last none forward.
        dialog.previousMonthButton()->activate();
        EXPECT_EQ(dialog.monthText()->text(), QString::fromUtf8(c.before));
        EXPECT_FALSE(dialog.previousMonthButton()->isEnabled());
        // Two steps forward, from November through December to January, the last month with days
        // in range.
        dialog.nextMonthButton()->activate();
        dialog.nextMonthButton()->activate();
        EXPECT_EQ(dialog.monthText()->text(), QString::fromUtf8(c.last));
        EXPECT_FALSE(dialog.nextMonthButton()->isEnabled());
        EXPECT_TRUE(dialog.previousMonthButton()->isEnabled());
    }
    // The language outlives the test, so English is put back for whatever runs next. The loop
    // holds no ASSERT, so a failed check in it still reaches this line.
    tarvo::setLanguage(tarvo::Language::English);
}
