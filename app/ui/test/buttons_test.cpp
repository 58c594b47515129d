/*
 * Exercises the pressable controls, mainly AppButton and AppIconButton: their sizes, colours per
 * state, click and key handling, layout, focus ring and accessible press action. Input is sent
 * with QTest or through the accessibility interface and counted with a QSignalSpy, so a press that
 * must be ignored shows up as an unchanged count. Looks are checked through colour getters and
 * also through grabbed pixels, which catches a getter that is right while the painting is not.
 * Where a change affects layout, focus or painting, settle() runs before geometry or pixels are
 * read.
 */
#include "ui/app_button.h"
#include "ui/app_card.h"
#include "ui/app_chip.h"
#include "ui/app_icon_button.h"
#include "ui/app_select.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QSignalSpy>

using namespace tarvo::ui;
using tarvo::theme::ColorTokens;

using ButtonsTest = UiTest;

TEST_F(ButtonsTest, SizesFixHeightAndPadding)
{
    struct Case {
        AppButtonSize size;
        int height;
        double padding;
        double font;
        double icon;
        double radius;
    };
    const Case cases[] = {
        {AppButtonSize::small, 36, 14, 13, 17, 10},
        {AppButtonSize::medium, 44, 20, 14, 18, 12},
        {AppButtonSize::large, 48, 24, 15, 19, 12},
    };
    for (const Case& c : cases) {
        auto* b = add(new AppButton(QStringLiteral("Bayar"), AppButtonVariant::primary, c.size));
        EXPECT_EQ(b->height(), c.height);
        const AppButtonMetrics m = appButtonMetrics(c.size, tarvo::theme::RadiusScale::standard());
        EXPECT_EQ(m.padding, c.padding);
        // Holds the icon to four more than the font size: 13 gives 17, 14 gives 18 and 15 gives
        // 19. The literal checks below pin the same values, so a new size must satisfy both.
        EXPECT_EQ(m.iconSize, m.fontSize + 4);
        EXPECT_EQ(m.fontSize, c.font);
        EXPECT_EQ(m.iconSize, c.icon);
        EXPECT_EQ(m.radius, c.radius);
        // The width follows the content: padding on both sides around the label.
        const int withIcon = [&] {
            // The probe is never shown; its size hint alone is needed, and living on the stack it
            // is gone when the lambda returns.
            AppButton probe(QStringLiteral("Bayar"), AppButtonVariant::primary, c.size);
            probe.setLeadingIcon(QStringLiteral("add"));
            return probe.sizeHint().width();
        }();
        // A leading icon widens the button by its own width plus the gap before the label. The
        // tolerance of 1 absorbs rounding of text widths to whole pixels.
        EXPECT_NEAR(withIcon - b->sizeHint().width(), c.icon + m.gap, 1);
        EXPECT_GT(b->sizeHint().width(), 2 * c.padding);
    }
}

TEST_F(ButtonsTest, VariantColoursEnabledDisabledAndLoading)
{
    const ColorTokens& t = light();
    struct Case {
        AppButtonVariant variant;
        bool enabled;
        bool loading;
        QColor fg;
        QColor bg;
        QColor outline;
    };
    // Loading outranks disabled: a primary button that is both keeps its primary colours, while
    // one that is only disabled turns muted. Secondary and ghost have the same colours enabled or
    // not. An empty {} is an invalid QColor, meaning no fill or no outline.
    const Case cases[] = {
        {AppButtonVariant::primary, true, false, t.primaryForeground, t.primary, {}},
        {AppButtonVariant::primary, false, false, t.mutedForeground, t.muted, {}},
        {AppButtonVariant::primary, true, true, t.primaryForeground, t.primary, {}},
        {AppButtonVariant::primary, false, true, t.primaryForeground, t.primary, {}},
        {AppButtonVariant::tint, true, false, t.accentForeground, t.accent, {}},
        {AppButtonVariant::tint, false, false, t.mutedForeground, t.muted, {}},
        {AppButtonVariant::secondary, true, false, t.foreground, t.background, t.input},
        {AppButtonVariant::secondary, false, false, t.foreground, t.background, t.input},
        {AppButtonVariant::ghost, true, false, t.mutedForeground, {}, {}},
        {AppButtonVariant::ghost, false, false, t.mutedForeground, {}, {}},
    };
    int i = 0;
    for (const Case& c : cases) {
        auto* b = add(new AppButton(QStringLiteral("Simpan"), c.variant));
        b->setEnabled(c.enabled);
        b->setLoading(c.loading);
        EXPECT_EQ(b->foregroundColor(), c.fg) << "case " << i;
        EXPECT_EQ(b->backgroundColor(), c.bg) << "case " << i;
        EXPECT_EQ(b->outlineColor(), c.outline) << "case " << i;
        ++i;
    }
}

