/*
 * Tests how the terms text widget turns markup into block widgets and how a quote box takes on a
 * new theme. Both tests put a TermsText into the fixture's window, show it and let it settle
 * first, because the width, position and painted-pixel checks need real geometry. Blocks are told
 * apart by casting, then compared with the text, style and colour expected under the active theme.
 */
#include "terms_ui_fixture.h"

#include "terms_ui/terms_text.h"
#include "ui/app_text.h"

namespace tarvo::terms::testing {
namespace {

class TermsTextTest : public TermsPageTest {};

TEST_F(TermsTextTest, ShowsEachBlockInItsStyle)
{
    // Four blocks come out of this: the two > lines fold into one quote, with or without a space
    // after the mark, the single line break becomes a space, and the indented # stays plain text
    // with its spaces kept.
    auto* text = new TermsText(QStringLiteral("## Title\n\n> a\n>b\n\nSome **bold** words\nwrapped\n\n  # indented"));
    window->layout()->addWidget(text);
    window->show();
    settle();

    const QList<QWidget*> widgets = text->blockWidgets();
    ASSERT_EQ(widgets.size(), 4);
    const theme::AppTextTheme& styles = ui::textStyles();

    auto* heading = qobject_cast<ui::AppText*>(widgets[0]);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("Title"));
    EXPECT_EQ(heading->style(), styles.titleMedium);

    auto* quote = qobject_cast<TermsQuoteBox*>(widgets[1]);
    ASSERT_NE(quote, nullptr);
    EXPECT_EQ(quote->text()->text(), QStringLiteral("a b"));
    const theme::ColorScheme& scheme = ui::schemeFor(text);
    EXPECT_EQ(quote->fillColor(), scheme.surfaceContainerHighest);
    // The box spans the full width of the text.
    EXPECT_EQ(quote->width(), text->width());
    const QImage image = quote->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() / 2, 2), scheme.surfaceContainerHighest);

    auto* paragraph = qobject_cast<ui::AppText*>(widgets[2]);
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->text(), QStringLiteral("Some bold words wrapped"));
    // Bold marks are dropped, not shown bold.
    EXPECT_EQ(paragraph->style().weight, styles.bodyMedium.weight);

    auto* indented = qobject_cast<ui::AppText*>(widgets[3]);
    ASSERT_NE(indented, nullptr);
    EXPECT_EQ(indented->objectName(), QStringLiteral("terms-paragraph"));
    EXPECT_EQ(indented->text(), QStringLiteral("  # indented"));

    // Blocks follow one another without overlapping.
    for (qsizetype i = 1; i < widgets.size(); ++i)
        EXPECT_GE(widgets[i]->geometry().top(), widgets[i - 1]->geometry().bottom()) << i;

    text->setMarkup(QString());
    ASSERT_EQ(text->blockWidgets().size(), 1);
    EXPECT_EQ(qobject_cast<ui::AppText*>(text->blockWidgets()[0])->text(), QString());
}

TEST_F(TermsTextTest, QuoteFollowsTheThemeSwitch)
{
    auto* text = new TermsText(QStringLiteral("> quoted"));
    window->layout()->addWidget(text);
    window->show();
    settle();
    // value(0) gives null on an empty list, so a missing block ends in the assertion below and not
    // in an index out of range.
    auto* quote = qobject_cast<TermsQuoteBox*>(text->blockWidgets().value(0));
    ASSERT_NE(quote, nullptr);
    // Copied before the switch. The same quote object is read again afterwards, so the test also
    // relies on the box outliving the theme change.
    const QColor light = quote->fillColor();
    theme::applyAppTheme(window.get(), theme::BrandThemeMaterialX::dark());
    settle();
    EXPECT_NE(quote->fillColor(), light);
    EXPECT_EQ(quote->fillColor(), theme::BrandThemeMaterialX::dark().scheme.surfaceContainerHighest);
}

} // namespace
} // namespace tarvo::terms::testing
