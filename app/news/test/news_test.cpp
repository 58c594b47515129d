#include "news/announcements_backend.h"
#include "news/announcements_labels.h"
#include "news/announcements_reads.h"
#include "news/announcements_strings.h"
#include "news/unread_count.h"

#include "core/async.h"
#include "core/container.h"
#include "core/error.h"
#include "core/local_dates.h"

#include "testing/run_task.h"
#include "testing/record_reads.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <ctime>
#include <deque>

using namespace tarvo;
using namespace tarvo::news;

namespace {

Json parsed(const char* text)
{
    return json::parse(std::string_view(text));
}

// A news port whose answers the test gives one by one; each call waits for its answer.
class ScriptedBackend : public AnnouncementsBackend {
public:
    QCoro::Task<Json> call(QString name, Json args) override { return respond(std::move(name), std::move(args)); }
    QCoro::Task<Json> command(QString name, Json args) override { return respond(std::move(name), std::move(args)); }
    ChangeStream* changes() override { return &stream; }
    bool canManage() const override { return false; }

    // Answers the oldest waiting call with `answer`, or fails it with `failure`.
    void answer(Json value)
    {
        Waiting next = std::move(waiting.front());
        waiting.pop_front();
        next.slot->value = std::move(value);
        next.slot->done.set();
        tarvo::testing::processEvents(5);
    }
    void fail(std::exception_ptr failure)
    {
        Waiting next = std::move(waiting.front());
        waiting.pop_front();
        next.slot->failure = failure;
        next.slot->done.set();
        tarvo::testing::processEvents(5);
    }

