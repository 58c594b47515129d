#include "news/announcements_backend.h"
#include "news/announcements_labels.h"
#include "news/screens/announcements_admin_page.h"
#include "news/screens/announcements_page.h"
#include "news/unread_count.h"

#include "testing/screens/feature_screen_fixture.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_chip.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/date_picker.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/row_menu.h"
#include "ui/switch_row.h"
#include "ui/tile_list_view.h"

#include <QLabel>
#include <QTest>

using namespace tarvo;
using namespace tarvo::news;
using tarvo::testing::FakeFeaturePort;
using tarvo::testing::headRefusal;
using tarvo::testing::parsedJson;
using tarvo::testing::SentToHead;

namespace {

using FakeNews = FakeFeaturePort<AnnouncementsBackend>;

const char* kFeed = R"({"posts": [
  {"id": "p1", "read": false, "pinned": true, "title": "Stock take on Friday", "body": "Everyone in by 7.",
   "authorName": "Ana", "publishedAt": "2025-05-05T02:00:00Z", "expiresAt": "2025-05-09T16:59:00.000Z"},
  {"id": "p2", "read": false, "pinned": false, "title": "New uniforms", "publishedAt": "2025-05-04T02:00:00Z"},
  {"id": "p3", "read": true, "pinned": false, "title": "Holiday hours", "authorName": 7, "publishedAt": "2025-05-01T02:00:00Z"}
]})";

const char* kAll = R"([
  {"id": "d1", "status": "draft", "pinned": false, "title": "Draft news", "body": "Body", "audiences": [{"kind": "branch", "key": "gone"}]},
  {"id": "a1", "status": "published", "pinned": true, "title": "Pinned", "audiences": [{"kind": "all", "key": null}],
   "readCount": 3, "audienceSize": 5, "publishedAt": "2025-05-05T02:00:00Z"},
  {"id": "a2", "status": "published", "pinned": false, "title": "Over", "audiences": [{"kind": "role", "key": "manager@b1"}, {"kind": "branch", "key": "b1"}],
   "readCount": 1, "audienceSize": 2, "publishedAt": "2025-05-01T02:00:00Z", "expiresAt": "2025-05-02T16:59:00.000Z"},
  {"id": "z1", "status": "archived", "pinned": false, "title": "Old", "body": "Old body", "audiences": [{"kind": "all"}],
   "readCount": 1, "audienceSize": 1, "publishedAt": "2025-04-01T02:00:00Z"}
])";

const char* kOptions = R"({"branches": [{"key": "b1", "label": "Pusat"}], "roles": [{"key": "admin"}, {"key": "manager@b1"}]})";

class NewsScreensTest : public tarvo::testing::FeatureScreenTest {
protected:
    void makeContainer(bool manage = true)
    {
        backend = std::make_shared<FakeNews>(manage);
        backend->answer = [](const SentToHead& s) -> Json {
            if (s.name == QLatin1String("announcements.feed"))
                return parsedJson(kFeed);
            if (s.name == QLatin1String("announcements.unread"))
                return 2;
            if (s.name == QLatin1String("announcements.read"))
                return 1;
            if (s.name == QLatin1String("announcements.all"))
                return parsedJson(kAll);
            if (s.name == QLatin1String("announcements.options"))
                return parsedJson(kOptions);
            if (s.name == QLatin1String("announcements.receipts"))
                return parsedJson(R"([{"name": "Sari", "personId": "person-sari", "readAt": "2025-05-05T03:00:00Z"},
                                      {"name": null, "personId": "person-9", "readAt": null}])");
            return Json::object();
        };
        count = std::make_unique<UnreadCount>(backend);
        auto slot = std::make_shared<UnreadCountSlot>();
        slot->count = count.get();
        container = std::make_unique<Container>(std::vector<Override>{
            announcementsBackendProvider.overrideWithValue(std::shared_ptr<AnnouncementsBackend>(backend)),
            unreadCountProvider.overrideWithValue(slot)});
    }

    PostForm* openForm(AnnouncementsAdminPage* admin)
    {
        admin->writeButton()->activate();
        tarvo::testing::processEvents(10);
        return tarvo::testing::topPanelIn<PostForm>(admin);
    }

    std::shared_ptr<FakeNews> backend;
    std::unique_ptr<UnreadCount> count;
    std::unique_ptr<Container> container;
};

} // namespace

