// News between two devices over the test head: the owner publishes a post, the staff member's
// unread counter (the one the section's badge shows) goes to 1 and the feed shows it; opening it
// clears the counter and the row, and the owner's administration counts the reader.
#include "news/announcements_backend.h"
#include "news/screens/announcements_admin_page.h"
#include "news/screens/announcements_page.h"
#include "news/unread_count.h"

#include "testing/head_program/person_devices.h"
#include "testing/screens/feature_screen_fixture.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/tile_list_view.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tarvo;
using namespace tarvo::news;
using namespace std::chrono_literals;
using tarvo::testing::PersonDevice;
using tarvo::testing::PortOverLink;
using tarvo::testing::runTask;

namespace {

class NewsEndToEndTest : public tarvo::testing::TwoDevicesTest {
protected:
    void TearDown() override
    {
        screen.reset();
        count.reset();
        TwoDevicesTest::TearDown();
    }

    std::unique_ptr<UnreadCount> count;
};

} // namespace

TEST_F(NewsEndToEndTest, OwnerPostsStaffSeesTheBadgeAndReadingClearsIt)
{
    auto staffPort = std::make_shared<PortOverLink<AnnouncementsBackend>>(staff->link, QStringLiteral("announcements"), false);
    count = std::make_unique<UnreadCount>(staffPort);
    auto slot = std::make_shared<UnreadCountSlot>();
    slot->count = count.get();
    Container staffScope(std::vector<Override>{
        announcementsBackendProvider.overrideWithValue(std::shared_ptr<AnnouncementsBackend>(staffPort)),
        unreadCountProvider.overrideWithValue(slot)});
    auto* feed = show(new AnnouncementsPage(staffScope));
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed->content() != nullptr && count->value() == 0; }, kWait));
    EXPECT_TRUE(feed->content()->showsEmptyLine());

    // The owner writes and publishes.
    auto ownerPort = std::make_shared<PortOverLink<AnnouncementsBackend>>(owner->link, QStringLiteral("announcements"), true);
    auto* admin = new AnnouncementsAdminPage(ownerPort);
    showForOwner(admin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return admin->content() != nullptr; }, kWait));
    admin->writeButton()->activate();
    tarvo::testing::processEvents(10);
    auto* form = tarvo::testing::topPanelIn<PostForm>(admin);
    ASSERT_NE(form, nullptr);
    form->titleField()->setText(QStringLiteral("Stock take on Friday"));
    form->messageField()->setText(QStringLiteral("Everyone in by 7."));
    form->publishButton()->activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tarvo::testing::topPanelIn<PostForm>(admin) == nullptr; }, kWait));

    // The staff member's counter and feed follow the head's notice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count->value() == 1; }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed->content()->rows().size() == 1; }, kWait));
    EXPECT_TRUE(feed->content()->isShownUnread(0));
    EXPECT_EQ(feed->content()->rows()[0].title(), QStringLiteral("Stock take on Friday"));
    EXPECT_TRUE(feed->content()->rows()[0].subtitle().startsWith(QStringLiteral("Owner \u00B7 ")))
        << feed->content()->rows()[0].subtitle().toStdString();

    // Reading it clears the row at once and the counter with the head's answer.
    feed->content()->rows()[0].activate();
    EXPECT_FALSE(feed->content()->isShownUnread(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return count->value() == 0; }, kWait));
    EXPECT_NE(qobject_cast<PostPage*>(navigator->current()), nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return admin->content()->rows().size() == 1 && admin->content()->rows()[0].subtitle().contains(QStringLiteral("Read by 1 of")); },
        kWait))
        << (admin->content()->rows().isEmpty() ? std::string() : admin->content()->rows()[0].subtitle().toStdString());
}

TEST_F(NewsEndToEndTest, OnlyAPostsAudienceReadsIt)
{
    const Json post{{"title", "For managers"}, {"body", "B"}, {"audiences", Json::array({Json{{"kind", "role"}, {"key", "admin"}}})},
                    {"pinned", false}, {"expiresAt", nullptr}, {"publish", true}};
    runTask(owner->link->command(QStringLiteral("announcements.post"), post));
    EXPECT_EQ(runTask(owner->link->call(QStringLiteral("announcements.all"), Json::object())).size(), 1u);
    // Sari is no admin: nothing for her.
    EXPECT_EQ(runTask(staff->link->call(QStringLiteral("announcements.unread"), Json::object())), 0);
    EXPECT_TRUE(runTask(staff->link->call(QStringLiteral("announcements.feed"), Json::object())).at("posts").empty());
    try {
        runTask(staff->link->command(QStringLiteral("announcements.post"), post));
        ADD_FAILURE() << "a member posted news";
    } catch (const sync::CallFailed& e) {
        EXPECT_EQ(e.code(), QStringLiteral("forbidden"));
    }
}