TEST_F(ButtonsTest, DisabledButtonDoesNotFireEnabledOneFiresByClickAndKeys)
{
    auto* b = add(new AppButton(QStringLiteral("Tutup Shift")));
    b->setObjectName(QStringLiteral("session-close"));
    QSignalSpy clicks(b, &AppButton::clicked);

    b->setEnabled(false);
    QTest::mouseClick(b, Qt::LeftButton);
    // A disabled widget can't take focus, and QTest delivers the key to the widget it is given
    // regardless. The zero count therefore covers keys that arrive without focus too.
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_FALSE(b->hasFocus());

    b->setEnabled(true);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Return);
    QTest::keyClick(b, Qt::Key_Enter);
    QTest::keyClick(b, Qt::Key_Space);
    // One mouse click plus Return, Enter and Space, each firing exactly once, make four.
    EXPECT_EQ(clicks.count(), 4);

    // A press that leaves the button before release does not fire.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    // The event is built by hand so that it looks like a drag: no button caused the move, but the
    // left one is listed as held. The point (-20, -20) lies outside the button.
    QMouseEvent move(QEvent::MouseMove, QPointF(-20, -20), b->mapToGlobal(QPointF(-20, -20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b, &move);
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_EQ(clicks.count(), 4);
}

TEST_F(ButtonsTest, AButtonEnabledAfterItWasBuiltJoinsTheTabOrder)
{
    auto* first = add(new AppButton(QStringLiteral("Batal")));
    auto* pay = new AppButton(QStringLiteral("Bayar"));
    // Disabled before it joins the window, so the focus policy is checked on a button that was
    // never enabled there.
    pay->setEnabled(false);
    add(pay);
    EXPECT_EQ(pay->focusPolicy(), Qt::NoFocus);

    pay->setEnabled(true);
    EXPECT_EQ(pay->focusPolicy(), Qt::StrongFocus);
    first->setFocus(Qt::TabFocusReason);
    // The policy alone is not enough: Tab from the earlier button has to land on the newly enabled
    // one.
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(pay->hasFocus());
}

TEST_F(ButtonsTest, BusyButtonShowsSpinnerIgnoresPressesAndKeepsItsLook)
{
    auto* b = add(new AppButton(QStringLiteral("Buka Shift")));
    b->setLeadingIcon(QStringLiteral("play_arrow"));
    QSignalSpy clicks(b, &AppButton::clicked);
    b->setLoading(true);
    // Loading changes the size hint and hides the label, so the layout has to catch up before
    // either is checked.
    settle();
    EXPECT_TRUE(b->showsSpinner());
    EXPECT_TRUE(b->displayedLabel().isEmpty());
    QTest::mouseClick(b, Qt::LeftButton);
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 0);
    // Only the spinner's square between the paddings.
    EXPECT_EQ(b->sizeHint().width(), 2 * 20 + 18);
    // Its fill stays the primary colour.
    EXPECT_EQ(pixel(b, QPoint(6, b->height() / 2)), light().primary);

    b->setLoading(false);
    settle();
    QTest::mouseClick(b, Qt::LeftButton);
    // A count of 1 also shows that the presses made while loading were dropped, not held back and
    // fired afterwards.
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(b->displayedLabel(), QStringLiteral("Buka Shift"));
}