TEST_F(NewsScreensTest, FeedShowsUnreadPostsAndMarksThemReadWhenOpened)
{
    makeContainer(false);
    auto* page = show(new AnnouncementsPage(*container));
    EXPECT_EQ(page->appBar()->title(), QStringLiteral("News"));
    EXPECT_EQ(page->manageButton(), nullptr);
    EXPECT_EQ(count->value(), 2);
    ASSERT_NE(page->content(), nullptr);
    const QList<ui::TileRowRef> rows = page->content()->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].icon(), QStringLiteral("push_pin"));
    EXPECT_TRUE(rows[0].isStrong());
    EXPECT_EQ(rows[0].subtitle(), QStringLiteral("Ana \u00B7 ") + postedOn("2025-05-05T02:00:00Z"));
    // No author, or one that is no text: only the time.
    EXPECT_EQ(rows[1].subtitle(), postedOn("2025-05-04T02:00:00Z"));
    EXPECT_EQ(rows[2].subtitle(), postedOn("2025-05-01T02:00:00Z"));
    EXPECT_FALSE(rows[2].isStrong());

    // An unread post: marked at once, one call however often it is tapped, the badge follows.
    backend->hold(QStringLiteral("announcements.read"));
    rows[1].activate();
    settle();
    EXPECT_FALSE(page->content()->isShownUnread(1));
    EXPECT_FALSE(page->content()->rows()[1].isStrong());
    auto* post = qobject_cast<PostPage*>(navigator->current());
    ASSERT_NE(post, nullptr);
    navigator->pop();
    settle();
    rows[1].activate();
    settle();
    backend->release();
    settle();
    ASSERT_EQ(backend->named(QStringLiteral("announcements.read")).size(), 1);
    EXPECT_EQ(backend->named(QStringLiteral("announcements.read")).at(0).args, parsedJson(R"({"id": "p2"})"));
    EXPECT_EQ(count->value(), 1);

    // A read post makes no call.
    navigator->pop();
    settle();
    rows[2].activate();
    settle();
    EXPECT_EQ(backend->named(QStringLiteral("announcements.read")).size(), 1);
    EXPECT_NE(qobject_cast<PostPage*>(navigator->current()), nullptr);
}

TEST_F(NewsScreensTest, ARefusedReadMarkTurnsTheRowUnreadAgainAndKeepsTheBadge)
{
    makeContainer(false);
    auto* page = show(new AnnouncementsPage(*container));
    ASSERT_NE(page->content(), nullptr);
    backend->answer = [](const SentToHead& s) -> Json {
        if (s.name == QLatin1String("announcements.read"))
            throw headRefusal("closed", "The link is closed");
        return s.name == QLatin1String("announcements.feed") ? parsedJson(kFeed) : Json(2);
    };
    page->content()->rows()[0].activate();
    settle();
    EXPECT_TRUE(page->content()->isShownUnread(0));
    EXPECT_EQ(count->value(), 2);
    EXPECT_TRUE(snackbarText().isEmpty());
}

