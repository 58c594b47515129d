/*
 * Drives the terms page by mouse, keyboard and direct calls and checks its language switch, accept
 * and decline actions, ways of leaving and reading dialog. The fixture supplies the window, the
 * page and a probe that records which actions ran. The accept action stays pending until the
 * probe's release is set, so a test can look at the busy page first. Tests that run accept to its
 * end in one go therefore set release beforehand.
 */
#include "terms_ui_fixture.h"

#include "terms_ui/terms_strings.h"
#include "terms_ui/terms_text.h"
#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/overlay_host.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

namespace tarvo::terms::testing {
namespace {

using tarvo::testing::processEvents;
using tarvo::testing::runTask;

// The texts a terms text shows, block by block.
QStringList shownTexts(const TermsText* text)
{
    QStringList out;
    // The search is recursive, so the label inside a quote's box is found along with the headings
    // and paragraphs that are direct children.
    for (const ui::AppText* label : text->findChildren<ui::AppText*>())
        out << label->text();
    return out;
}

// Returns null when no text has that object name, so a caller that uses the result directly relies
// on the text being there.
ui::AppText* findText(QWidget* root, const char* name)
{
    return root->findChild<ui::AppText*>(QString::fromLatin1(name));
}

TEST(TermsStringsTest, EveryKeyHasBothTexts)
{
    EXPECT_EQ(TermsStrings::instance().problems(), QStringList());
}

TEST_F(TermsPageTest, EnglishAppOpensInEnglishAndSwitchesOnlyTheDocuments)
{
    show(Language::English);
    EXPECT_EQ(page->readingLanguage(), TermsLanguage::en);
    EXPECT_EQ(findText(page, "terms-title")->text(), QStringLiteral("Terms and conditions"));
    EXPECT_EQ(page->languageButton()->label(), QStringLiteral("Read in Indonesian"));
    // The pointer is used again after the switch: the note is hidden then, not deleted.
    ui::AppText* note = findText(page, "terms-english-note");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("This is an English copy; the Indonesian text is binding."));
    ASSERT_EQ(page->documentTexts().size(), 1);
    EXPECT_EQ(shownTexts(page->documentTexts()[0]),
              (QStringList{"Acceptable Use", "A draft. Not in force.", "This explains how to use the apps."}));