    struct Slot {
        AsyncEvent done;
        Json value;
        std::exception_ptr failure;
    };
    struct Waiting {
        QString name;
        Json args;
        std::shared_ptr<Slot> slot;
    };
    std::deque<Waiting> waiting;
    QList<QPair<QString, Json>> sent;
    ChangeStream stream;

private:
    QCoro::Task<Json> respond(QString name, Json args)
    {
        sent.append({name, args});
        auto slot = std::make_shared<Slot>();
        waiting.push_back(Waiting{name, args, slot});
        return wait(slot);
    }
    static QCoro::Task<Json> wait(std::shared_ptr<Slot> slot)
    {
        co_await slot->done.wait();
        if (slot->failure)
            std::rethrow_exception(slot->failure);
        co_return Json(slot->value);
    }
};

class NewsTest : public ::testing::Test {
protected:
    NewsTest() { setLanguage(Language::English); }
    ~NewsTest() override { setLanguage(Language::English); }
};

TEST_F(NewsTest, AudienceAndRoleLabels)
{
    const BranchNames branches = branchNames(parsed(
        R"({"branches": [{"key": "b1", "label": "Pusat"}, {"key": "b2", "label": "Pasar"}, {"key": "b1", "label": "Kota"}]})"));
    EXPECT_EQ(branches.value(QStringLiteral("b1")), QStringLiteral("Kota"));
    EXPECT_TRUE(branchNames(parsed(R"({})")).isEmpty());
    const struct {
        Json kind;
        Json key;
        const char* id;
        const char* en;
    } cases[] = {
        {"all", nullptr, "Semua orang", "Everyone"},
        {"branch", "b2", "Cabang Pasar", "Pasar branch"},
        {"branch", "b9", "Cabang b9", "b9 branch"},
        {"branch", 5, "Semua orang", "Everyone"},
        {"role", "admin", "Admin", "Admin"},
        {"role", "manager@b2", "Manajer Pasar", "Manager of Pasar"},
        {"role", "manager@b9", "Manajer b9", "Manager of b9"},
        {"role", "owner", "owner", "owner"},
        {"role", nullptr, "Semua orang", "Everyone"},
        {"team", "x", "Semua orang", "Everyone"},
    };
    for (const auto& c : cases) {
        setLanguage(Language::Indonesian);
        EXPECT_EQ(audienceLabel(c.kind, c.key, branches), QString::fromUtf8(c.id)) << c.key.dump();
        setLanguage(Language::English);
        EXPECT_EQ(audienceLabel(c.kind, c.key, branches), QString::fromUtf8(c.en)) << c.key.dump();
    }
}

TEST_F(NewsTest, PostedOnShowsLocalTimesAndNothingForNoTime)
{
    const QDateTime local = QDateTime::fromString(QStringLiteral("2025-05-05T07:03:00Z"), Qt::ISODate).toLocalTime();
    EXPECT_EQ(postedOn("2025-05-05T07:03:00Z"), mediumDate(local.date()) + QLatin1Char(' ') + timeOfDay(local.time()));
    EXPECT_TRUE(postedOn("next week").isEmpty());
    EXPECT_TRUE(postedOn(Json()).isEmpty());
    EXPECT_TRUE(postedOn(42).isEmpty());
}

TEST_F(NewsTest, AudiencesExcludeEveryoneAndParticularOnes)
{
    const Audience all = Audience::everyone();
    const Audience pusat{QStringLiteral("branch"), QStringLiteral("b1")};
    const Audience admins{QStringLiteral("role"), QStringLiteral("admin")};
    QList<Audience> chosen{all};
    chosen = toggleAudience(chosen, pusat, true);
    EXPECT_EQ(chosen, QList<Audience>{pusat});
    chosen = toggleAudience(chosen, admins, true);
    EXPECT_EQ(chosen, (QList<Audience>{pusat, admins}));
    EXPECT_EQ(toggleAudience(chosen, all, true), QList<Audience>{all});
    EXPECT_TRUE(toggleAudience(QList<Audience>{pusat}, pusat, false).isEmpty());

    EXPECT_EQ(audienceChoices(parsed(R"({"branches": [{"key": "b1", "label": "P"}], "roles": [{"key": "admin"}]})")),
              (QList<Audience>{all, pusat, admins}));
    EXPECT_EQ(audiencesOf(parsed(R"({"id": "p"})")), QList<Audience>{all});
    EXPECT_EQ(audiencesOf(parsed(R"({"audiences": [{"kind": "branch", "key": "b1"}, {"kind": "all", "key": null}]})")),
              (QList<Audience>{pusat, all}));
}

TEST_F(NewsTest, PostPayloadSendsTheEndOfTheDayInUtc)
{
    // A device at UTC+7: 23:59 local is 16:59 UTC of the same day.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "WIB-7");
    tzset();
    const QDateTime end = endOfDay(QDate(2025, 5, 5));
    const Json payload = postPayload(QStringLiteral(" Libur "), QStringLiteral("Isi"), {Audience::everyone()}, true, end);
    EXPECT_EQ(payload, parsed(R"({"title": " Libur ", "body": "Isi", "audiences": [{"kind": "all", "key": null}],
                                  "pinned": true, "expiresAt": "2025-05-05T16:59:00.000Z"})"));
    EXPECT_EQ(postPayload(QString(), QString(), {}, false, std::nullopt).at("expiresAt"), Json());
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

TEST_F(NewsTest, SavingANewPostOrADraft)
{
    auto backend = std::make_shared<ScriptedBackend>();
    const Json payload = postPayload(QStringLiteral("T"), QStringLiteral("B"), {Audience::everyone()}, false, std::nullopt);
    auto saving = savePost(backend, QString(), payload, false);
    backend->answer(Json::object());
    tarvo::testing::runTask(std::move(saving));
    ASSERT_EQ(backend->sent.size(), 1);
    EXPECT_EQ(backend->sent[0].first, QStringLiteral("announcements.post"));
    EXPECT_EQ(backend->sent[0].second.at("publish"), false);
    // Exactly the keys the head knows.
    EXPECT_EQ(backend->sent[0].second.size(), 6u);

    // A draft: update, then publish; a failed update publishes nothing.
    backend->sent.clear();
    auto publishing = savePost(backend, QStringLiteral("p1"), payload, true);
    backend->answer(Json::object());
    backend->answer(Json::object());
    tarvo::testing::runTask(std::move(publishing));
    ASSERT_EQ(backend->sent.size(), 2);
    EXPECT_EQ(backend->sent[0].first, QStringLiteral("announcements.update"));
    EXPECT_EQ(backend->sent[0].second.begin().key(), "id");
    EXPECT_EQ(backend->sent[1].first, QStringLiteral("announcements.publish"));
    EXPECT_EQ(backend->sent[1].second, parsed(R"({"id": "p1"})"));

    backend->sent.clear();
    auto refused = savePost(backend, QStringLiteral("p1"), payload, true);
    backend->fail(std::make_exception_ptr(StateError(QStringLiteral("refused"))));
    EXPECT_THROW(tarvo::testing::runTask(std::move(refused)), StateError);
    EXPECT_EQ(backend->sent.size(), 1);
}

TEST_F(NewsTest, UnreadCountFollowsTheHeadAndKeepsItsNumberOnFailures)
{
    auto backend = std::make_shared<ScriptedBackend>();
    UnreadCount count(backend);
    int heard = 0;
    QObject::connect(&count, &UnreadCount::changed, [&heard] { ++heard; });
    ASSERT_EQ(backend->waiting.size(), 1u);
    EXPECT_EQ(backend->waiting.front().name, QStringLiteral("announcements.unread"));
    EXPECT_EQ(backend->waiting.front().args, Json::object());

    // A first call that fails leaves it empty.
    backend->fail(std::make_exception_ptr(StateError(QStringLiteral("closed"))));
    EXPECT_EQ(count.value(), std::nullopt);

    backend->stream.notify();
    backend->answer(3);
    EXPECT_EQ(count.value(), 3);
    EXPECT_EQ(heard, 1);

    // Two refreshes close together: the answer that comes last wins; an equal answer is not news.
    backend->stream.notify();
    backend->stream.notify();
    ASSERT_EQ(backend->waiting.size(), 2u);
    backend->answer(1);
    backend->answer(3);
    EXPECT_EQ(count.value(), 3);
    EXPECT_EQ(heard, 3);
    backend->stream.notify();
    backend->answer(3);
    EXPECT_EQ(heard, 3);

    // An answer that is no number, or a failure, keeps the number.
    backend->stream.notify();
    backend->answer("many");
    backend->stream.notify();
    backend->fail(std::make_exception_ptr(StateError(QStringLiteral("gone"))));
    EXPECT_EQ(count.value(), 3);
}

TEST_F(NewsTest, PortsAndTexts)
{
    Container container;
    try {
        container.read(announcementsBackendProvider);
        ADD_FAILURE() << "the unbound port was read";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The host must override announcementsBackendProvider"));
    }
    EXPECT_EQ(container.read(unreadCountProvider).count, nullptr);
    EXPECT_TRUE(AnnouncementsStrings::instance().problems().isEmpty());
}

} // namespace

TEST(FeedPostTest, PostsReadFromTheHeadsAnswersOrFailNamingTheField)
{
    const std::vector<tarvo::testing::RecordReadCase> cases = {
        {R"({"id": "p1", "read": true, "pinned": true, "title": "T", "body": "B", "authorName": "Ana",
             "publishedAt": "2025-05-05T02:00:00Z", "expiresAt": "2025-05-09T16:59:00.000Z", "audiences": []})", ""},
        // An author that is no text is not shown; a time that does not parse counts as absent.
        {R"({"id": "p2", "authorName": 7, "publishedAt": "soon", "read": null})", ""},
        {R"({"title": "no id"})", "id"},
        {R"({"id": 5})", "id"},
        {R"({"id": "p", "read": "yes"})", "read"},
        {R"({"id": "p", "pinned": 1})", "pinned"},
        {R"({"id": "p", "title": ["T"]})", "title"},
        {R"({"id": "p", "body": {}})", "body"},
        {R"(["p"])", "post"},
    };
    tarvo::testing::expectReadsOrFailsNaming<FeedPost>(cases);
    const FeedPost full = FeedPost::fromJson(parsed(cases[0].answer));
    EXPECT_TRUE(full.read && full.pinned);
    EXPECT_EQ(full.authorName, QStringLiteral("Ana"));
    EXPECT_EQ(full.publishedAt, QDateTime(QDate(2025, 5, 5), QTime(2, 0), Qt::UTC));
    const FeedPost bare = FeedPost::fromJson(parsed(cases[1].answer));
    EXPECT_EQ(bare.authorName, std::nullopt);
    EXPECT_EQ(bare.publishedAt, std::nullopt);
    EXPECT_THROW(readFeedPosts(parsed(R"([])")), Error);
    EXPECT_THROW(readFeedPosts(parsed(R"({"posts": {}})")), Error);