TEST_F(NewsScreensTest, EmptyFeedAndThePostPage)
{
    makeContainer();
    backend->answer = [](const SentToHead& s) -> Json {
        return s.name == QLatin1String("announcements.feed") ? parsedJson(R"({"posts": []})") : Json(0);
    };
    auto* page = show(new AnnouncementsPage(*container));
    ASSERT_NE(page->content(), nullptr);
    EXPECT_TRUE(page->content()->showsEmptyLine());
    ASSERT_NE(page->manageButton(), nullptr);

    const Json feed = parsedJson(kFeed);
    EXPECT_EQ(postMetaOf(FeedPost::fromJson(feed.at("posts").at(0))),
              QStringLiteral("From Ana \u00B7 ") + postedOn("2025-05-05T02:00:00Z") + QStringLiteral(" \u00B7 Valid until ")
                  + postedOn("2025-05-09T16:59:00.000Z"));
    EXPECT_EQ(postMetaOf(FeedPost::fromJson(feed.at("posts").at(1))), postedOn("2025-05-04T02:00:00Z"));
    PostPage post(FeedPost::fromJson(parsedJson(R"({"id": "x", "title": "<b>T</b>", "body": "<i>line</i>"})")));
    EXPECT_EQ(post.bodyText()->text(), QStringLiteral("<i>line</i>"));
    EXPECT_EQ(post.bodyText()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(post.bodyText()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
}

TEST_F(NewsScreensTest, AdministrationListsPostsWithTheirStateAndMenus)
{
    makeContainer();
    auto* admin = show(new AnnouncementsAdminPage(backend));
    ASSERT_NE(admin->content(), nullptr);
    EXPECT_EQ(admin->appBar()->title(), QStringLiteral("Announcements"));
    const QList<ui::TileRowRef> rows = admin->content()->rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].icon(), QStringLiteral("edit_note"));
    // A branch the options no longer list shows its bare id.
    EXPECT_EQ(rows[0].subtitle(), QStringLiteral("gone branch \u00B7 Draft"));
    EXPECT_EQ(rows[1].icon(), QStringLiteral("push_pin"));
    EXPECT_EQ(rows[1].subtitle(), QStringLiteral("Everyone \u00B7 Read by 3 of 5 \u00B7 ") + postedOn("2025-05-05T02:00:00Z"));
    EXPECT_EQ(rows[2].icon(), QStringLiteral("campaign"));
    EXPECT_EQ(rows[2].subtitle(),
              QStringLiteral("Manager of Pusat \u00B7 Pusat branch \u00B7 Ended \u00B7 ") + postedOn("2025-05-01T02:00:00Z"));
    EXPECT_EQ(rows[3].icon(), QStringLiteral("archive"));
    // An archived post has no menu, and no button for one.
    EXPECT_TRUE(admin->content()->menuOf(3).isEmpty());
    EXPECT_FALSE(rows[3].hasAction());
    ASSERT_EQ(admin->content()->menuOf(0).size(), 2);
    EXPECT_EQ(rows[0].action(), QStringLiteral("Actions"));
    EXPECT_EQ(admin->content()->menuOf(0).at(0).label, QStringLiteral("Publish"));
    EXPECT_EQ(admin->content()->menuOf(0).at(1).label, QStringLiteral("Delete"));
    EXPECT_EQ(admin->content()->menuOf(1).at(0).label, QStringLiteral("Unpin"));
    // An ended post keeps its menu.
    ASSERT_EQ(admin->content()->menuOf(2).size(), 2);
    EXPECT_EQ(admin->content()->menuOf(2).at(0).label, QStringLiteral("Pin"));
    EXPECT_EQ(admin->content()->menuOf(2).at(1).label, QStringLiteral("Archive"));

    // Menu entries send at once: unpin sends "pinned": false; delete asks nothing.
    admin->content()->choose(1, QStringLiteral("pin"));
    admin->content()->choose(0, QStringLiteral("remove"));
    settle();
    EXPECT_EQ(backend->named(QStringLiteral("announcements.pin")).at(0).args, parsedJson(R"({"id": "a1", "pinned": false})"));
    EXPECT_EQ(backend->named(QStringLiteral("announcements.remove")).at(0).args, parsedJson(R"({"id": "d1"})"));
    EXPECT_EQ(topRoute(), nullptr);

    // A refused command shows the head's message.
    backend->answer = [](const SentToHead& s) -> Json {
        if (s.kind == QLatin1String("command"))
            throw headRefusal("forbidden", "Only owners archive");
        return Json::object();
    };
    admin->content()->choose(1, QStringLiteral("archive"));
    settle();
    EXPECT_EQ(snackbarText(), QStringLiteral("Only owners archive"));
}

TEST_F(NewsScreensTest, APostsMenuOpensFromTheKeyboardAndItsChoiceIsSent)
{
    makeContainer();
    auto* admin = show(new AnnouncementsAdminPage(backend));
    ASSERT_NE(admin->content(), nullptr);
    ui::TileListView* list = admin->content()->list();
    // The published, pinned post: Right moves onto its menu button, Enter opens the menu.
    const ui::TileRowRef pinned = admin->content()->rows().at(1);
    list->setFocus();
    list->setCurrentIndex(list->model()->index(pinned.row(), 0));
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_TRUE(list->isActionFocused());
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    auto* menu = topPanel<ui::RowMenu>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(admin->content()->isMenuOpen());
    ASSERT_EQ(menu->entries().size(), 2);
    EXPECT_EQ(menu->entries().at(0)->item().label, QStringLiteral("Unpin"));
    // The menu stands by the row's button.
    const QRect button = list->actionRectAt(pinned.row());
    const QPoint buttonInWindow = list->viewport()->mapTo(window(), button.bottomLeft());
    EXPECT_LE(std::abs(menu->mapTo(window(), QPoint(0, 0)).y() - buttonInWindow.y()), 16);
    // Down and Enter choose its second entry.
    QTest::keyClick(menu->entries().at(0), Qt::Key_Down);
    EXPECT_TRUE(menu->entries().at(1)->hasFocus());
    QTest::keyClick(menu->entries().at(1), Qt::Key_Return);
    settle();
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_FALSE(admin->content()->isMenuOpen());
    ASSERT_EQ(backend->named(QStringLiteral("announcements.archive")).size(), 1);
    EXPECT_EQ(backend->named(QStringLiteral("announcements.archive")).at(0).args, parsedJson(R"({"id": "a1"})"));

    // Escape closes the menu and sends nothing.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    ASSERT_NE(topPanel<ui::RowMenu>(), nullptr);
    QTest::keyClick(topPanel<ui::RowMenu>()->entries().at(0), Qt::Key_Escape);
    settle();
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_EQ(backend->named(QStringLiteral("announcements.pin")).size(), 0);
}

