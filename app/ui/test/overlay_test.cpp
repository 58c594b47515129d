/*
 * Tests what is shown over a window: dialogs, bottom sheets, whole pages and form dialogs, each on
 * an overlay route of the window's host. A show call returns a task at once; the test calls
 * settle() so that the route is laid out, acts on it with the mouse or the keyboard, and then
 * hands the task to runTask() for the answer. A route that is dismissed gives an empty result, or
 * false where the answer is a bool. Most tests end by checking that the route has left the host,
 * since the window belongs to the fixture and is used again by the next round of a loop.
 */
#include "ui/app_button.h"
#include "ui/app_dialog.h"
#include "ui/bottom_sheet.h"
#include "ui/bottom_sheet_panel.h"
#include "ui/form_dialog.h"
#include "ui/badged_icon.h"
#include "ui/list_tile.h"
#include "ui/side_inset.h"
#include "ui/switch_row.h"
#include "ui/overlay_host.h"
#include "ui_fixture.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include "core/error.h"
#include "ui/app_text.h"

using namespace tarvo::ui;
using tarvo::testing::runTask;

// Gives the tests short ways to the top route, to widgets by object name and to the scrim. Both
// lookups start from the window, so they must not be used once it is gone.
class OverlayTest : public UiTest {
protected:
    // Null when nothing is open, which the tests use to see that a route has closed.
    OverlayRoute* topRoute() { return OverlayHost::of(window.get())->topRoute(); }
    template <typename W = QWidget>
    W* find(const char* name)
    {
        // Searches the whole tree under the window and gives null if no widget has both the name
        // and the type. With the default type any widget matches.
        return window->findChild<W*>(QString::fromLatin1(name));
    }
    void clickScrim()
    {
        OverlayRoute* route = topRoute();
        ASSERT_NE(route, nullptr);
        // Presses 3 px from the route's top left corner, which panels in the centre or at the
        // bottom edge leave free. A failed ASSERT above leaves only this helper, not the test that
        // called it.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    }
};

TEST_F(OverlayTest, DialogAnswersTrueOnConfirmAndFalseOnCancel)
{
    // The click comes before runTask(), so the answer must be kept until the task is waited for.
    // The second round also shows that a dialog can be opened again in the same window.
    for (bool confirm : {true, false}) {
        auto task = showAppDialog(window.get(), QStringLiteral("Tutup shift?"), QStringLiteral("Kas akan dihitung."),
                                  QStringLiteral("Tutup"), QStringLiteral("Batal"));
        settle();
        auto* dialog = find<AppDialog>("app-dialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(find<AppText>("app-dialog-title")->text(), QStringLiteral("Tutup shift?"));
        EXPECT_EQ(find<AppText>("app-dialog-message")->color(), light().mutedForeground);
        // Kept 32 from the sides and at most 400 wide, centred.
        EXPECT_LE(dialog->width(), 400);
        // The dialog is placed in the route, so its centre is compared with the centre of the
        // route's own rectangle.
        EXPECT_EQ(dialog->geometry().center().x(), topRoute()->rect().center().x());
        QTest::mouseClick(find<AppButton>(confirm ? "app-dialog-confirm" : "app-dialog-cancel"), Qt::LeftButton);
        EXPECT_EQ(runTask(std::move(task)), confirm);
        settle();
        // Looked up only after settle(), because the widgets may still be there right after the
        // answer arrives.
        EXPECT_EQ(find("app-dialog"), nullptr);
        EXPECT_EQ(topRoute(), nullptr);
    }
}

// A caller cannot tell a dismissed dialog from a cancelled one: both give false, so a question has
// to be put so that false is the harmless answer.
TEST_F(OverlayTest, DismissedDialogAnswersFalse)
{
    enum class How { scrim, escape };
    for (How how : {How::scrim, How::escape}) {
        auto task = showAppDialog(window.get(), QStringLiteral("Keluar?"), QStringLiteral("..."), QStringLiteral("Ya"),
                                  QStringLiteral("Tidak"));
        settle();
        if (how == How::scrim) {
            clickScrim();
        } else {
            // Sent to the widget with the focus, as a real key press would be; the dialog has
            // taken the focus by then.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        EXPECT_FALSE(runTask(std::move(task)));
        settle();
        EXPECT_EQ(topRoute(), nullptr);
    }
}

TEST_F(OverlayTest, PressInsideThePanelDoesNotDismiss)
{
    auto task = showAppDialog(window.get(), QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("Ya"),
                              QStringLiteral("Tidak"));
    settle();
    auto* dialog = find<AppDialog>("app-dialog");
    // Qt passes a mouse press that a widget ignores on to its parent, so a press on the panel
    // could reach the route and count as one on the scrim. The confirm click afterwards shows that
    // the dialog still answers.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_NE(topRoute(), nullptr);
    QTest::mouseClick(find<AppButton>("app-dialog-confirm"), Qt::LeftButton);
    EXPECT_TRUE(runTask(std::move(task)));
}

// Follows the focus from a field into the dialog, round its buttons and back to the field. The
// button named below is there to draw focus and clicks that must not reach it.
TEST_F(OverlayTest, FocusStaysInsideAndComesBack)
{
    auto* field = add(new QLineEdit);
    auto* below = add(new AppButton(QStringLiteral("Di bawah")));
    field->setFocus();
    settle();
    ASSERT_TRUE(field->hasFocus());

    auto task = showAppDialog(window.get(), QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("Ya"),
                              QStringLiteral("Tidak"));
    settle();
    auto* cancel = find<AppButton>("app-dialog-cancel");
    auto* confirm = find<AppButton>("app-dialog-confirm");
    EXPECT_TRUE(cancel->hasFocus());
    // Five tabs over two buttons make the focus wrap round more than once, so a way out at either
    // end would show.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        EXPECT_TRUE(now == cancel || now == confirm) << (now ? now->objectName().toStdString() : "none");
    }
    // Focus moved under the scrim by code is brought back.
    below->setFocus();
    settle();
    EXPECT_TRUE(cancel->hasFocus() || confirm->hasFocus());
    // Nothing under the scrim can be clicked.
    QSignalSpy belowClicks(below, &AppButton::clicked);
    // Takes a point on the covered button, carries it over to the route's coordinates and presses
    // the route there, since the route lies on top.
    QTest::mouseClick(topRoute(), Qt::LeftButton, {}, topRoute()->mapFromGlobal(below->mapToGlobal(QPoint(3, 3))));
    EXPECT_EQ(belowClicks.count(), 0);
    EXPECT_FALSE(runTask(std::move(task))); // that press dismissed it

    settle();
    // The focus returns to the field that had it before the dialog opened, not to the button that
    // code tried to focus meanwhile.
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(OverlayTest, ClosingTheWindowCompletesWithNothing)
{
    auto task = showAppDialog(window.get(), QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("Ya"),
                              QStringLiteral("Tidak"));
    settle();
    // Destroys the window with the dialog still open. The task outlives both and must still
    // finish, or whoever waits for it would wait for ever; topRoute() can no longer be called
    // here.
    window.reset();
    EXPECT_FALSE(runTask(std::move(task)));
}

// Opens the same sheet five times and ends it in a different way each time. Only a press on the
// child's button gives 42; the scrim, Escape and a long drag give an empty optional.
TEST_F(OverlayTest, BottomSheetCompletesWithTheChildsValueOrNothing)
{
    enum class How { value, scrim, escape, drag, shortDrag };
    for (How how : {How::value, How::scrim, How::escape, How::drag, How::shortDrag}) {
        AppButton* apply = nullptr;
        auto task = showAppBottomSheet<int>(window.get(), QStringLiteral("Diskon item · Kopi"),
                                            [&apply](RouteCloser<int> closer) {
                                                auto* child = new QWidget;
                                                child->setObjectName(QStringLiteral("sheet-child"));
                                                auto* childLayout = new QVBoxLayout(child);
                                                apply = new AppButton(QStringLiteral("Terapkan"));
                                                apply->setObjectName(QStringLiteral("sheet-apply"));
                                                childLayout->addWidget(apply);
                                                // The closer is captured by copy, because the click
                                                // comes long after the builder has returned and its
                                                // parameter is gone.
                                                QObject::connect(apply, &AppButton::clicked, apply,
                                                                 [closer] { closer(42); });
                                                return child;
                                            });
        settle();
        auto* sheet = find<BottomSheetPanel>("app-bottom-sheet");
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(find<AppText>("app-bottom-sheet-title")->text(), QStringLiteral("Diskon item · Kopi"));
        // On the window's bottom edge, as high as its content.
        EXPECT_EQ(sheet->geometry().bottom(), window->height() - 1);
        EXPECT_LT(sheet->height(), window->height() / 2);

        // Stays empty for each way of dismissing the sheet, and is set where the button is
        // pressed.
        std::optional<int> expected;
        switch (how) {
        case How::value:
            QTest::mouseClick(apply, Qt::LeftButton);
            expected = 42;
            break;
        case How::scrim:
            clickScrim();
            break;
        case How::escape:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case How::drag:
        case How::shortDrag: {
            // Dragging by the sheet's whole height dismisses it; 5 px is too little and must leave
            // it open.
            const int distance = how == How::drag ? sheet->height() : 5;
            QTest::mousePress(sheet, Qt::LeftButton, {}, QPoint(sheet->width() / 2, 10));
            // In a move event button() is NoButton and the button held down stands in buttons(),
            // which is how a drag differs from plain hovering. Both the local and the global
            // position are given, so the distance comes out the same from either.
            QMouseEvent move(QEvent::MouseMove, QPointF(sheet->width() / 2, 10 + distance),
                             sheet->mapToGlobal(QPointF(sheet->width() / 2, 10 + distance)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(sheet, &move);
            QTest::mouseRelease(sheet, Qt::LeftButton, {}, QPoint(sheet->width() / 2, 10 + distance));
            if (how == How::shortDrag) {
                settle();
                ASSERT_NE(topRoute(), nullptr);
                EXPECT_EQ(sheet->geometry().bottom(), window->height() - 1); // snapped back
                // The sheet must still work after snapping back, so this round ends by its button
                // and also expects 42.
                QTest::mouseClick(apply, Qt::LeftButton);
                expected = 42;
            }
            break;
        }
        }
        EXPECT_EQ(runTask(std::move(task)), expected);
        settle();
        EXPECT_EQ(topRoute(), nullptr);
    }
}

// Opens a dialog over a sheet and presses Escape twice. The first press must reach only the dialog
// and the second the sheet.
TEST_F(OverlayTest, RoutesStackAndEscapeClosesTheTopOneFirst)
{
    auto sheet = showAppBottomSheet<QString>(window.get(), QStringLiteral("Lapisan 1"),
                                            [](RouteCloser<QString>) { return new QWidget; });
    settle();
    auto dialog = showAppDialog(window.get(), QStringLiteral("Lapisan 2"), QStringLiteral("M"), QStringLiteral("Ya"),
                                QStringLiteral("Tidak"));
    settle();
    EXPECT_EQ(OverlayHost::of(window.get())->routes().size(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(runTask(std::move(dialog)));
    settle();
    ASSERT_EQ(OverlayHost::of(window.get())->routes().size(), 1);
    // The sheet's child is a plain widget that takes no focus, so the route itself may hold it;
    // isAncestorOf() is false for the widget itself, hence the second check. Without the focus
    // back in this route, the next Escape would go elsewhere.
    EXPECT_TRUE(topRoute()->isAncestorOf(QApplication::focusWidget()) || topRoute()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(runTask(std::move(sheet)), std::nullopt);
}

TEST_F(OverlayTest, RouteThatRefusesTheBarrierAndEscapeStays)
{
    // Keeps the closer outside the builder, so that the test can close a route that neither the
    // scrim nor Escape can.
    std::optional<RouteCloser<int>> route;
    OverlayOptions options;
    options.barrierDismissible = false;
    options.escapeDismisses = false;
    auto task = showOverlay<int>(
        window.get(),
        [&route](RouteCloser<int> closer) {
            route = closer;
            auto* panel = new QWidget;
            panel->setObjectName(QStringLiteral("processing"));
            return panel;
        },
        options);
    settle();
    clickScrim();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    ASSERT_NE(topRoute(), nullptr);
    // Checks that the builder has stored the closer before it is used through the optional.
    ASSERT_TRUE(route && route->isOpen());
    route->close(7);
    // The route counts as closed as soon as close() returns, before anyone has waited for the
    // task. This is what makes the second value come too late.
    EXPECT_FALSE(route->isOpen());
    route->close(8); // a closed route keeps its first value
    EXPECT_EQ(runTask(std::move(task)), 7);
}

TEST_F(OverlayTest, APageCoversTheWholeWindowAndEscapeGoesBack)
{
    OverlayOptions options;
    options.placement = OverlayPlacement::page;
    options.insets = QMargins(20, 20, 20, 20); // a page ignores them
    // Set to show that a page ignores it: at 1280 px wide, a page that kept to it would be 300
    // wide instead of filling the window.
    options.maxWidth = 300;
    auto task = showOverlay<int>(
        window.get(),
        [](RouteCloser<int>) {
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("full-page"));
            return page;
        },
        options);
    settle();
    // The page stays open through both sizes, so it has to follow the window as it is resized and
    // not only fit when it opens.
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        window->resize(size);
        settle();
        ASSERT_NE(find("full-page"), nullptr);
        EXPECT_EQ(find("full-page")->geometry(), QRect(QPoint(), size));
    }
    // The page holds nothing that takes the focus, so there may be no focus widget; the key then
    // goes to the route.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : topRoute(), Qt::Key_Escape);
    EXPECT_EQ(runTask(std::move(task)), std::nullopt);
}

// Stacks two routes that each hold a line edit and deletes the upper one while its edit has the
// focus.
TEST_F(OverlayTest, ARouteDeletedWhileItHoldsTheFocusLeavesTheOthersWorking)
{
    auto below = showOverlay<int>(window.get(), [](RouteCloser<int>) {
        auto* panel = new QLineEdit;
        panel->setObjectName(QStringLiteral("below"));
        return static_cast<QWidget*>(panel);
    }, {});
    settle();
    OverlayRoute* lower = topRoute();
    auto above = showOverlay<int>(window.get(), [](RouteCloser<int>) {
        auto* panel = new QLineEdit;
        panel->setObjectName(QStringLiteral("above"));
        return static_cast<QWidget*>(panel);
    }, {});
    settle();
    OverlayRoute* upper = topRoute();
    ASSERT_NE(upper, lower);
    ASSERT_TRUE(upper->isAncestorOf(QApplication::focusWidget()));
    // Torn down directly (as a window's owner may), not dismissed: its focus moves while it goes.
    delete upper;
    settle();
    EXPECT_EQ(runTask(std::move(above)), std::nullopt);
    EXPECT_EQ(topRoute(), lower);
    EXPECT_EQ(OverlayHost::of(window.get())->routes(), QList<OverlayRoute*>{lower});
    // Escape still has to work on the route that is left.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : lower, Qt::Key_Escape);
    EXPECT_EQ(runTask(std::move(below)), std::nullopt);
}

// A route's closer takes only the route's result type: a value of another type does not compile.
static_assert(std::is_invocable_v<RouteCloser<int>, int>);
static_assert(!std::is_invocable_v<RouteCloser<int>, QString>);
// Not even an optional of the right type is taken, so an empty one cannot be passed off as an
// answer.
static_assert(!std::is_invocable_v<RouteCloser<bool>, std::optional<bool>>);

TEST_F(OverlayTest, NullParentFails)
{
    // The call and the wait both lie inside EXPECT_THROW, so it does not matter whether the error
    // comes from the call itself or out of the task.
    EXPECT_THROW(runTask(showAppDialog(nullptr, {}, {}, {}, {})), tarvo::ArgumentError);
    EXPECT_THROW(runTask(showAppBottomSheet<int>(nullptr, QStringLiteral("t"),
                                                   [](RouteCloser<int>) { return new QWidget; })), tarvo::ArgumentError);
}

TEST_F(OverlayTest, DialogAndSheetFollowTheTheme)
{
    auto task = showAppDialog(window.get(), QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("Ya"),
                              QStringLiteral("Tidak"));
    settle();
    auto* dialog = find<AppDialog>("app-dialog");
    // Halfway across and 8 px below the top edge, where the pixel shows the panel's plain
    // background.
    const QPoint inside(dialog->width() / 2, 8);
    EXPECT_EQ(pixel(dialog, inside), light().popover);
    // The theme changes while the dialog is open, so the same widget has to repaint; nothing is
    // opened again.
    switchToDark();
    EXPECT_EQ(pixel(dialog, inside), dark().popover);
    clickScrim();
    EXPECT_FALSE(runTask(std::move(task)));
}

// Shows the same two long labels in a window 360 wide, where the buttons must stack, and in one
// 480 wide, where they must share a line.
TEST_F(OverlayTest, DialogButtonsStackAtFullWidthWhenTheyDoNotFitSideBySide)
{
    struct Case {
        int windowWidth;
        bool stacked;
    };
    for (const Case c : {Case{360, true}, Case{480, false}}) {
        SCOPED_TRACE(c.windowWidth);
        window->resize(c.windowWidth, 640);
        settle();
        auto task = showAppDialog(window.get(), QStringLiteral("Keluar dari shift?"), QStringLiteral("Kas akan dihitung."),
                                  QStringLiteral("Tetap di sini"), QStringLiteral("Keluar sekarang"));
        settle();
        auto* dialog = find<AppDialog>("app-dialog");
        ASSERT_NE(dialog, nullptr);
        AppButton* confirm = dialog->confirmButton();
        AppButton* cancel = dialog->cancelButton();
        for (AppButton* b : {confirm, cancel}) {
            // Each button is wider than its text: nothing is cut.
            EXPECT_EQ(b->displayedLabel(), b->label());
            EXPECT_GE(b->width(), b->sizeHint().width());
            // A button's geometry is in its parent's coordinates, so it is moved by the parent's
            // place in the dialog before it is compared with the dialog's own rectangle.
            EXPECT_TRUE(dialog->rect().contains(b->geometry().translated(b->parentWidget()->mapTo(dialog, QPoint()))));
        }
        if (c.stacked) {
            EXPECT_LT(confirm->geometry().bottom(), cancel->geometry().top()); // confirm first
            // Full width means the dialog's width less the padding on both sides.
            EXPECT_EQ(confirm->width(), dialog->width() - 2 * AppDialog::kPadding);
            EXPECT_EQ(cancel->width(), confirm->width());
        } else {
            // Side by side, the same y shows one line, with cancel on the left and confirm on the
            // right.
            EXPECT_EQ(confirm->y(), cancel->y());
            EXPECT_LT(cancel->geometry().right(), confirm->geometry().left());
        }
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_FALSE(runTask(std::move(task)));
        settle();
    }
}

// Ten fields are too many for a window 560 high, so that dialog scrolls. Two fields in the same
// window and five in one 800 high fit, and there neither the bar nor an edge line may show.
TEST_F(OverlayTest, AFormDialogCutByTheWindowShowsItsScrollBarAndMarksTheEdgesItGoesOnBeyond)
{
    struct Case {
        QSize window;
        int fields;
        bool scrolls;
    };
    for (const Case c : {Case{{720, 560}, 10, true}, Case{{720, 560}, 2, false}, Case{{1280, 800}, 5, false}}) {
        SCOPED_TRACE(c.fields);
        SCOPED_TRACE(c.window.height());
        window->resize(c.window);
        settle();
        auto* dialog = new FormDialog(QStringLiteral("Produk baru"));
        for (int i = 0; i < c.fields; ++i)
            dialog->body()->addWidget(new QLineEdit(QStringLiteral("Isian %1").arg(i)));
        dialog->addAction(QStringLiteral("Simpan"), AppButtonVariant::primary);
        // The closer is not connected to anything, so the dialog's action would not end the task;
        // each round ends it through dismiss() instead.
        auto task = FormDialog::showOver(window.get(), dialog, [](RouteCloser<bool>) {},
                                         FormDialog::overlayOptions(560, QStringLiteral("form-route")));
        settle();
        QScrollBar* bar = dialog->scrollArea()->verticalScrollBar();
        const QRect body = dialog->scrollArea()->geometry();
        // One pixel above and one below the scroll area. Each has the border colour when the
        // content goes on beyond that edge, and the panel's own colour when it does not.
        const QPoint above(dialog->width() / 2, body.top() - 1);
        const QPoint below(dialog->width() / 2, body.bottom() + 1);
        EXPECT_EQ(bar->isVisible(), c.scrolls);
        // A dialog opens scrolled to the top, so only the lower edge can be marked at first.
        EXPECT_FALSE(dialog->hasMoreAbove());
        EXPECT_EQ(dialog->hasMoreBelow(), c.scrolls);
        EXPECT_EQ(pixel(dialog, above), light().popover);
        EXPECT_EQ(pixel(dialog, below), c.scrolls ? light().border : light().popover);
        if (c.scrolls) {
            // Halfway both edges go on; at the end only the top one.
            bar->setValue(bar->maximum() / 2);
            settle();
            EXPECT_TRUE(dialog->hasMoreAbove());
            EXPECT_TRUE(dialog->hasMoreBelow());
            EXPECT_EQ(pixel(dialog, above), light().border);
            EXPECT_EQ(pixel(dialog, below), light().border);
            bar->setValue(bar->maximum());
            settle();
            EXPECT_FALSE(dialog->hasMoreBelow());
            EXPECT_EQ(pixel(dialog, above), light().border);
            EXPECT_EQ(pixel(dialog, below), light().popover);
        }
        // The dialog has to be gone before the next round resizes the window and opens its own.
        topRoute()->dismiss();
        EXPECT_FALSE(runTask(std::move(task)));
        settle();
    }
}

// Compares where things stand on the screen: in the form, the tile's leading part and the switch
// row start at the field's left edge and the switch ends at its right edge.
TEST_F(OverlayTest, TilesAndSwitchRowsInAFormDialogLineUpWithItsFields)
{
    auto* dialog = new FormDialog(QStringLiteral("Ajukan cuti"));
    auto* field = new QLineEdit;
    auto* tile = new ListTile(QStringLiteral("event"), QStringLiteral("20 Des 2026"));
    auto* half = new SwitchRow(QStringLiteral("Setengah hari"));
    dialog->body()->addWidget(field);
    dialog->body()->addWidget(tile);
    dialog->body()->addWidget(half);
    // Outside a form, the same rows keep their own room at the sides.
    auto* pageTile = add(new ListTile(QStringLiteral("event"), QStringLiteral("Di halaman")));
    auto* pageRow = add(new SwitchRow(QStringLiteral("Di halaman")));
    auto task = FormDialog::showOver(window.get(), dialog, [](RouteCloser<bool>) {},
                                     FormDialog::overlayOptions(480, QStringLiteral("form-route")));
    settle();
    // The second argument comes back when no form sets an inset. As -1 is no real inset, it tells
    // a row outside a form from one whose form asks for 0.
    EXPECT_EQ(sideInset(tile, -1), 0);
    EXPECT_EQ(sideInset(half, -1), 0);
    EXPECT_EQ(sideInset(pageTile, -1), -1);
    EXPECT_EQ(sideInset(pageRow, -1), -1);
    EXPECT_EQ(pageTile->leading()->mapTo(window.get(), QPoint()).x() - pageTile->mapTo(window.get(), QPoint()).x(),
              ListTile::kPaddingX);
    // Both helpers map into the dialog's coordinates, so widgets under different parents can be
    // compared. The right edge is the x just past the last pixel.
    const auto left = [dialog](QWidget* w) { return w->mapTo(dialog, QPoint(0, 0)).x(); };
    const auto right = [dialog](QWidget* w) { return w->mapTo(dialog, QPoint(w->width(), 0)).x(); };
    EXPECT_EQ(left(tile->leading()), left(field));
    EXPECT_EQ(left(half), left(field));
    // The switch's rectangle has fractions that toPoint() rounds, so one pixel of difference is
    // allowed.
    EXPECT_LE(std::abs(half->mapTo(dialog, half->switchRect().topRight().toPoint()).x() - right(field)), 1);
    topRoute()->dismiss();
    EXPECT_FALSE(runTask(std::move(task)));
}
