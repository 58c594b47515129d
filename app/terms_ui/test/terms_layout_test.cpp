/*
 * Lays out the terms page in a shown window and checks by geometry that its controls fit and do
 * not overlap. One parameterized test walks through the title bar, the list, the scrolled end and
 * the reading dialog, each stage continuing from the window state the last one left. Rectangles
 * are compared in window coordinates, or in those of the list's column.
 */
#include "terms_ui_fixture.h"

#include "terms_ui/terms_text.h"
#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/overlay_host.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>

namespace tarvo::terms::testing {
namespace {

// The name serves twice, as part of the screenshot's file name and, with its dashes replaced, as
// the test's name, so it has to be unique.
struct LayoutCase {
    const char* name;
    QSize size;
    bool dark;
    Language language;
};

class TermsLayoutTest : public TermsPageTest, public ::testing::WithParamInterface<LayoutCase> {
protected:
    // Saves what the window shows when TARVO_SCREENSHOT_DIR names a folder (to look at by eye).
    void shoot(const QString& suffix)
    {
        const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        // The case "800x600-dark-en" with the suffix "top" is saved as
        // terms-800x600-dark-en-top.png, so the three shots of a case do not overwrite one
        // another.
        window->grab().save(QDir(dir).filePath(QStringLiteral("terms-%1-%2.png")
                                                   .arg(QString::fromLatin1(GetParam().name), suffix)));
    }

    // A widget's geometry is relative to its parent. Mapping to the window makes widgets with
    // different parents comparable.
    static QRect inWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }
};

TEST_P(TermsLayoutTest, EveryControlFitsAndNoneOverlap)
{
    const LayoutCase& c = GetParam();
    setLanguage(c.language);
    page = new TermsPage(c.language == Language::English
                             ? QStringLiteral("Before using this till, read the terms of use and privacy notice: what "
                                              "the company keeps about you, and your rights. You only need to do this once.")
                             : QStringLiteral("Sebelum memakai kasir ini, baca ketentuan penggunaan dan pemberitahuan "
                                              "privasi: apa yang disimpan perusahaan tentang Anda, dan hak Anda. Cukup sekali."),
                         {personTerms()}, companyTerms(), acceptAction(), declineAction());
    // The page was created without a parent. The layout makes it a child of the window, which then
    // owns it.
    window->layout()->addWidget(page);
    if (c.dark)
        theme::applyAppTheme(window.get(), theme::BrandThemeMaterialX::dark());
    window->resize(c.size);
    window->show();
    settle();
    // A window grows past the requested size when its layout's minimum is larger. Stopping here
    // keeps the checks below from measuring a size the case does not name.
    ASSERT_EQ(window->size(), c.size);
    EXPECT_EQ(page->geometry(), window->rect());

    // The title bar: its controls inside the window, side by side, above the list.
    const QRect windowRect = window->rect();
    auto* title = page->findChild<ui::AppText*>(QStringLiteral("terms-title"));
    auto* bar = page->findChild<QWidget*>(QStringLiteral("terms-title-bar"));
    ASSERT_TRUE(title && bar);
    EXPECT_TRUE(windowRect.contains(inWindow(page->closeButton())));
    EXPECT_TRUE(windowRect.contains(inWindow(title)));
    EXPECT_FALSE(inWindow(page->closeButton()).intersects(inWindow(title)));
    // The two differ when the title is shortened to fit, which the rectangle checks alone would
    // not show.
    EXPECT_EQ(title->displayedText(), title->text());
    EXPECT_FALSE(inWindow(bar).intersects(inWindow(page->scrollArea())));
    EXPECT_TRUE(windowRect.contains(inWindow(page->scrollArea())));

    // The list: nothing wider than the view, no two items on top of one another.
    QScrollArea* scroll = page->scrollArea();
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    auto* column = page->findChild<QWidget*>(QStringLiteral("terms-column"));
    ASSERT_NE(column, nullptr);
    QList<QWidget*> items;
    // Only direct children count as items. A nested widget lies inside its own card and would be
    // reported as overlapping it. Hidden ones are skipped, which leaves out the note about the
    // English copy when reading Indonesian.
    for (QWidget* child : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            items << child;
    }
    // Intro, language switch, the note in English only, the document, the terms of service, accept, decline.
    EXPECT_EQ(items.size(), c.language == Language::English ? 7 : 6);
    // Each pair is compared once, as j starts after i: seven items give 21 comparisons, six give
    // 15.
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i]->objectName().toStdString());
        EXPECT_TRUE(column->rect().contains(items[i]->geometry()));
        EXPECT_GT(items[i]->height(), 0);
        for (qsizetype j = i + 1; j < items.size(); ++j)
            EXPECT_FALSE(items[i]->geometry().intersects(items[j]->geometry())) << items[j]->objectName().toStdString();
    }
    for (ui::AppButton* button : page->findChildren<ui::AppButton*>())
        EXPECT_EQ(button->displayedLabel(), button->label()) << button->objectName().toStdString();
    // Every block of the document text sits inside its card.
    for (TermsText* text : page->documentTexts()) {
        for (QWidget* block : text->blockWidgets()) {
            // The block is mapped to the column because the card's geometry is relative to the
            // card's parent. The comparison holds as long as the cards are direct children of the
            // column.
            const QRect r = QRect(block->mapTo(column, QPoint(0, 0)), block->size());
            EXPECT_TRUE(text->parentWidget()->geometry().contains(r));
        }
    }
    shoot(QStringLiteral("top"));

    // Scrolled to its end the answer buttons are in view.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    // The viewport is the visible part of the list. A button scrolled out of it still has a valid
    // rectangle, but one outside this view.
    const QRect view = inWindow(scroll->viewport());
    EXPECT_TRUE(view.contains(inWindow(page->acceptButton())));
    EXPECT_TRUE(view.contains(inWindow(page->declineButton())));
    shoot(QStringLiteral("end"));

    // The reading dialog fits the window.
    auto reading = page->readTermsOfService();
    // The reading task stays unfinished while the dialog is open, so it is kept in a variable and
    // not awaited yet.
    settle();
    auto* dialog = window->findChild<TermsReadingDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(windowRect.contains(inWindow(dialog)));
    EXPECT_TRUE(inWindow(dialog).contains(inWindow(dialog->closeButton())));
    shoot(QStringLiteral("reading"));
    // Dismissing comes first, because the task ends only when the dialog is closed. Running it to
    // its end afterwards leaves no suspended coroutine behind when the page and window are
    // destroyed.
    ui::OverlayHost::of(window.get())->topRoute()->dismiss();
    tarvo::testing::runTask(std::move(reading));
}

// Each size appears once light and once dark, and once in each language, without running all eight
// combinations.
const LayoutCase kLayoutCases[] = {
    {"1280x720-light-en", {1280, 720}, false, Language::English},
    {"1280x720-dark-id", {1280, 720}, true, Language::Indonesian},
    {"800x600-light-id", {800, 600}, false, Language::Indonesian},
    {"800x600-dark-en", {800, 600}, true, Language::English},
};

INSTANTIATE_TEST_SUITE_P(Sizes, TermsLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so "1280x720-light-en" becomes "1280x720_light_en".
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (ch == '-')
                                     ch = '_';
                             }
                             return name;
                         });

} // namespace
} // namespace tarvo::terms::testing