TEST_F(NewsScreensTest, RefreshStartsAgainAndRowsOpenTheirPlaces)
{
    makeContainer();
    auto* admin = show(new AnnouncementsAdminPage(backend));
    ASSERT_NE(admin->content(), nullptr);
    backend->hold(QStringLiteral("announcements.options"));
    admin->refreshButton()->activate();
    settle();
    EXPECT_EQ(admin->view()->showing(), ui::WatchedView::Showing::spinner);
    backend->release();
    settle();
    ASSERT_NE(admin->content(), nullptr);
    EXPECT_EQ(admin->view()->showing(), ui::WatchedView::Showing::content);

    // An archived post opens its read receipts; a receipt without a name shows the person's id.
    admin->content()->rows()[3].activate();
    settle();
    auto* receipts = qobject_cast<ReceiptsPage*>(navigator->current());
    ASSERT_NE(receipts, nullptr);
    EXPECT_EQ(receipts->appBar()->title(), QStringLiteral("Old"));
    EXPECT_EQ(backend->named(QStringLiteral("announcements.receipts")).at(0).args, parsedJson(R"({"id": "z1"})"));
    ASSERT_EQ(receipts->rows().size(), 2);
    EXPECT_EQ(receipts->rows()[0].icon(), QStringLiteral("done_all"));
    EXPECT_EQ(receipts->rows()[0].title(), QStringLiteral("Sari"));
    EXPECT_EQ(receipts->rows()[0].subtitle(), postedOn("2025-05-05T03:00:00Z"));
    EXPECT_EQ(receipts->rows()[1].icon(), QStringLiteral("schedule"));
    EXPECT_EQ(receipts->rows()[1].title(), QStringLiteral("person-9"));
    EXPECT_EQ(receipts->rows()[1].subtitle(), QStringLiteral("Not read yet"));
    // The post's message heads the list, whole.
    const QModelIndex message = receipts->list()->model()->index(0, 0);
    EXPECT_EQ(message.data().toString(), QStringLiteral("Old body"));
    EXPECT_EQ(message.data(ui::TileSubtitleRole).toString(), QStringLiteral("Who needs to read it"));
    navigator->pop();
    settle();

    // A draft opens in the post form with what it holds.
    admin->content()->rows()[0].activate();
    settle();
    auto* form = topPanel<PostForm>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->titleField()->text(), QStringLiteral("Draft news"));
    EXPECT_EQ(form->audiences(), (QList<Audience>{Audience{QStringLiteral("branch"), QStringLiteral("gone")}}));
}

TEST_F(NewsScreensTest, ReceiptsThatCannotBeReadSaySo)
{
    makeContainer();
    backend->answer = [](const SentToHead&) -> Json { throw headRefusal("closed", "The session has ended"); };
    auto* page = show(new ReceiptsPage(backend, AdminPost::fromJson(parsedJson(R"({"id": "z1", "title": "Old", "audiences": []})"))));
    EXPECT_EQ(page->showing(), ReceiptsPage::Showing::failed);
    EXPECT_EQ(page->failedLine()->text(), QStringLiteral("Can't reach the head."));
}

