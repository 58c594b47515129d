// The start's own pages offscreen, in both languages, at the till's and a small window's size:
// nothing clipped or overlapping, the ways forward reachable by keyboard.
#include "tarvo_app/start_pages.h"
#include "tarvo_app/tarvo_app_strings.h"
#include "tarvo_app/till_updater.h"

#include "testing/screens/screenshot.h"
#include "testing/run_task.h"
#include "ui/app_button.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::app;
using tarvo::testing::OffscreenPage;
using tarvo::testing::layoutProblems;

namespace {

// Language and instant animations are set through calls that outlive a single test, so the
// destructor puts fixed values back, Indonesian and normal animations, instead of remembering what
// was there before. It also runs when a test ends early, which is why the tests can switch
// language without undoing it.
class StartPagesTest : public ::testing::Test {
protected:
    StartPagesTest() { ui::Animations::setInstant(true); }
    ~StartPagesTest() override
    {
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }
};

// Carries a detail text, unlike the tillNotBuilt failure further down, whose empty detail leaves
// the page without a start-error-detail widget.
const StartFailure kDatabaseKey{StartFailure::Kind::databaseKey,
                                QStringLiteral("SqliteError: file is not a database")};

TEST_F(StartPagesTest, PagesLayOutCleanlyInBothLanguages)
{
    for (const Language language : {Language::English, Language::Indonesian}) {
        // Set before the page is constructed, so that the page is built in this language from the
        // start.
        setLanguage(language);
        const QString tag = languageCode(language);
        for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
            const QString sizeTag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            {
                // Passing true gives the page its leave button, so both buttons take part in the
                // layout check. The inner block destroys the page before the next size or language
                // is set up.
                OffscreenPage shown(new StartErrorPage(kDatabaseKey, true), size);
                shown.settle();
                // An EXPECT lets the remaining sizes and languages run after a failure; the second
                // call runs only then, to list the problems.
                EXPECT_TRUE(layoutProblems(shown.window()).isEmpty())
                    << layoutProblems(shown.window()).join('\n').toStdString();
                shown.saveIfAsked(QStringLiteral("start-error-%1-%2").arg(tag, sizeTag));
            }
        }
    }
}

TEST_F(StartPagesTest, ErrorPageOffersItsWaysForward)
{
    setLanguage(Language::Indonesian);
    OffscreenPage shown(new StartErrorPage(kDatabaseKey, true), QSize(1280, 720));
    shown.settle();
    // The cast is unchecked and holds only because the page handed over above is a StartErrorPage.
    auto* page = static_cast<StartErrorPage*>(shown.page());
    // Both spies must exist before the key press and the click, since a spy counts only what is
    // emitted after it connects.
    QSignalSpy retries(page, &StartErrorPage::retryRequested);
    QSignalSpy leaves(page, &StartErrorPage::leaveRequested);
    EXPECT_EQ(page->retryButton()->label(), QStringLiteral("Coba lagi"));
    EXPECT_EQ(page->leaveButton()->label(), QStringLiteral("Keluar dan daftar ulang"));
    EXPECT_EQ(page->findChild<ui::AppText*>(QStringLiteral("start-error-reason"))->text(),
              QStringLiteral("Database kasir tidak bisa dibuka dengan kunci yang tersimpan."));

    // Enter on the focused "Try again"; a click on the other.
    page->setFocus();
    tarvo::testing::processEvents();
    QTest::keyClick(page->retryButton(), Qt::Key_Return);
    QTest::mouseClick(page->leaveButton(), Qt::LeftButton);
    // Exactly one each: a button that fired twice, or also set off the other signal, would fail
    // here.
    EXPECT_EQ(retries.size(), 1);
    EXPECT_EQ(leaves.size(), 1);

    // Without a way to leave, only "Try again".
    StartErrorPage plain(StartFailure{StartFailure::Kind::tillNotBuilt, {}}, false);
    // The button is absent, not hidden or disabled, so code using leaveButton() must allow for
    // null.
    EXPECT_EQ(plain.leaveButton(), nullptr);
    EXPECT_EQ(plain.findChild<QWidget*>(QStringLiteral("start-error-detail")), nullptr);
}

// The roll-back screen at the till's sizes, in both languages and themes: the text whole, readable.
TEST_F(StartPagesTest, TheRollBackScreenLaysOutAndReads)
{
    for (const Language language : {Language::English, Language::Indonesian}) {
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
            for (const auto brightness : {theme::Brightness::light, theme::Brightness::dark}) {
                OffscreenPage shown(new TillGoingBackPage, size, brightness);
                const QImage picture = shown.render();
                // The light theme fills %3 with nothing, so the small window gives
                // "till-going-back-800x600-" plus the language code, and the dark one
                // "till-going-back-800x600-dark-" plus the code. The eight combinations thus get
                // distinct names.
                const QString label = QStringLiteral("till-going-back-%1x%2%3-%4")
                                          .arg(size.width())
                                          .arg(size.height())
                                          .arg(brightness == theme::Brightness::dark ? QStringLiteral("-dark") : QString())
                                          .arg(languageCode(language));
                // Both checks feed one list, so a single failure reports layout and readability
                // problems together, under the label of the combination that caused them.
                QStringList problems = layoutProblems(shown.window());
                problems << tarvo::testing::readAndReachProblems(shown.window(), picture,
                                                                 {QStringLiteral("till-going-back-text")});
                EXPECT_TRUE(problems.isEmpty()) << label.toStdString() << ":\n"
                                                << problems.join(QLatin1Char('\n')).toStdString();
                shown.saveIfAsked(label);
            }
        }
    }
}

} // namespace
