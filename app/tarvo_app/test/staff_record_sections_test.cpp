// The news, leave and claims sections as the composition builds them, over the devices' links to
// the test head: who sees them, what their bindings allow, and the one unread count a link's news
// badge and news page share.
#include "tarvo_app/person_sections.h"
#include "sections_fixture.h"

#include "expense/screens/claim_form.h"
#include "expense/screens/expense_page.h"
#include "leave/screens/leave_page.h"
#include "news/screens/announcements_page.h"

#include "testing/head_program/person_devices.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/tile_list_view.h"

#include <QTest>

using namespace tarvo;
using tarvo::app::test::sectionNamed;
using tarvo::testing::runTask;

namespace {

using StaffRecordSectionsTest = tarvo::testing::TwoDevicesTest;

// In the order the sections are expected to appear. Each id serves both to find the section and as
// the name of what the head must serve for it to show.
const QStringList kSections{QStringLiteral("announcements"), QStringLiteral("leave"), QStringLiteral("expense")};

} // namespace

TEST_F(StaffRecordSectionsTest, EveryoneSeesThemWhereTheHeadServesThem)
{
    for (const QString& id : kSections) {
        const person::TarvoSection section = sectionNamed(id);
        for (const auto role : {sync::DeviceRole::Owner, sync::DeviceRole::Admin, sync::DeviceRole::Member}) {
            // A copy, so changing the role leaves the device's real enrolment untouched.
            sync::DeviceCertificate certificate = staff->enrolment.certificate();
            certificate.role = role;
            EXPECT_TRUE(section.shownFor(certificate, QSet<QString>{id})) << id.toStdString();
            // The head serves something, but not this section, so it stays hidden even from an
            // owner.
            EXPECT_FALSE(section.shownFor(certificate, QSet<QString>{QStringLiteral("people")})) << id.toStdString();
        }
    }
    // News, leave and claims come first, in this order, before people and me.
    QStringList ids;
    for (const person::TarvoSection& section : app::personSections())
        ids.append(section.id);
    // An id missing from the list would give -1 here; sectionNamed has already reported that in
    // the loop above.
    EXPECT_LT(ids.indexOf(QStringLiteral("announcements")), ids.indexOf(QStringLiteral("leave")));
    EXPECT_LT(ids.indexOf(QStringLiteral("leave")), ids.indexOf(QStringLiteral("expense")));
    EXPECT_LT(ids.indexOf(QStringLiteral("expense")), ids.indexOf(QStringLiteral("people")));
}

TEST_F(StaffRecordSectionsTest, OwnersAndAdminsManageAndClaimsTakeAReceiptPhoto)
{
    // The staff device's own certificate decides what the page allows, so the same builder gives a
    // member fewer buttons than the owner below.
    const person::SectionContext member{staff->link, staff->enrolment.certificate(), nullptr, nullptr};
    QWidget* leaveSection = show(sectionNamed(QStringLiteral("leave")).builder(member));
    auto* leavePage = leaveSection->findChild<leave::LeavePage*>();
    ASSERT_NE(leavePage, nullptr);
    EXPECT_EQ(leavePage->everyoneButton(), nullptr);
    // The content arrives over the link after the page is built, so it has to be waited for; the
    // buttons can be checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return leavePage->content() != nullptr; }, kWait));

    const person::SectionContext ownerContext{owner->link, owner->enrolment.certificate(), nullptr, nullptr};
    auto* expenseSection = sectionNamed(QStringLiteral("expense")).builder(ownerContext);
    auto* expensePage = showForOwner(expenseSection)->findChild<expense::ExpensePage*>();
    ASSERT_NE(expensePage, nullptr);
    EXPECT_NE(expensePage->everyoneButton(), nullptr);
    expensePage->newButton()->activate();
    // The form opens as a panel over the page, and the events have to run before it can be found
    // there.
    tarvo::testing::processEvents(10);
    auto* form = tarvo::testing::topPanelIn<expense::ClaimForm>(expensePage);
    ASSERT_NE(form, nullptr);
    // The row shows that the section's bindings supply a way to take a receipt photo.
    EXPECT_NE(form->receiptRow(), nullptr);
}

TEST_F(StaffRecordSectionsTest, TheBadgeAndTheNewsPageShareOneCount)
{
    const person::TarvoSection news = sectionNamed(QStringLiteral("announcements"));
    ASSERT_TRUE(news.unreadOn);
    person::UnreadCount* badge = news.unreadOn(*staff->link);
    // Asking twice for the same link must give the same object, not an equal one; otherwise the
    // page could mark news as read without the badge noticing.
    EXPECT_EQ(news.unreadOn(*staff->link), badge);
    // Settles at zero first, so that the 1 below can only come from the post.
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge->value() == 0; }, kWait));

    // Addressed to all and published at once, so the post by the owner reaches the staff device
    // and counts as unread there.
    const Json post{{"title", "Stock take"}, {"body", "Friday at 7."}, {"audiences", Json::array({Json{{"kind", "all"}, {"key", nullptr}}})},
                    {"pinned", false}, {"expiresAt", nullptr}, {"publish", true}};
    runTask(owner->link->command(QStringLiteral("announcements.post"), post));
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge->value() == 1; }, kWait));

    const person::SectionContext member{staff->link, staff->enrolment.certificate(), nullptr, nullptr};
    auto* page = show(news.builder(member))->findChild<news::AnnouncementsPage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->manageButton(), nullptr);
    // The content is null until the page has loaded, so it is tested before its rows are counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->content() && page->content()->rows().size() == 1; }, kWait));
    // Only the row on the page is touched. The badge going from 1 back to 0 shows that the page
    // works on the count obtained above.
    page->content()->rows()[0].activate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return badge->value() == 0; }, kWait));
}