TEST_F(NewsScreensTest, PostFormChoosesAudiencesAndSavesOrPublishes)
{
    makeContainer();
    auto* admin = show(new AnnouncementsAdminPage(backend));
    PostForm* form = openForm(admin);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->chips().size(), 4);
    EXPECT_EQ(form->chips()[0]->label(), QStringLiteral("Everyone"));
    EXPECT_EQ(form->chips()[1]->label(), QStringLiteral("Pusat branch"));
    EXPECT_EQ(form->chips()[3]->label(), QStringLiteral("Manager of Pusat"));
    EXPECT_TRUE(form->chips()[0]->isSelected());
    EXPECT_FALSE(form->publishButton()->isEnabled());
    form->titleField()->setText(QStringLiteral("   "));
    form->messageField()->setText(QStringLiteral("Message"));
    EXPECT_FALSE(form->publishButton()->isEnabled());
    form->titleField()->setText(QStringLiteral("Stock take"));
    EXPECT_TRUE(form->publishButton()->isEnabled());
    EXPECT_TRUE(form->draftButton()->isEnabled());
    EXPECT_EQ(form->titleField()->counterText(), QStringLiteral("10/160"));
    EXPECT_EQ(form->messageField()->counterText(), QStringLiteral("7/10000"));

    // A branch unselects everyone; everyone again unselects the rest; no audience, no saving.
    form->chips()[1]->activate();
    form->chips()[2]->activate();
    EXPECT_FALSE(form->chips()[0]->isSelected());
    EXPECT_TRUE(form->chips()[1]->isSelected());
    form->chips()[0]->activate();
    EXPECT_EQ(form->audiences(), QList<Audience>{Audience::everyone()});
    form->chips()[0]->activate();
    EXPECT_FALSE(form->publishButton()->isEnabled());
    form->chips()[1]->activate();

    // The end: 23:59 of the day picked, removable.
    EXPECT_EQ(form->endRow()->subtitle(), QStringLiteral("No end date"));
    form->endRow()->activate();
    settle();
    auto* picker = topPanel<ui::DatePickerDialog>();
    ASSERT_NE(picker, nullptr);
    const QDate day = QDate::currentDate().addDays(3);
    picker->choose(day);
    picker->confirmButton()->activate();
    settle();
    ASSERT_TRUE(form->ends().has_value());
    EXPECT_EQ(*form->ends(), QDateTime(day, QTime(23, 59), Qt::LocalTime));
    EXPECT_TRUE(form->clearEndButton()->isVisibleTo(form));

    form->draftButton()->activate();
    settle();
    const QList<SentToHead> posts = backend->named(QStringLiteral("announcements.post"));
    ASSERT_EQ(posts.size(), 1);
    const Json& args = posts[0].args;
    EXPECT_EQ(args.at("title"), "Stock take");
    EXPECT_EQ(args.at("audiences"), parsedJson(R"([{"kind": "branch", "key": "b1"}])"));
    EXPECT_EQ(args.at("expiresAt"), json::toUtf8Strict(QDateTime(day, QTime(23, 59), Qt::LocalTime).toUTC().toString(
                                        QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))));
    EXPECT_EQ(args.at("publish"), false);
    EXPECT_EQ(topRoute(), nullptr);
}

TEST_F(NewsScreensTest, PublishingADraftUpdatesItFirst)
{
    makeContainer();
    auto* admin = show(new AnnouncementsAdminPage(backend));
    fireAndForget(showPostForm(admin, backend, PostOptions::fromJson(parsedJson(kOptions)), AdminPost::fromJson(parsedJson(kAll).at(0)))
                      .then([](bool) {}),
                  QStringLiteral("draft"));
    settle();
    auto* form = topPanel<PostForm>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), QStringLiteral("Edit draft"));
    // The chosen branch the options no longer offer stays chosen and is sent again.
    form->clearEnd();
    form->publishButton()->activate();
    settle();
    ASSERT_EQ(backend->sent.size() >= 2, true);
    const QList<SentToHead> updates = backend->named(QStringLiteral("announcements.update"));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].args, parsedJson(R"({"id": "d1", "title": "Draft news", "body": "Body",
        "audiences": [{"kind": "branch", "key": "gone"}], "pinned": false, "expiresAt": null})"));
    EXPECT_EQ(backend->named(QStringLiteral("announcements.publish")).at(0).args, parsedJson(R"({"id": "d1"})"));
    EXPECT_EQ(topRoute(), nullptr);
}

TEST_F(NewsScreensTest, PagesAndFormsFitAtPersonSizes)
{
    const auto prepare = [this] { makeContainer(currentLanguage() == Language::English); };
    tarvo::testing::checkPersonLayouts(QStringLiteral("news-feed"), prepare, [this] { return new AnnouncementsPage(*container); });
    tarvo::testing::checkPersonLayouts(QStringLiteral("news-post"), prepare,
                                       [] { return new PostPage(FeedPost::fromJson(parsedJson(kFeed).at("posts").at(0))); });
    tarvo::testing::checkPersonLayouts(QStringLiteral("news-admin"), prepare, [this] { return new AnnouncementsAdminPage(backend); });
    tarvo::testing::checkPersonLayouts(QStringLiteral("news-receipts"), prepare,
                                       [this] { return new ReceiptsPage(backend, AdminPost::fromJson(parsedJson(kAll).at(3))); });
    tarvo::testing::checkPersonLayouts(QStringLiteral("news-form"), prepare, [this] { return new AnnouncementsAdminPage(backend); },
                                       [this](QWidget* page) {
                                           PostForm* form = openForm(static_cast<AnnouncementsAdminPage*>(page));
                                           ASSERT_NE(form, nullptr);
                                           form->titleField()->setText(QStringLiteral("Stock take on Friday"));
                                           form->messageField()->setText(QStringLiteral("Everyone in by 7.\nBring gloves."));
                                       });
}

