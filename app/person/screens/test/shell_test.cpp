/*
 * Drives a SectionsShell in an offscreen window and checks which pages it lists, which of them fit
 * on the bar and what opens over it. A test fills the configured sections first and then calls
 * show(), because the shell reads them when it builds its pages. After that it acts from outside,
 * through a new phase, an unread count, a tapped notice, the keyboard or a click, lets the window
 * settle and reads the shell's state back. A page on the bar is selected by its index; one beyond
 * it opens as a cover page with More selected underneath.
 */
#include "person/screens/phone_page.h"
#include "person/screens/sections_shell.h"
#include "ui/app_bar.h"
#include "ui/app_icon_button.h"
#include "ui/badged_icon.h"
#include "ui/banner_strip.h"
#include "ui/bottom_nav_bar.h"
#include "ui/list_tile.h"
#include "ui/section_navigator.h"

#include "testing/person/screens_fixture.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::person;
using namespace tarvo::person::test;
using sync::DeviceRole;

namespace {

// A section only owners and admins may see, as the people and head pages are.
bool managesCompany(const sync::DeviceCertificate& certificate)
{
    // Any other role, such as Member, gets false, and the section is then left out of the page
    // list altogether.
    return certificate.role == DeviceRole::Owner || certificate.role == DeviceRole::Admin;
}

// Holds one window at a time over a shared set of services. The language and the animation switch
// are global, so they are set for each test and put back after it.
class ShellTest : public ::testing::Test {
protected:
    ShellTest()
    {
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
    }
    ~ShellTest() override
    {
        // The window goes before the switches are put back, so that no live shell sees them
        // change.
        page.reset();
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    SectionsShell* show(std::shared_ptr<const Enrolled> phase)
    {
        auto* shell = new SectionsShell(screens.scope(), std::move(phase));
        // The new window is complete before the old one is destroyed by the assignment. Pointers
        // into the earlier shell end here, so a test that calls show() twice must go on with the
        // new pointer.
        page = std::make_unique<tarvo::testing::OffscreenPage>(shell, QSize(1280, 800));
        return shell;
    }

    // Sections a, b, c ... as many as asked.
    void sections(int count)
    {
        // Cleared first, so a test that asks for several counts in turn does not add them up.
        screens.config->sections.clear();
        // The name is the letter i places after 'a': 0 gives "a" and 5 gives "f".
        for (int i = 0; i < count; ++i)
            screens.config->sections.append(section(QString(QChar(u'a' + i))));
    }

    // Declared before `page`, so it outlives the shell, which works on its scope.
    PersonScreens screens;
    std::unique_ptr<tarvo::testing::OffscreenPage> page;
};

QStringList ids(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* id : list)
        out.append(QString::fromLatin1(id));
    return out;
}

} // namespace

