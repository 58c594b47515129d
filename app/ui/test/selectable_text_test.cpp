/*
 * Checks that a text widget shows its string literally, lets mouse and keyboard select it, and
 * follows the theme's colours when they change.
 */
#include "ui/selectable_text.h"
#include "ui_fixture.h"

using namespace tarvo::ui;

using SelectableTextTest = UiTest;

TEST_F(SelectableTextTest, PlainTextTheUserMaySelectInTheThemesColours)
{
    // The tags are there on purpose: read as rich text they would vanish, and the selected text at
    // the end would lack them.
    auto* text = add(new SelectableText(QStringLiteral("<b>ABCD-EFGH</b>"), textStyles().displaySmall,
                                        &tarvo::theme::ColorTokens::foreground));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(text->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    EXPECT_EQ(text->accessibleName(), QStringLiteral("<b>ABCD-EFGH</b>"));

    // Painting the widget first means the palette is read as it stands after a paint, here and
    // again after the switch.
    text->grab();
    EXPECT_EQ(text->palette().color(QPalette::WindowText), tarvo::theme::ColorTokens::light().foreground);
    switchToDark();
    text->grab();
    EXPECT_EQ(text->palette().color(QPalette::WindowText), tarvo::theme::ColorTokens::dark().foreground);
    EXPECT_EQ(text->palette().color(QPalette::Highlight), tarvo::theme::ColorTokens::dark().primary);

    // The whole text is selected from the keyboard.
    text->setFocus();
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(text->selectedText(), QStringLiteral("<b>ABCD-EFGH</b>"));
}