    // Created just before the click, so it counts this one switch and nothing from the page's
    // construction.
    QSignalSpy switched(page, &TermsPage::readingLanguageChanged);
    QTest::mouseClick(page->languageButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->readingLanguage(), TermsLanguage::id);
    EXPECT_EQ(switched.count(), 1);
    // The labels are looked up afresh because TermsText deletes its old ones when its markup
    // changes.
    EXPECT_EQ(shownTexts(page->documentTexts()[0]),
              (QStringList{"Ketentuan Penggunaan", "Draf. Belum berlaku.", "Ketentuan ini menjelaskan cara memakai aplikasi."}));
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(page->languageButton()->label(), QStringLiteral("Read in English"));
    // The page's own texts stay in the app's language.
    EXPECT_EQ(findText(page, "terms-title")->text(), QStringLiteral("Terms and conditions"));
    EXPECT_EQ(page->acceptButton()->label(), QStringLiteral("I accept these terms and conditions"));
    EXPECT_EQ(page->declineButton()->label(), QStringLiteral("I don't accept"));
}

TEST_F(TermsPageTest, IndonesianAppOpensInIndonesianWithoutTheNote)
{
    show(Language::Indonesian);
    EXPECT_EQ(page->readingLanguage(), TermsLanguage::id);
    EXPECT_EQ(findText(page, "terms-title")->text(), QStringLiteral("Syarat dan Ketentuan"));
    EXPECT_EQ(page->languageButton()->label(), QStringLiteral("Baca dalam bahasa Inggris"));
    EXPECT_FALSE(findText(page, "terms-english-note")->isVisible());
    EXPECT_EQ(page->acceptButton()->label(), QStringLiteral("Saya menyetujui syarat dan ketentuan ini"));
    EXPECT_EQ(shownTexts(page->documentTexts()[0]).value(0), QStringLiteral("Ketentuan Penggunaan"));

    QTest::mouseClick(page->languageButton(), Qt::LeftButton);
    settle();
    // The note depends on the reading language, while its wording follows the app's language. An
    // Indonesian app therefore describes the English copy in Indonesian.
    EXPECT_TRUE(findText(page, "terms-english-note")->isVisible());
    EXPECT_EQ(findText(page, "terms-english-note")->text(),
              QStringLiteral("Ini salinan bahasa Inggris; teks bahasa Indonesia yang mengikat."));
    EXPECT_EQ(page->languageButton()->label(), QStringLiteral("Baca dalam bahasa Indonesia"));
}

TEST_F(TermsPageTest, AcceptPassesTheReadingLanguageAndIsBusyMeanwhile)
{
    show(Language::English);
    QTest::mouseClick(page->languageButton(), Qt::LeftButton);
    settle();
    QSignalSpy busy(page, &TermsPage::busyChanged);

    QTest::mouseClick(page->acceptButton(), Qt::LeftButton);
    processEvents();
    // The action receives the language being read at that moment, Indonesian after the click
    // above, and not the app's English.
    EXPECT_EQ(probe->accepted, QList<TermsLanguage>{TermsLanguage::id});
    EXPECT_TRUE(page->isBusy());
    EXPECT_FALSE(page->acceptButton()->isEnabled());
    EXPECT_TRUE(page->acceptButton()->showsSpinner());
    EXPECT_FALSE(page->declineButton()->isEnabled());

    // Pressing accept again, by mouse, key or call, does nothing while the first runs.
    QTest::mouseClick(page->acceptButton(), Qt::LeftButton);
    // Calling activate and accept directly goes past the mouse, so these two do not rely on the
    // disabled button ignoring clicks.
    page->acceptButton()->activate();
    // This call has to return at once although release is not set yet. If it started a second run
    // of the action, it would wait here for a release that comes only further down.
    runTask(page->accept());
    processEvents();
    EXPECT_EQ(probe->accepted.size(), 1);
    QTest::mouseClick(page->declineButton(), Qt::LeftButton);
    EXPECT_EQ(probe->declined, 0);

    // Switching the language meanwhile leaves busy alone.
    QTest::mouseClick(page->languageButton(), Qt::LeftButton);
    EXPECT_TRUE(page->isBusy());
    EXPECT_EQ(page->readingLanguage(), TermsLanguage::en);

    // Lets the pending action finish. Everything above depends on this coming last.
    probe->release.set();
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return !page->isBusy(); }, std::chrono::milliseconds(5000)));
    EXPECT_TRUE(page->acceptButton()->isEnabled());
    EXPECT_FALSE(page->acceptButton()->showsSpinner());
    EXPECT_TRUE(page->declineButton()->isEnabled());
    // One signal for becoming busy and one for becoming free. The repeated attempts and the
    // language switch added none.
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(probe->declined, 0);
}

TEST_F(TermsPageTest, AFailedAcceptReachesTheCallerAndFreesTheButtons)
{
    show(Language::Indonesian);
    probe->failure = true;
    // Set before the first attempt because runTask waits for the result. It is set once and serves
    // the three attempts of this test.
    probe->release.set();
    // An error message added to the page would raise this count.
    const int labelsBefore = int(page->findChildren<ui::AppText*>().size());
    try {
        runTask(page->accept());
        // Reached only when accept returns normally. The catch then checks the message too, which
        // shows that the action's own exception came through unchanged.
        FAIL() << "the failure of the accept action was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the head refused");
    }
    EXPECT_FALSE(page->isBusy());
    EXPECT_TRUE(page->acceptButton()->isEnabled());
    EXPECT_TRUE(page->declineButton()->isEnabled());
    // The page itself says nothing about it.
    EXPECT_EQ(int(page->findChildren<ui::AppText*>().size()), labelsBefore);

    // The same through the button: the page stays usable and a second try runs the action again.
    QTest::mouseClick(page->acceptButton(), Qt::LeftButton);
    // No caller awaits an accept started by the button, so the failure has to end within the page
    // without disturbing the event loop.
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return !page->isBusy(); }, std::chrono::milliseconds(5000)));
    probe->failure = false;
    QTest::mouseClick(page->acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return !page->isBusy(); }, std::chrono::milliseconds(5000)));
    // The direct call, the failing click and the succeeding click make three.
    EXPECT_EQ(probe->accepted.size(), 3);
}

TEST_F(TermsPageTest, AResultAfterThePageIsGoneIsDropped)
{
    show(Language::Indonesian);
    // The task is kept so that it can outlive the page. It is already waiting in the action when
    // the page is deleted.
    auto accepting = page->accept();
    processEvents();
    EXPECT_EQ(probe->accepted.size(), 1);
    delete page;
    page = nullptr;
    // Released only after the deletion, so the coroutine resumes with its page gone and must not
    // touch the page's members any more.
    probe->release.set();
    EXPECT_NO_THROW(runTask(std::move(accepting)));
}