TEST_F(ShellTest, PagesAndTheMoreEntryByCount)
{
    // `pages` is the full list in order; `entries` is what the bar shows, where "more" takes the
    // place of the pages that do not fit.
    struct Case {
        int sections;
        bool approves;
        bool backOffice;
        QStringList pages;
        QStringList entries;
    };
    // The bar holds five entries. Three sections with approval and phone make five pages and all
    // fit; a fourth makes six, so four pages stay and "more" becomes the fifth entry, with
    // approval and phone behind it.
    const Case cases[] = {
        {1, false, false, ids({"a", "approval", "phone"}), ids({"a", "approval", "phone"})},
        {3, false, false, ids({"a", "b", "c", "approval", "phone"}), ids({"a", "b", "c", "approval", "phone"})},
        {4, false, false, ids({"a", "b", "c", "d", "approval", "phone"}), ids({"a", "b", "c", "d", "more"})},
        // An owner who approves, with the back office: Approvals and Back office first.
        {6, true, true, ids({"approval", "backOffice", "a", "b", "c", "d", "e", "f", "phone"}),
         ids({"approval", "backOffice", "a", "b", "more"})},
    };
    for (const Case& c : cases) {
        sections(c.sections);
        // Dropped in each round, so that nothing kept for the case before carries over into the
        // next phase.
        screens.container.reset();
        auto phase = std::const_pointer_cast<Enrolled>(screens.enrolled(DeviceRole::Owner, c.approves));
        phase->backOffice = c.backOffice;
        SectionsShell* shell = show(phase);
        EXPECT_EQ(shell->pageIds(), c.pages);
        EXPECT_EQ(shell->entryIds(), c.entries);
        // moreCount() is empty when there is no More entry, which is not the same as a count of 0
        // under an entry that is there.
        EXPECT_EQ(shell->moreCount().has_value(), c.entries.contains(QStringLiteral("more")));
        // The bar keeps the first kMaxEntries - 1 = 4 pages. In the last case these are approval,
        // backOffice, a and b, so More must list c, d, e, f and phone.
        if (c.entries.contains(QStringLiteral("more"))) {
            auto* more = page->window()->findChild<MorePage*>();
            ASSERT_NE(more, nullptr);
            // The rest, one row each.
            for (const QString& id : c.pages.mid(SectionsShell::kMaxEntries - 1))
                EXPECT_NE(more->findChild<ui::ListTile*>(QStringLiteral("more-") + id), nullptr) << id.toStdString();
        }
    }
}

TEST_F(ShellTest, SectionsShowByRoleAndServedFeature)
{
    // The second argument is the feature the head must serve and the third is the test on the
    // device's certificate. "head" names no feature, so its role test alone decides.
    screens.config->sections = {section(QStringLiteral("leave"), QStringLiteral("leave")),
                                section(QStringLiteral("people"), QStringLiteral("people"), managesCompany),
                                section(QStringLiteral("head"), std::nullopt, managesCompany)};
    struct Case {
        DeviceRole role;
        // No value means the head has not said what it serves, and nothing is hidden for it. An
        // empty set means it serves none of the features, so "leave" and "people" go and "head"
        // stays.
        std::optional<QSet<QString>> serves;
        QStringList pages;
    };
    const Case cases[] = {
        {DeviceRole::Member, std::nullopt, ids({"leave", "approval", "phone"})},
        {DeviceRole::Admin, std::nullopt, ids({"leave", "people", "head", "approval", "phone"})},
        {DeviceRole::Owner, QSet<QString>(), ids({"head", "approval", "phone"})},
        {DeviceRole::Owner, QSet<QString>{QStringLiteral("people")}, ids({"people", "head", "approval", "phone"})},
    };
    for (const Case& c : cases) {
        auto phase = std::const_pointer_cast<Enrolled>(screens.enrolled(c.role));
        phase->serves = c.serves;
        EXPECT_EQ(show(phase)->pageIds(), c.pages);
    }
}

TEST_F(ShellTest, BadgesOnTheBarAndTheirSumUnderMore)
{
    sections(6);
    UnreadCount a;
    UnreadCount e;
    UnreadCount f;
    // Sections a to d fill the bar beside More, so index 0 has a badge of its own, while 4 and 5,
    // that is e and f, are counted under More.
    screens.config->sections[0].unreadOn = [&a](head_link::ShellLink&) { return &a; };
    screens.config->sections[4].unreadOn = [&e](head_link::ShellLink&) { return &e; };
    screens.config->sections[5].unreadOn = [&f](head_link::ShellLink&) { return &f; };
    SectionsShell* shell = show(screens.enrolled());
    ASSERT_EQ(shell->entryIds(), ids({"a", "b", "c", "d", "more"}));
    ui::BottomNavBar* bar = shell->bar();
    // No count has been set yet, so the badge must start hidden.
    EXPECT_FALSE(bar->item(0)->icon()->showsBadge());
    a.setValue(2);
    EXPECT_TRUE(bar->item(0)->icon()->showsBadge());
    // The 2 on "a" is not counted here, since that page has its own place on the bar.
    EXPECT_EQ(shell->moreCount(), 0);
    e.setValue(3);
    f.setValue(4);
    // 3 from e and 4 from f. The shell's sum and the number drawn on the entry are checked apart,
    // as one could change without the other.
    EXPECT_EQ(shell->moreCount(), 7);
    EXPECT_EQ(bar->item(4)->icon()->count(), 7);
    // An unknown count counts 0.
    e.setValue(std::nullopt);
    EXPECT_EQ(bar->item(4)->icon()->count(), 4);
    // With e unknown and f at 0 the sum is 0, and the badge disappears instead of showing a zero.
    f.setValue(0);
    EXPECT_FALSE(bar->item(4)->icon()->showsBadge());
}