TEST_F(ButtonsTest, LongLabelIsCutWithAnEllipsisNotWrapped)
{
    auto* narrow = new QWidget;
    // The fixed parent forces the button below its preferred width. With the layout margins at
    // zero it gets the full 120, of which the two paddings of 20 leave 80 for the label.
    narrow->setFixedWidth(120);
    auto* row = new QHBoxLayout(narrow);
    row->setContentsMargins(0, 0, 0, 0);
    auto* b = new AppButton(QStringLiteral("Lanjutkan transaksi dengan pembayaran tunai sekarang"));
    row->addWidget(b);
    add(narrow);
    EXPECT_LE(b->width(), 120);
    // 44 is the normal medium height, so the long label has not wrapped onto a second line.
    EXPECT_EQ(b->height(), 44);
    // displayedLabel() gives the text as drawn after cutting, and U+2026 is the single ellipsis
    // character, not three dots.
    EXPECT_TRUE(b->displayedLabel().endsWith(QChar(0x2026))) << b->displayedLabel().toStdString();
}

TEST_F(ButtonsTest, ExpandFillsTheParentsWidth)
{
    auto* holder = new QWidget;
    holder->setFixedWidth(300);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* plain = new AppButton(QStringLiteral("A"));
    auto* wide = new AppButton(QStringLiteral("B"));
    wide->setExpand(true);
    row->addWidget(plain);
    row->addWidget(wide);
    add(holder);
    // Without expand a button stays at its size hint even in a layout with room to spare; the
    // expanding neighbour takes the rest of the 300 pixels.
    EXPECT_EQ(plain->width(), plain->sizeHint().width());
    EXPECT_GT(wide->width(), 200);
}

TEST_F(ButtonsTest, IconButtonOutlineTooltipAndInertWithoutAction)
{
    auto* ghost = add(new AppIconButton(QStringLiteral("close")));
    auto* outline = add(new AppIconButton(QStringLiteral("refresh"), AppIconButtonVariant::outline));
    EXPECT_EQ(ghost->size(), QSize(40, 40));
    EXPECT_FALSE(ghost->outlineColor().isValid());
    EXPECT_EQ(outline->outlineColor(), light().input);

    outline->setTooltip(QStringLiteral("Muat ulang"));
    EXPECT_EQ(outline->toolTip(), QStringLiteral("Muat ulang"));
    // An icon has no text to read out, so the tooltip doubles as the accessible name.
    EXPECT_EQ(outline->accessibleName(), QStringLiteral("Muat ulang"));

    QSignalSpy clicks(ghost, &AppIconButton::clicked);
    QTest::mouseClick(ghost, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    ghost->setEnabled(false);
    QTest::mouseClick(ghost, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ButtonsTest, ButtonsFollowASwitchToDark)
{
    auto* primary = add(new AppButton(QStringLiteral("OK")));
    auto* disabled = add(new AppButton(QStringLiteral("No")));
    disabled->setEnabled(false);
    // y = 22 is half of the 44-pixel height and x = 6 is within the padding, so the sample avoids
    // both the rounded corners and the label.
    EXPECT_EQ(pixel(primary, QPoint(6, 22)), light().primary);
    EXPECT_EQ(pixel(disabled, QPoint(6, 22)), light().muted);
    switchToDark();
    // The same two widgets are read again, so the switch must reach controls that already exist
    // and repaint them.
    EXPECT_EQ(primary->backgroundColor(), dark().primary);
    EXPECT_EQ(pixel(primary, QPoint(6, 22)), dark().primary);
    EXPECT_EQ(pixel(disabled, QPoint(6, 22)), dark().muted);
}

TEST_F(ButtonsTest, AssistiveTechnologySeesButtonsWithAPressAction)
{
    auto* b = add(new AppButton(QStringLiteral("Bayar")));
    b->setObjectName(QStringLiteral("pos-pay"));
    QSignalSpy clicks(b, &AppButton::clicked);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Bayar"));
    ASSERT_NE(a->actionInterface(), nullptr);
    // Pressing through accessibility has to emit the same clicked signal as the mouse does.
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.count(), 1);
    b->setLoading(true);
    EXPECT_TRUE(a->state().busy);
    EXPECT_TRUE(a->actionInterface()->actionNames().isEmpty());
    // A client may still call the action after the list of names became empty, so the busy check
    // must also sit behind doAction() itself.
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ButtonsTest, KeyboardFocusDrawsTheRingAndPointerFocusDoesNot)
{
    auto* chip = new AppChip(QStringLiteral("Minuman"));
    auto* card = new AppCard(new QWidget);
    card->setTappable(true);
    // The card's content is an empty widget, so the fixed height gives it a definite size with a
    // top edge to sample.
    card->setFixedHeight(60);
    auto* select = new AppSelect<int>(QStringLiteral("Kasir"), QStringLiteral("Pilih"), [](const int& i) {
        return QString::number(i);
    });
    struct Case {
        const char* name;
        InkWidget* control;
    };
    // For the select, focus belongs to its inner row, found by object name. Renaming "select-row"
    // makes findChild() return null, which the ASSERT in the loop reports.
    const Case cases[] = {
        {"secondary button", add(new AppButton(QStringLiteral("Batal"), AppButtonVariant::secondary))},
        {"ghost button", add(new AppButton(QStringLiteral("Lewati"), AppButtonVariant::ghost))},
        {"chip", add(chip)},
        {"icon button", add(new AppIconButton(QStringLiteral("add"), AppIconButtonVariant::outline))},
        {"card", add(card)},
        {"select row", add(select)->findChild<InkWidget*>(QStringLiteral("select-row"))},
    };
    for (bool dark : {false, true}) {
        if (dark)
            switchToDark();
        // The loop variable dark hides the fixture's function of the same name, hence the
        // qualified call.
        const ColorTokens& t = dark ? UiTest::dark() : light();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_NE(c.control, nullptr);
            // The middle of the top edge, inside the 2-pixel ring.
            const QPoint edge(c.control->width() / 2, 1);
            c.control->setFocus(Qt::TabFocusReason);
            settle();
            EXPECT_EQ(pixel(c.control, edge), t.ring);
            // Calling setFocus() on a widget that already has focus sends no new focus event, so
            // without clearing it first the control would keep the Tab reason and its ring.
            c.control->clearFocus();
            c.control->setFocus(Qt::MouseFocusReason);
            settle();
            EXPECT_NE(pixel(c.control, edge), t.ring);
        }
    }
    window->setFocus();
    settle();
}