TEST_F(TermsPageTest, DeclineCallsOnlyTheDeclineAction)
{
    show(Language::English);
    QTest::mouseClick(page->declineButton(), Qt::LeftButton);
    // Checked without processing events first: the decline action runs within the click itself.
    EXPECT_EQ(probe->declined, 1);
    EXPECT_TRUE(probe->accepted.isEmpty());
}

TEST_F(TermsPageTest, WithoutDeclineOrTermsOfServiceTheirControlsAreAbsentOrDisabled)
{
    show(Language::English, /*withTermsOfService=*/false, /*withDecline=*/false);
    EXPECT_EQ(page->termsOfServiceButton(), nullptr);
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("terms-service")), nullptr);
    // The two missing parts are treated differently: without terms of service there is no button
    // at all, while the decline button stays visible but disabled.
    ASSERT_NE(page->declineButton(), nullptr);
    EXPECT_TRUE(page->declineButton()->isVisible());
    EXPECT_FALSE(page->declineButton()->isEnabled());
    QTest::mouseClick(page->declineButton(), Qt::LeftButton);
    // Busy coming and going leaves a missing decline action disabled.
    probe->release.set();
    // Leaving the busy state enables the decline button again only when there is an action behind
    // it. Release is already set, so this call completes.
    runTask(page->accept());
    EXPECT_FALSE(page->declineButton()->isEnabled());
}

TEST_F(TermsPageTest, LeavingCallsNeitherAction)
{
    show(Language::English);
    QSignalSpy closed(page, &TermsPage::closeRequested);
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    page->acceptButton()->setFocus();
    // The key goes to the focused button, which leaves Escape unhandled, and so it travels up to
    // the page.
    QTest::keyClick(page->acceptButton(), Qt::Key_Escape);
    // The page sits directly in the window here, with no overlay to dismiss. It therefore survives
    // the first request and can emit a second.
    EXPECT_EQ(closed.count(), 2);
    EXPECT_TRUE(probe->accepted.isEmpty());
    EXPECT_EQ(probe->declined, 0);
}

TEST_F(TermsPageTest, ShownAsAnOverlayLeavingDismissesIt)
{
    setLanguage(Language::English);
    window->show();
    settle();
    // Kept in a local variable because the overlay takes this page, while the fixture's own page
    // stays unused.
    auto* overlayPage = new TermsPage(QStringLiteral("Intro"), {personTerms()}, companyTerms(), acceptAction(),
                                      declineAction());
    ui::OverlayOptions options;
    // The builder ignores the closer it is given, so the overlay can end only through the page
    // dismissing it.
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [overlayPage](ui::RouteCloser<bool>) { return overlayPage; };
    auto showing = ui::showOverlay<bool>(window.get(), std::move(build), options);
    settle();
    QTest::mouseClick(overlayPage->closeButton(), Qt::LeftButton);
    // A dismissed overlay yields no value, which sets it apart from one closed with true or false.
    EXPECT_EQ(runTask(std::move(showing)), std::nullopt);
    EXPECT_TRUE(probe->accepted.isEmpty());
    EXPECT_EQ(probe->declined, 0);
}

TEST_F(TermsPageTest, TermsOfServiceOpenForReadingInTheReadingLanguage)
{
    show(Language::English);
    ASSERT_NE(page->termsOfServiceButton(), nullptr);
    EXPECT_EQ(page->termsOfServiceButton()->label(), QStringLiteral("Read the terms of service"));
    QTest::mouseClick(page->languageButton(), Qt::LeftButton); // Indonesian

    // Searches anew each time, since every opening creates another dialog and an old pointer is
    // invalid once its dialog has closed.
    auto findDialog = [this] { return window->findChild<TermsReadingDialog*>(); };
    // Closed by its button.
    QTest::mouseClick(page->termsOfServiceButton(), Qt::LeftButton);
    settle();
    TermsReadingDialog* dialog = findDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(shownTexts(dialog->termsText()), (QStringList{"Syarat Layanan", "Syarat ini berlaku."}));
    EXPECT_EQ(dialog->closeButton()->label(), QStringLiteral("Close"));
    // The focus on the button is what lets Enter close the dialog further down.
    EXPECT_TRUE(dialog->closeButton()->hasFocus());
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    settle();
    // The dialog may disappear a little after the click. The wait is limited to five seconds, and
    // the assertion after it reports a dialog that is still there.
    tarvo::testing::waitUntil([&] { return findDialog() == nullptr; }, std::chrono::milliseconds(5000));
    ASSERT_EQ(findDialog(), nullptr);

    // Closed by a tap outside.
    QTest::mouseClick(page->termsOfServiceButton(), Qt::LeftButton);
    settle();
    ui::OverlayRoute* route = ui::OverlayHost::of(window.get())->topRoute();
    ASSERT_NE(route, nullptr);
    // Makes sure the point lies outside the panel. Otherwise the click below would land in the
    // dialog and prove nothing about tapping outside.
    EXPECT_FALSE(route->panelGeometry().contains(QPoint(5, 5)));
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    tarvo::testing::waitUntil([&] { return findDialog() == nullptr; }, std::chrono::milliseconds(5000));
    ASSERT_EQ(findDialog(), nullptr);

    // Closed by Escape and by Enter on its button.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        QTest::mouseClick(page->termsOfServiceButton(), Qt::LeftButton);
        settle();
        ASSERT_NE(findDialog(), nullptr);
        // Sent to whichever widget has the focus, as a real keyboard would, so the dialog must
        // have taken the focus from the page.
        QTest::keyClick(QApplication::focusWidget(), key);
        settle();
        tarvo::testing::waitUntil([&] { return findDialog() == nullptr; }, std::chrono::milliseconds(5000));
        ASSERT_EQ(findDialog(), nullptr);
    }
    EXPECT_TRUE(probe->accepted.isEmpty());
    EXPECT_EQ(probe->declined, 0);
}