TEST_F(ShellTest, TheUpdateBanner)
{
    sections(1);
    auto phase = std::const_pointer_cast<Enrolled>(screens.enrolled());
    SectionsShell* shell = show(phase);
    EXPECT_FALSE(shell->banner()->isVisible());

    // Each step starts from a fresh copy of the first phase and sets both versions, so nothing is
    // left over from the step before.
    auto next = [&](std::optional<QString> oldest, std::optional<QString> latest) {
        auto changed = std::make_shared<Enrolled>(*phase);
        changed->oldest = oldest;
        changed->latest = latest;
        shell->setPhase(changed);
        page->settle();
    };
    // Both versions are given and the required one wins: the text names 2.0, not 2.1, and the
    // banner cannot be closed.
    next(QStringLiteral("2.0"), QStringLiteral("2.1"));
    ASSERT_TRUE(shell->banner()->isVisible());
    EXPECT_EQ(shell->banner()->text(), QStringLiteral("Update Tarvo Work to version 2.0 or later: download it from the Tarvo Work "
                                                      "download page and install it. The head no longer serves this version."));
    EXPECT_EQ(shell->banner()->tone(), ui::BannerTone::accent);
    EXPECT_FALSE(shell->banner()->isClosable());

    // With no required version the same banner turns into an offer, in a quieter tone and with a
    // close button.
    next(std::nullopt, QStringLiteral("2.1"));
    EXPECT_EQ(shell->banner()->text(), QStringLiteral("Tarvo Work 2.1 is available on the Tarvo Work download page."));
    EXPECT_EQ(shell->banner()->tone(), ui::BannerTone::secondary);
    ASSERT_TRUE(shell->banner()->isClosable());
    // Closing is remembered by version: 2.1 stays away when it comes in again with a new phase,
    // and 2.2 is a different version and shows.
    QTest::mouseClick(shell->banner()->closeButton(), Qt::LeftButton);
    page->settle();
    EXPECT_FALSE(shell->banner()->isVisible());
    // The same version stays dismissed; a newer one shows again. No rebuild for versions.
    next(std::nullopt, QStringLiteral("2.1"));
    EXPECT_FALSE(shell->banner()->isVisible());
    next(std::nullopt, QStringLiteral("2.2"));
    EXPECT_TRUE(shell->banner()->isVisible());
    // Four phases went in through setPhase() and the count of builds is still the first one, so
    // the person's open pages survive a version notice.
    EXPECT_EQ(shell->builds(), 1);
}