    // An unread post stands out until opened here; a pinned one keeps its pin.
    setLanguage(Language::English);
    const FeedRowLook unread = feedRowLook(bare, false);
    EXPECT_TRUE(unread.unread);
    EXPECT_EQ(unread.icon, QStringLiteral("campaign"));
    EXPECT_EQ(unread.details, QString());
    EXPECT_FALSE(feedRowLook(bare, true).unread);
    EXPECT_EQ(feedRowLook(full, false).icon, QStringLiteral("push_pin"));
    EXPECT_TRUE(feedRowLook(full, false).details.startsWith(QStringLiteral("Ana \u00B7 ")));
}

TEST(AdminPostTest, AdministrationPostsReadFromTheHeadsAnswersOrFailNamingTheField)
{
    const std::vector<tarvo::testing::RecordReadCase> cases = {
        {R"({"id": "a1", "status": "published", "pinned": true, "title": "T", "body": "B",
             "audiences": [{"kind": "branch", "key": "b1"}, {"kind": "all", "key": null}], "readCount": 3,
             "audienceSize": 5, "publishedAt": "2025-05-05T02:00:00Z", "expiresAt": "2025-05-09T16:59:00.000Z",
             "authorName": "extra keys are ignored"})", ""},
        // A pin that is not true does not pin; counts left out are 0; a kind that is no text
        // reads as none (the audience shows as everyone).
        {R"({"id": "d1", "status": "draft", "pinned": "yes", "audiences": [{"kind": 3}], "readCount": null})", ""},
        {R"({"status": "draft", "audiences": []})", "id"},
        {R"({"id": 7, "audiences": []})", "id"},
        {R"({"id": "p"})", "audiences"},
        {R"({"id": "p", "audiences": {}})", "audiences"},
        {R"({"id": "p", "audiences": ["all"]})", "audience"},
        {R"({"id": "p", "audiences": [], "status": 1})", "status"},
        {R"({"id": "p", "audiences": [], "title": false})", "title"},
        {R"({"id": "p", "audiences": [], "readCount": "3"})", "readCount"},
        {R"({"id": "p", "audiences": [], "audienceSize": 2.5})", "audienceSize"},
        {R"("p")", "post"},
    };
    tarvo::testing::expectReadsOrFailsNaming<AdminPost>(cases);
    const AdminPost full = AdminPost::fromJson(parsed(cases[0].answer));
    EXPECT_TRUE(full.pinned && full.isPublished());
    EXPECT_EQ(full.audiences, (QList<Audience>{Audience{QStringLiteral("branch"), QStringLiteral("b1")}, Audience::everyone()}));
    EXPECT_EQ(full.expiresAt, QDateTime(QDate(2025, 5, 9), QTime(16, 59), Qt::UTC));
    const AdminPost draft = AdminPost::fromJson(parsed(cases[1].answer));
    EXPECT_FALSE(draft.pinned);
    EXPECT_EQ(draft.readCount, 0);
    EXPECT_THROW(readAdminPosts(parsed(R"({"posts": []})")), Error);

    // Each row says what the post is and where it stands; the end date counts, read at now.
    setLanguage(Language::English);
    const BranchNames branches{{QStringLiteral("b1"), QStringLiteral("Pusat")}};
    const QDateTime before = QDateTime(QDate(2025, 5, 9), QTime(16, 58), Qt::UTC);
    const QDateTime after = before.addSecs(120);
    const struct {
        const AdminPost post;
        QDateTime now;
        const char* icon;
        QString details;
    } looks[] = {
        {full, before, "push_pin", QStringLiteral("Pusat branch \u00B7 Everyone \u00B7 Read by 3 of 5 \u00B7 ") + postedOn(full.publishedAt)},
        {full, after, "push_pin", QStringLiteral("Pusat branch \u00B7 Everyone \u00B7 Ended \u00B7 ") + postedOn(full.publishedAt)},
        {draft, after, "edit_note", QStringLiteral("Everyone \u00B7 Draft")},
        {AdminPost::fromJson(parsed(R"({"id": "z", "status": "archived", "audiences": [{"kind": "role", "key": "admin"}]})")),
         before, "archive", QStringLiteral("Admin \u00B7 Archived")},
        {AdminPost::fromJson(parsed(R"({"id": "q", "status": "published", "audiences": []})")), before, "campaign",
         QStringLiteral("Read by 0 of 0")},
    };
    for (const auto& c : looks) {
        const AdminRowLook look = adminRowLook(c.post, branches, c.now);
        EXPECT_EQ(look.icon, QString::fromLatin1(c.icon)) << c.post.id.toStdString();
        EXPECT_EQ(look.details, c.details) << c.post.id.toStdString();
        EXPECT_EQ(look.title, c.post.title);
    }
}