// The focus ring is drawn only for keyboard focus, in its own colour, on the button's edge.
TEST_F(ButtonsTest, FocusRingOnAPrimaryButtonShowsForKeyboardFocusInTheRingColour)
{
    auto* b = add(new AppButton(QStringLiteral("Bayar")));
    const QPoint edge(b->width() / 2, 1);
    b->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_NE(pixel(b, edge), light().ring);
    b->clearFocus();
    b->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(pixel(b, edge), light().ring);
    // If the two tokens were equal, the pixel checks above could not tell the ring from the
    // button's own fill.
    EXPECT_NE(light().ring, light().primary);
}

TEST_F(ButtonsTest, IconButtonWithoutAnActionIsDimmed)
{
    auto* enabled = add(new AppIconButton(QStringLiteral("add"), AppIconButtonVariant::outline));
    auto* atLimit = add(new AppIconButton(QStringLiteral("add"), AppIconButtonVariant::outline));
    atLimit->setEnabled(false);
    EXPECT_EQ(enabled->iconColor(), light().foreground);
    // Dimming is done through the alpha of the icon colour, so it works over any background. The
    // tolerance allows for rounding when QColor stores the alpha.
    EXPECT_NEAR(atLimit->iconColor().alphaF(), AppIconButton::kDisabledOpacity, 0.01);
    // The darkest pixel of the icon is far lighter than the enabled icon's.
    auto darkest = [](QWidget* w) {
        // qGray() runs from 0 for black to 255 for white, so the smallest value found belongs to
        // the darkest pixel.
        const QImage image = w->grab().toImage();
        int least = 255;
        // Leaving out 8 pixels on each side keeps the outline from being counted as part of the
        // icon.
        for (int y = 8; y < image.height() - 8; ++y)
            for (int x = 8; x < image.width() - 8; ++x)
                least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    // Both buttons have the same icon and outline, so a gap of more than 80 grey levels can only
    // come from the dimming.
    EXPECT_GT(darkest(atLimit), darkest(enabled) + 80);
}