TEST_F(ShellTest, ThePageListIsBuiltAgainOnlyWhenItsInputsChange)
{
    sections(6);
    auto phase = std::const_pointer_cast<Enrolled>(screens.enrolled());
    SectionsShell* shell = show(phase);
    // A selection other than the first, so that a rebuild that falls back to the start would be
    // seen.
    shell->select(3);
    // A new phase with the same state, back office and services (in another order) keeps the pages.
    auto same = std::make_shared<Enrolled>(*phase);
    // The state is a new object with equal content. If the shell compared pointers instead of
    // values, it would build its pages again here.
    same->phone = std::make_shared<const head_link::ShellState>(*phase->phone);
    shell->setPhase(same);
    EXPECT_EQ(shell->builds(), 1);
    EXPECT_EQ(shell->currentIndex(), 3);
    // Fewer pages: built again, the selection kept within the entries.
    auto fewer = std::make_shared<Enrolled>(*phase);
    // Both new sections need "leave", which an empty set does not serve, so approval and phone are
    // all that remains.
    fewer->serves = QSet<QString>();
    screens.config->sections = {section(QStringLiteral("x"), QStringLiteral("leave")),
                                section(QStringLiteral("y"), QStringLiteral("leave"))};
    shell->setPhase(fewer);
    EXPECT_EQ(shell->builds(), 2);
    EXPECT_EQ(shell->entryIds(), ids({"approval", "phone"}));
    // The selection was 3 and two entries are left, so it is brought down to the last one, 1.
    EXPECT_EQ(shell->currentIndex(), 1);
}

TEST_F(ShellTest, TappedNoticesOpenTheirPage)
{
    sections(6);
    auto phase = std::const_pointer_cast<Enrolled>(screens.enrolled());
    SectionsShell* shell = show(phase);
    // Settles after each tap, so the checks that follow see its result.
    auto tap = [&](std::optional<QString> payload) {
        screens.notifier->tap(std::move(payload));
        page->settle();
    };
    tap(QStringLiteral("b"));
    EXPECT_EQ(shell->currentIndex(), 1);
    EXPECT_EQ(shell->coverPage(), nullptr);
    // Beyond the bar: More is selected and the page shows over the shell.
    tap(QStringLiteral("f"));
    // Index 4 is More. Closing the cover therefore leaves the person on the list that the page
    // belongs to.
    EXPECT_EQ(shell->currentIndex(), 4);
    ASSERT_NE(shell->coverPage(), nullptr);
    EXPECT_NE(shell->coverPage()->findChild<QLabel*>(QStringLiteral("page-f")), nullptr);
    // Escape closes it; the page is kept for next time.
    QTest::keyClick(shell, Qt::Key_Escape);
    EXPECT_EQ(shell->coverPage(), nullptr);
    tap(QStringLiteral("phone"));
    ASSERT_NE(shell->coverPage(), nullptr);
    EXPECT_NE(shell->coverPage()->findChild<PhonePage*>(), nullptr);
    shell->closeCover();
    // Back-office paths without the back office: requests open Approvals, others nothing.
    shell->select(0);
    // The first entry was selected beforehand, so a tap that wrongly moved to More, or opened a
    // cover, would show in these two checks.
    tap(QStringLiteral("/head/settings"));
    EXPECT_EQ(shell->currentIndex(), 0);
    EXPECT_EQ(shell->coverPage(), nullptr);
    tap(QStringLiteral("/head/requests/42"));
    ASSERT_NE(shell->coverPage(), nullptr);
    EXPECT_NE(shell->coverPage()->findChild<QWidget*>(QStringLiteral("approvals-placeholder")), nullptr);
    shell->closeCover();
    // A hidden section, an unknown word and no payload do nothing.
    shell->select(2);
    // All three must leave the selection at 2, where it was just put, and open nothing.
    for (const std::optional<QString>& payload : {std::optional<QString>(QStringLiteral("people")),
                                                  std::optional<QString>(QStringLiteral("nonsense")),
                                                  std::optional<QString>()}) {
        tap(payload);
        EXPECT_EQ(shell->currentIndex(), 2);
        EXPECT_EQ(shell->coverPage(), nullptr);
    }
    // The back-office paths tapped above must not leave a request behind, or a back office that
    // appeared later would act on an old tap.
    EXPECT_FALSE(shell->backOfficeRequest()->value().has_value());
}