TEST_F(TermsPageTest, KeyboardReachesEveryControlInOrder)
{
    show(Language::English);
    // The page passes the focus on to its accept button, so a freshly focused page can be answered
    // from the keyboard at once.
    page->setFocus();
    EXPECT_TRUE(page->acceptButton()->hasFocus());
    // Starting from the close control, four presses of Tab visit the four remaining controls.
    page->closeButton()->setFocus();
    QList<QWidget*> order;
    for (int i = 0; i < 4; ++i) {
        // The focus moves with each press, so the receiver is looked up again every time.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget();
    }
    EXPECT_EQ(order, (QList<QWidget*>{page->languageButton(), page->termsOfServiceButton(), page->acceptButton(),
                                      page->declineButton()}));

    // Enter on the accept button accepts.
    page->acceptButton()->setFocus();
    QTest::keyClick(page->acceptButton(), Qt::Key_Return);
    processEvents();
    EXPECT_EQ(probe->accepted, QList<TermsLanguage>{TermsLanguage::en});
    probe->release.set();
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return !page->isBusy(); }, std::chrono::milliseconds(5000)));
    // Qt takes the focus away from a widget that gets disabled, as the accept button is while
    // busy. The page has to give it back afterwards.
    EXPECT_TRUE(page->acceptButton()->hasFocus());
}

TEST_F(TermsPageTest, ADocumentWithoutBothLanguagesIsRefused)
{
    const TermsDocument onlyIndonesian(TermsKind::person, QStringLiteral("draft-1"),
                                       {{TermsLanguage::id, QStringLiteral("Teks")}});
    // The page can be a temporary here because the constructor throws before a widget exists to be
    // shown or owned. The three lines cover an incomplete document, incomplete terms of service
    // and an empty accept action.
    EXPECT_THROW(TermsPage(QStringLiteral("i"), {onlyIndonesian}, std::nullopt, acceptAction()), ArgumentError);
    EXPECT_THROW(TermsPage(QStringLiteral("i"), {personTerms()}, onlyIndonesian, acceptAction()), ArgumentError);
    EXPECT_THROW(TermsPage(QStringLiteral("i"), {personTerms()}, std::nullopt, TermsPage::AcceptAction()), ArgumentError);
}

TEST_F(TermsPageTest, TextFromOutsideShowsAsTyped)
{
    setLanguage(Language::English);
    // Holds tags, a link and an entity. Read as rich text it would show as "bold link &", so a
    // comparison with the full string detects any interpretation.
    const QString hostile = QStringLiteral("<b>bold</b> <a href=\"x\">link</a> &amp;");
    // Lives on the stack although it has a parent. It is destroyed at the end of the test, before
    // the window, and removes itself from the window's children then.
    TermsPage outside(hostile, {TermsDocument(TermsKind::person, QStringLiteral("v"),
                                              {{TermsLanguage::id, hostile}, {TermsLanguage::en, hostile}})},
                      std::nullopt, acceptAction(), TermsPage::DeclineAction(), window.get());
    EXPECT_EQ(outside.findChild<ui::AppText*>(QStringLiteral("terms-intro"))->text(), hostile);
    // The document has one block, so the result is a list holding the whole string.
    EXPECT_EQ(shownTexts(outside.documentTexts()[0]), QStringList{hostile});
    // Nothing on the page is a label that could read rich text.
    EXPECT_TRUE(outside.findChildren<QLabel*>().isEmpty());
}

} // namespace
} // namespace tarvo::terms::testing