TEST_F(NewsScreensTest, APostAddedAtTheTopDoesNotMoveThePostBeingRead)
{
    makeContainer(false);
    auto posts = std::make_shared<int>(60);
    const auto feed = [posts] {
        Json list = Json::array();
        for (int i = *posts; i > 0; --i)
            list.push_back(Json{{"id", "p" + std::to_string(i)}, {"title", "Post " + std::to_string(i)},
                                {"read", i % 2 == 0}, {"publishedAt", "2025-05-05T02:00:00Z"}});
        return Json{{"posts", list}};
    };
    backend->answer = [feed](const SentToHead& s) -> Json {
        return s.name == QLatin1String("announcements.feed") ? feed() : Json(0);
    };
    auto* page = show(new AnnouncementsPage(*container));
    ASSERT_NE(page->content(), nullptr);
    tarvo::testing::expectFocusedRowStaysOnReload(page->content()->list(), [&] {
        *posts = 61;
        backend->stream.notify();
        settle();
    });
}

TEST_F(NewsScreensTest, TheFeedFitsWithNoneOneAndAThousandPosts)
{
    for (const int count : {0, 1, 1000}) {
        const auto prepare = [this, count] {
            makeContainer(currentLanguage() == Language::English);
            backend->answer = [count](const SentToHead& s) -> Json {
                if (s.name != QLatin1String("announcements.feed"))
                    return 3;
                Json posts = Json::array();
                for (int i = count; i > 0; --i)
                    posts.push_back(Json{{"id", "p" + std::to_string(i)}, {"title", "Jadwal stok opname minggu ke-" + std::to_string(i)},
                                         {"read", i % 3 != 0}, {"pinned", i == count}, {"authorName", "Ana"},
                                         {"publishedAt", "2025-05-05T02:00:00Z"}});
                return Json{{"posts", posts}};
            };
        };
        tarvo::testing::checkPersonLayouts(QStringLiteral("news-feed-rows-%1").arg(count), prepare,
                                           [this] { return new AnnouncementsPage(*container); });
    }
}

TEST_F(NewsScreensTest, TheAdministrationAndTheReceiptsFitWithNoneOneAndAThousandRows)
{
    for (const int count : {0, 1, 1000}) {
        const auto prepare = [this, count] {
            makeContainer(currentLanguage() == Language::English);
            backend->answer = [count](const SentToHead& s) -> Json {
                if (s.name == QLatin1String("announcements.options"))
                    return parsedJson(kOptions);
                Json list = Json::array();
                for (int i = count; i > 0; --i) {
                    const std::string n = std::to_string(i);
                    if (s.name == QLatin1String("announcements.all"))
                        list.push_back(Json{{"id", "p" + n}, {"status", i % 5 ? "published" : "draft"}, {"pinned", i == count},
                                            {"title", "Jadwal stok opname minggu ke-" + n},
                                            {"audiences", Json::array({Json{{"kind", "branch"}, {"key", "b1"}}})},
                                            {"readCount", i % 7}, {"audienceSize", 12}, {"publishedAt", "2025-05-05T02:00:00Z"}});
                    else
                        list.push_back(Json{{"name", "Orang nomor " + n}, {"personId", "person-" + n},
                                            {"readAt", i % 2 ? Json("2025-05-05T03:00:00Z") : Json()}});
                }
                return list;
            };
        };
        tarvo::testing::checkPersonLayouts(QStringLiteral("news-admin-rows-%1").arg(count), prepare,
                                           [this] { return new AnnouncementsAdminPage(backend); });
        tarvo::testing::checkPersonLayouts(QStringLiteral("news-receipts-rows-%1").arg(count), prepare, [this] {
            return new ReceiptsPage(backend, AdminPost::fromJson(parsedJson(kAll).at(3)));
        });
    }
}