TEST_F(ShellTest, TheBackOfficeOpensWhatATapAsksFor)
{
    sections(1);
    QList<BackOfficeRequest::Value> opened;
    // The runtime flag and the page builders are set before show(), as the shell picks its pages
    // while it is built.
    screens.config->webViewOk = true;
    screens.pages->backOffice = [&opened](const SectionContext&, BackOfficeRequest* request) {
        auto* page = labelPage(QStringLiteral("backOffice"));
        // The page is the context object of the connection, so Qt drops it with the page and the
        // function is not called for a page that is gone.
        QObject::connect(request, &BackOfficeRequest::changed, page, [&opened, request] { opened.append(*request->value()); });
        return page;
    };
    screens.pages->browserInvite = [](const SectionContext&) { return labelPage(QStringLiteral("invite")); };
    auto phase = std::const_pointer_cast<Enrolled>(screens.enrolled());
    phase->backOffice = true;
    SectionsShell* shell = show(phase);
    EXPECT_TRUE(shell->isServed());
    // Two taps without settling in between: both must reach the page, in order, and not merge into
    // the last one.
    screens.notifier->tap(QStringLiteral("/head/requests/7"));
    screens.notifier->tap(QStringLiteral("/head/people"));
    page->settle();
    ASSERT_EQ(opened.size(), 2);
    // A running number goes with each path, 1 and then 2, so two requests differ even when their
    // paths are the same.
    EXPECT_EQ(opened[0], (BackOfficeRequest::Value{1, QStringLiteral("/head/requests/7")}));
    EXPECT_EQ(opened[1], (BackOfficeRequest::Value{2, QStringLiteral("/head/people")}));
    // The index is turned back into a page name, so the check does not depend on where the entry
    // stands on the bar.
    EXPECT_EQ(shell->entryIds().at(shell->currentIndex()), QStringLiteral("backOffice"));
    // "browser.invite" shows the invitation page over the shell.
    screens.notifier->tap(QStringLiteral("browser.invite"));
    page->settle();
    ASSERT_NE(shell->coverPage(), nullptr);
    EXPECT_EQ(shell->coverPage()->objectName(), QStringLiteral("page-invite"));

    // Without the browser runtime the entry shows why, and back-office paths do not open it.
    screens.config->webViewOk = false;
    // Emptied so that the check at the end counts what the second shell opens and not the two
    // requests above.
    opened.clear();
    // This show() destroys the first shell, so from here on the taps concern `bare` and `shell`
    // must not be used.
    SectionsShell* bare = show(phase);
    EXPECT_FALSE(bare->isServed());
    EXPECT_NE(page->window()->findChild<NoWebViewPage*>(), nullptr);
    screens.notifier->tap(QStringLiteral("/head/people"));
    page->settle();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ShellTest, TheKeyboardAloneMovesThroughTheBar)
{
    sections(3);
    SectionsShell* shell = show(screens.enrolled());
    ui::BottomNavBar* bar = shell->bar();
    // The bar needs the focus before the arrow keys mean anything. Two presses of Right take it
    // from item 0 to item 2.
    bar->item(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->item(0), Qt::Key_Right);
    QTest::keyClick(bar->item(1), Qt::Key_Right);
    // Sent to whatever has the focus instead of to item 2 by name, so the test fails if the arrows
    // did not move the focus there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    page->settle();
    EXPECT_EQ(shell->currentIndex(), 2);
    EXPECT_NE(page->window()->findChild<QLabel*>(QStringLiteral("page-c"))->isVisible(), false);
}