TEST(ReadReceiptTest, ReceiptsReadFromTheHeadsAnswersOrFailNamingTheField)
{
    const std::vector<tarvo::testing::RecordReadCase> cases = {
        {R"({"name": "Sari", "personId": "p1", "readAt": "2025-05-05T03:00:00Z", "device": "extra"})", ""},
        {R"({"name": null, "personId": 42, "readAt": null})", ""},
        {R"({"personId": "p3"})", ""},
        {R"({"name": "Sari"})", "personId"},
        {R"({"personId": ["p"]})", "personId"},
        {R"({"personId": "p", "name": 5})", "name"},
        {R"([])", "receipt"},
    };
    tarvo::testing::expectReadsOrFailsNaming<ReadReceipt>(cases);
    EXPECT_THROW(readReadReceipts(parsed(R"({})")), Error);

    setLanguage(Language::English);
    const ReceiptRowLook read = receiptRowLook(ReadReceipt::fromJson(parsed(cases[0].answer)));
    EXPECT_EQ(read.icon, QStringLiteral("done_all"));
    EXPECT_EQ(read.title, QStringLiteral("Sari"));
    EXPECT_EQ(read.details, postedOn("2025-05-05T03:00:00Z"));
    // Without a name the person's id shows, in its text form.
    const ReceiptRowLook unread = receiptRowLook(ReadReceipt::fromJson(parsed(cases[1].answer)));
    EXPECT_EQ(unread.icon, QStringLiteral("schedule"));
    EXPECT_EQ(unread.title, QStringLiteral("42"));
    EXPECT_EQ(unread.details, QStringLiteral("Not read yet"));
    EXPECT_EQ(receiptRowLook(ReadReceipt::fromJson(parsed(cases[2].answer))).details, QStringLiteral("Not read yet"));
}