// A page opened from More shows one bar with one back arrow: its own bar when it has one (the
// shell's bar stays hidden), the shell's otherwise. Opened again, it starts at its first page.
TEST_F(ShellTest, APageFromMoreHasOneBarAndStartsFreshWhenOpenedAgain)
{
    // With six sections, e and f both lie beyond the bar and can be opened from More.
    sections(6);
    // Section "f" has a bar of its own; section "e" has none.
    screens.config->sections[5].builder = [](const SectionContext&) {
        auto* root = new QWidget;
        root->setObjectName(QStringLiteral("page-f"));
        auto* column = new QVBoxLayout(root);
        column->addWidget(new ui::AppBar(QStringLiteral("F's own title")));
        column->addStretch(1);
        return root;
    };
    SectionsShell* shell = show(screens.enrolled());
    // findChildren() goes through the whole tree and also returns bars on hidden pages.
    // isVisible() is false when any parent is hidden, so what remains is what the person can see.
    const auto visibleBars = [&] {
        QList<ui::AppBar*> bars;
        for (ui::AppBar* bar : shell->findChildren<ui::AppBar*>())
            if (bar->isVisible())
                bars.append(bar);
        return bars;
    };
    // Counted over the visible bars, so a second arrow on another bar would raise the number above
    // 1.
    const auto backArrows = [&] {
        int arrows = 0;
        for (ui::AppBar* bar : visibleBars())
            arrows += bar->backButton()->isVisible() ? 1 : 0;
        return arrows;
    };
    shell->select(4);
    page->settle();
    // Kept for the whole test, since the shell is not rebuilt and its More page stays the same
    // while others open over it.
    auto* more = shell->findChild<QWidget*>(QStringLiteral("more-page"));
    ASSERT_NE(more, nullptr);
    more->findChild<ui::ListTile*>(QStringLiteral("more-f"))->activate();
    page->settle();
    ASSERT_NE(shell->coverPage(), nullptr);
    QList<ui::AppBar*> bars = visibleBars();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->title(), QStringLiteral("F's own title"));
    EXPECT_EQ(backArrows(), 1);

    // A page pushed inside the section shows its own bar only, and the way back stays one arrow.
    auto* navigator = qobject_cast<ui::SectionNavigator*>(shell->coverPage());
    // The opened page must be a navigator, or there would be nothing to push the next page onto.
    ASSERT_NE(navigator, nullptr);
    auto* deeper = new QWidget;
    deeper->setObjectName(QStringLiteral("deeper"));
    auto* deeperColumn = new QVBoxLayout(deeper);
    auto* deeperBar = new ui::AppBar(QStringLiteral("Deeper"));
    // The pushed page brings its own arrow. The count stays at 1 only if the section's first bar,
    // with its arrow, is hidden beneath it.
    deeperBar->setBackButton(true, QStringLiteral("Back"));
    deeperColumn->addWidget(deeperBar);
    navigator->push(deeper);
    page->settle();
    bars = visibleBars();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->title(), QStringLiteral("Deeper"));
    EXPECT_EQ(backArrows(), 1);

    // Closed and opened again: the section's first page, not the one left open.
    shell->closeCover();
    page->settle();
    more->findChild<ui::ListTile*>(QStringLiteral("more-f"))->activate();
    page->settle();
    // Taken from the shell again instead of reusing the old pointer, so the check holds for
    // whichever navigator is now open.
    navigator = qobject_cast<ui::SectionNavigator*>(shell->coverPage());
    ASSERT_NE(navigator, nullptr);
    // The depth was 2 with "Deeper" pushed. It must be back to 1, with the section's first page
    // alone.
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(visibleBars().size(), 1);

    // The page's own back arrow leads back to More.
    QTest::mouseClick(visibleBars()[0]->backButton(), Qt::LeftButton);
    page->settle();
    EXPECT_EQ(shell->coverPage(), nullptr);
    // The arrow closes the cover and leaves the selection on More, where the page was opened.
    EXPECT_EQ(shell->currentIndex(), 4);
    // Back on the bar, the section's bar has no back arrow.
    EXPECT_FALSE(navigator->root()->findChild<ui::AppBar*>()->backButton()->isVisibleTo(navigator->root()));

    // A page without a bar of its own gets the shell's bar with the arrow.
    more->findChild<ui::ListTile*>(QStringLiteral("more-e"))->activate();
    page->settle();
    ASSERT_NE(shell->coverPage(), nullptr);
    // Section "e" brings no bar, so the one counted here is the shell's own, and its arrow is the
    // single way back.
    EXPECT_EQ(visibleBars().size(), 1);
    EXPECT_EQ(backArrows(), 1);
}
