// The notice watcher: the cursor's rules as a table, pages of notices, what makes it catch up,
// the queue of catch-ups and push registration.
#include "person/notice_watcher.h"

#include "testing/person/person_fixture.h"

#include <QQueue>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::person;
using namespace tarvo::person::test;
using tarvo::testing::ReceivedCall;
using tarvo::testing::runTask;

namespace {

// Records what it is asked to show; its push token is set by the test.
class RecordingNotifier final : public TarvoNotifier {
public:
    // Read when the call is made, so a test can change the token between two registrations; an
    // empty optional stands for a device that has no push token.
    QCoro::Task<std::optional<QString>> pushToken() override { co_return std::optional<QString>(token); }
    QCoro::Task<void> show(QList<NoticeRecord> notices) override
    {
        // Adds to what was shown before, so the pages of one catch-up end up in one list and a
        // test that runs several cases has to clear it between them.
        shown.append(notices);
        co_return;
    }
    void wake() { emit woke(); }

    QList<NoticeRecord> shown;
    std::optional<QString> token;
};

// Builds one notice as the head sends it. Keys in extra replace the defaults, so a test names only
// the field it bends: item(41, {{"id", "41"}}) is a whole notice whose id is text.
Json item(qint64 id, Json extra = Json::object())
{
    Json made{{"id", id}, {"title", QStringLiteral("Notice %1").arg(id)}, {"body", "Body"}, {"section", "leave"}, {"page", nullptr}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        made[it.key()] = it.value();
    return made;
}

// The head's handler reads answers, pushStatus and relayTokens at the moment a call comes in, so a
// test scripts the head by setting them before it acts and looks at asked and the notifier
// afterwards.
class NoticeWatcherTest : public ::testing::Test {
protected:
    NoticeWatcherTest()
    {
        device.head.setHandler([this](const ReceivedCall& call) -> Json {
            if (call.method == QLatin1String("relay.tokens"))
                return relayTokens;
            if (call.method == QLatin1String("notices.since")) {
                asked.append(call.arguments);
                // With no scripted page left the head still gives a well-formed empty page, so a
                // catch-up the test did not script does not fail for want of an answer.
                if (answers.isEmpty())
                    return Json{{"latest", 0}, {"notices", Json::array()}};
                return answers.dequeue();
            }
            if (call.method == QLatin1String("push.status"))
                return pushStatus;
            // Every other method gets a null answer, push.register among them; tests find those
            // calls in the head's own record.
            return Json();
        });
        const TarvoController controller(device.config(), device.vault, PersonDevice::options());
        link = controller.linkFor(device.state(), {}, {});
    }

    // Runs before the members are destroyed, so the link closes while the head, its handler and
    // the lists the handler fills still exist.
    ~NoticeWatcherTest() override { runTask(link->close()); }

    // Runs to the end before returning and lets a failure out as an exception, which the tests of
    // broken items rely on.
    void catchUp() { runTask(NoticeWatcher::catchUpNotices(link, notifier, device.vault)); }
    // Goes to the vault entry itself, so a check sees the cursor that was stored.
    std::optional<QString> cursor() const { return device.vault->values.value(NoticeWatcher::kCursorKey); }
    void setCursor(const QString& value) { device.vault->values.insert(NoticeWatcher::kCursorKey, value); }
    QList<qint64> shownIds() const
    {
        QList<qint64> ids;
        for (const NoticeRecord& notice : notifier->shown)
            ids.append(notice.id);
        return ids;
    }
    // Keeps the order of the calls and counts from the start of the test, so later checks compare
    // against a larger total or take a difference.
    QStringList pushCalls() const
    {
        QStringList methods;
        for (const QString& method : device.head.methods()) {
            if (method.startsWith(QStringLiteral("push.")))
                methods << method;
        }
        return methods;
    }

    PersonDevice device;
    // Declared after device, so the fixture lets go of the link before the head it talks to is
    // destroyed.
    std::shared_ptr<head_link::ShellLink> link;
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    QQueue<Json> answers;
    QList<Json> asked;
    // The one status under which a device with a token registers; a test changes it to see
    // registration held back.
    Json pushStatus = Json{{"enabled", true}, {"relay", true}};
    Json relayTokens;
};

} // namespace

TEST_F(NoticeWatcherTest, TheCursorsRulesAsATable)
{
    // An empty object in asked is a call without "after", which is what a device with no usable
    // cursor sends.
    struct Case {
        const char* what;
        std::optional<QString> cursor;
        QList<Json> answers;
        QList<Json> asked;
        QList<qint64> shown;
        std::optional<QString> cursorAfter;
    };
    // In the paging case the first page ends at 42 while latest is 50, so a second call asks after
    // 42; it brings 50, which equals latest, and no third call follows. An empty page leaves the
    // cursor at 40 even though latest says 42, so it never passes a notice that was not shown. In
    // the last case the page ends at 38, behind the cursor: it is shown and stored, but asking on
    // could repeat without end.
    const Case cases[] = {
        {"a first catch-up only sets the cursor", std::nullopt, {Json{{"latest", 42}, {"notices", Json::array({item(42)})}}},
         {Json::object()}, {}, QStringLiteral("42")},
        {"an unreadable cursor counts as none", QStringLiteral("forty"), {Json{{"latest", 42}, {"notices", Json::array()}}},
         {Json::object()}, {}, QStringLiteral("42")},
        {"two new notices in order, no second call", QStringLiteral("40"),
         {Json{{"latest", 42}, {"notices", Json::array({item(41), item(42)})}}}, {Json{{"after", 40}}}, {41, 42},
         QStringLiteral("42")},
        {"more than a page: the next page after the last shown", QStringLiteral("40"),
         {Json{{"latest", 50}, {"notices", Json::array({item(41), item(42)})}},
          Json{{"latest", 50}, {"notices", Json::array({item(50)})}}},
         {Json{{"after", 40}}, Json{{"after", 42}}}, {41, 42, 50}, QStringLiteral("50")},
        {"nothing new: the cursor stays", QStringLiteral("40"), {Json{{"latest", 42}, {"notices", Json::array()}}},
         {Json{{"after", 40}}}, {}, QStringLiteral("40")},
        {"a head behind the cursor starts it again", QStringLiteral("100"),
         {Json{{"latest", 7}, {"notices", Json::array({item(7)})}}}, {Json{{"after", 100}}}, {}, QStringLiteral("7")},
        {"a page that does not move the cursor ends the catch-up", QStringLiteral("40"),
         {Json{{"latest", 50}, {"notices", Json::array({item(38)})}}}, {Json{{"after", 40}}}, {38}, QStringLiteral("38")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the cursor, the scripted pages and both records start
        // afresh each time.
        device.vault->values.clear();
        if (c.cursor)
            setCursor(*c.cursor);
        answers = QQueue<Json>();
        for (const Json& answer : c.answers)
            answers.enqueue(answer);
        asked.clear();
        notifier->shown.clear();

        catchUp();
        // Whole lists are compared, so a needless extra call fails the case just as a missing one
        // does.
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(shownIds(), c.shown);
        EXPECT_EQ(cursor(), c.cursorAfter);
    }
}

TEST_F(NoticeWatcherTest, NoticesAreReadAsTheyMayBeShown)
{
    // Zero is a cursor like any other, so this is not a first catch-up and the notices are shown.
    setCursor(QStringLiteral("0"));
    answers.enqueue(Json{{"latest", 3},
                         {"notices", Json::array({item(1, Json{{"page", "/head/requests/7"}}),
                                                  item(2, Json{{"page", "/elsewhere"}, {"body", nullptr}}),
                                                  item(3, Json{{"section", nullptr}, {"body", ""}})})}});
    catchUp();
    ASSERT_EQ(notifier->shown.size(), 3);
    // The record's fields run body, id, page, section, title.
    EXPECT_EQ(notifier->shown[0], (NoticeRecord{QStringLiteral("Body"), 1, QStringLiteral("/head/requests/7"),
                                                QStringLiteral("leave"), QStringLiteral("Notice 1")}));
    // A page outside the back office is dropped: the tap routes by the section.
    EXPECT_EQ(notifier->shown[1].page, std::nullopt);
    EXPECT_EQ(tapPayloadOf(notifier->shown[1]), QStringLiteral("leave"));
    // A null body is read as an empty one; QString compares the two as equal.
    EXPECT_EQ(notifier->shown[1].body, QString());
    // With neither a page nor a section there is nowhere for a tap to lead, so there is no
    // payload.
    EXPECT_EQ(tapPayloadOf(notifier->shown[2]), std::nullopt);
}

TEST_F(NoticeWatcherTest, AnItemThatBreaksTheRulesFailsTheCatchUpAndKeepsTheCursor)
{
    // An id that is text, a title that is null, and an item that is not an object.
    const Json broken[] = {item(41, Json{{"id", "41"}}), item(41, Json{{"title", nullptr}}), Json::array()};
    for (const Json& bad : broken) {
        SCOPED_TRACE(json::dump(bad).toStdString());
        setCursor(QStringLiteral("40"));
        notifier->shown.clear();
        // The good notice 42 stands before the broken one and still must not be shown: a page is
        // read as a whole before any of it is shown or the cursor moves.
        answers.enqueue(Json{{"latest", 42}, {"notices", Json::array({item(42), bad})}});
        EXPECT_THROW(catchUp(), Error);
        EXPECT_TRUE(notifier->shown.isEmpty());
        EXPECT_EQ(cursor(), QStringLiteral("40"));
    }
    // The same strictness holds for the page's own fields: latest has to be a number, even when
    // the list is empty.
    answers.enqueue(Json{{"latest", "42"}, {"notices", Json::array()}});
    EXPECT_THROW(catchUp(), Error);
}

TEST_F(NoticeWatcherTest, ChangesAndWakeUpsMakeItCatchUpAndRegisterOneAtATime)
{
    setCursor(QStringLiteral("40"));
    notifier->token = QStringLiteral("token-1");
    NoticeWatcher watcher(link, notifier, device.vault);
    watcher.start();

    // Each reconnection (a change naming no topic) counts for both topics.
    runTask(link->reconnect());
    // The watcher works on its own after the reconnection, so the test waits for the calls instead
    // of expecting them at once.
    ASSERT_TRUE(waitUntil([&] { return asked.size() >= 1 && pushCalls().size() >= 2; }));
    EXPECT_EQ(pushCalls(), (QStringList{QStringLiteral("push.status"), QStringLiteral("push.register")}));
    EXPECT_EQ(device.head.calls().constLast().arguments, (Json{{"token", "token-1"}}));

    // The page is queued before the change is pushed, because the handler answers with whatever is
    // queued when the call arrives.
    answers.enqueue(Json{{"latest", 41}, {"notices", Json::array({item(41)})}});
    device.head.pushChanged({QStringLiteral("notices")});
    ASSERT_TRUE(waitUntil([&] { return shownIds() == QList<qint64>{41}; }));

    // A wake-up catches up, then registers.
    answers.enqueue(Json{{"latest", 42}, {"notices", Json::array({item(42)})}});
    notifier->wake();
    // Two push calls came with the reconnection, so four mean that the wake-up asked for the
    // status and registered once more.
    ASSERT_TRUE(waitUntil([&] { return shownIds() == (QList<qint64>{41, 42}) && pushCalls().size() >= 4; }));

    // Catch-ups asked for together run one after another: each asks after the one before moved the cursor.
    answers.enqueue(Json{{"latest", 43}, {"notices", Json::array({item(43)})}});
    answers.enqueue(Json{{"latest", 43}, {"notices", Json::array()}});
    asked.clear();
    // Both are started before either is run to its end, which is what puts the second behind the
    // first. The first asks after 42 and moves the cursor to 43, so the second asks after 43; side
    // by side both would ask after 42 and notice 43 could be shown twice.
    auto first = watcher.catchUp();
    auto second = watcher.catchUp();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(asked, (QList<Json>{Json{{"after", 42}}, Json{{"after", 43}}}));

    // After dispose nothing makes it catch up any more.
    runTask(watcher.dispose());
    asked.clear();
    device.head.pushChanged({QStringLiteral("notices")});
    notifier->wake();
    // Gives a stray catch-up time to reach the head; without the wait the empty list would prove
    // nothing.
    settle();
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(NoticeWatcherTest, PushRegistrationOnlyWhereTheHeadWakesThroughARelay)
{
    // Not started, so the only registrations are those the loop asks for directly.
    NoticeWatcher watcher(link, notifier, device.vault);
    struct Case {
        Json status;
        std::optional<QString> token;
        bool registers;
    };
    // Registration needs enabled and relay both to be true as booleans, and a token. The text
    // "yes" does not count as true, and an answer that is no object means no registration, not a
    // failure.
    const Case cases[] = {
        {Json{{"enabled", true}, {"relay", false}}, QStringLiteral("t"), false},
        {Json{{"enabled", false}, {"relay", true}}, QStringLiteral("t"), false},
        {Json{{"enabled", "yes"}, {"relay", true}}, QStringLiteral("t"), false},
        {Json::array(), QStringLiteral("t"), false},
        {Json{{"enabled", true}, {"relay", true}}, std::nullopt, false},
        {Json{{"enabled", true}, {"relay", true}}, QStringLiteral("t"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json::dump(c.status).toStdString());
        pushStatus = c.status;
        notifier->token = c.token;
        // The head's record grows over all the cases, so each one counts only what it added
        // itself.
        const qsizetype before = pushCalls().count(QStringLiteral("push.register"));
        runTask(watcher.registerPush());
        EXPECT_EQ(pushCalls().count(QStringLiteral("push.register")) - before, c.registers ? 1 : 0);
    }
}

// Where catchUpNotices lets a failure out, catchUpOnce ends normally and shows one general notice
// in its place.
TEST_F(NoticeWatcherTest, ACatchUpThatFailsSaysThereIsSomethingNewInsteadAndKeepsTheCursor)
{
    const struct {
        Language language;
        const char* body;
    } languages[] = {{Language::English, "There's something new. Open Tarvo Work to see it."},
                     {Language::Indonesian, "Ada pembaruan. Buka Tarvo Work untuk melihatnya."}};
    for (const auto& c : languages) {
        SCOPED_TRACE(c.body);
        // The general line is written in the current language, which the guard sets for this case.
        const LanguageGuard language(c.language);
        setCursor(QStringLiteral("40"));
        notifier->shown.clear();
        // Notice 41 is sound but shares its page with a broken one, so it is not shown beside the
        // general line; the cursor stays at 40 and a later catch-up can still bring it.
        answers.enqueue(Json{{"latest", 42}, {"notices", Json::array({item(41), item(42, Json{{"id", "42"}})})}});
        runTask(NoticeWatcher::catchUpOnce(link, notifier, device.vault));
        ASSERT_EQ(notifier->shown.size(), 1);
        EXPECT_EQ(notifier->shown[0], (NoticeRecord{QString::fromUtf8(c.body), 0, std::nullopt, std::nullopt, QStringLiteral("Tarvo Work")}));
        EXPECT_EQ(tapPayloadOf(notifier->shown[0]), std::nullopt);
        EXPECT_EQ(cursor(), QStringLiteral("40"));
    }

    // A catch-up that works shows the notices alone.
    notifier->shown.clear();
    answers.enqueue(Json{{"latest", 41}, {"notices", Json::array({item(41)})}});
    runTask(NoticeWatcher::catchUpOnce(link, notifier, device.vault));
    EXPECT_EQ(shownIds(), QList<qint64>{41});
    EXPECT_EQ(cursor(), QStringLiteral("41"));
}

TEST_F(NoticeWatcherTest, TheBackgroundCatchUpRunsOverItsOwnLinkAndClosesIt)
{
    const TarvoConfig config = device.config();
    const TarvoControllerOptions options = PersonDevice::options();

    // Nothing saved: nothing to do.
    runTask(NoticeWatcher::catchUpInBackground(notifier, config, device.vault, options));
    EXPECT_TRUE(notifier->shown.isEmpty());
    EXPECT_TRUE(asked.isEmpty());

    // A saved device catches up, keeps the relay tokens its link was handed, and closes the link.
    device.save(device.state());
    setCursor(QStringLiteral("40"));
    Json tokens = Json::object();
    // The handler answers relay.tokens with an object whose "tokens" entry is the wallet's own
    // encoding.
    tokens["tokens"] = sync::TokenWallet::encode({sync::RelayToken(QStringLiteral("r1"), QByteArray("m"), QByteArray("s"))});
    relayTokens = tokens;
    answers.enqueue(Json{{"latest", 42}, {"notices", Json::array({item(41), item(42)})}});
    // Counted before the run, so that the one session more afterwards is the link the background
    // catch-up opened for itself.
    const int sessionsBefore = device.head.sessions();
    runTask(NoticeWatcher::catchUpInBackground(notifier, config, device.vault, options));
    EXPECT_EQ(shownIds(), (QList<qint64>{41, 42}));
    EXPECT_EQ(cursor(), QStringLiteral("42"));
    EXPECT_EQ(device.head.sessions(), sessionsBefore + 1);
    ASSERT_TRUE(device.head.methods().contains(QStringLiteral("relay.tokens")));
    // Loaded anew from the vault, since only what was saved there outlasts the closed link.
    const auto saved = runTask(head_link::ShellState::load(device.vault.get(), device.keys));
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->tokens.size(), 1u);
    EXPECT_EQ(saved->tokens[0].kid(), QStringLiteral("r1"));
    // Closed: a notice pushed now reaches nobody.
    asked.clear();
    device.head.pushChanged({QStringLiteral("notices")});
    // No watcher runs on the fixture's own link, so a call arriving now could only come from the
    // background one.
    settle();
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(NoticeWatcherTest, TheBackgroundCatchUpOfADeviceThatCannotReachItsHeadSaysThereIsSomethingNew)
{
    const LanguageGuard language(Language::English);
    // Its port is the only head address the saved device has, so it must live until the background
    // catch-up has given up.
    const tarvo::testing::ClosingListener nobody;
    device.save(device.state(sync::DeviceRole::Member, QStringLiteral("phone-1"),
                             QStringList{QStringLiteral("127.0.0.1:%1").arg(nobody.port())}));
    setCursor(QStringLiteral("40"));
    // Failing to connect does not throw either: it ends in the same general line, with the cursor
    // left where it was.
    runTask(NoticeWatcher::catchUpInBackground(notifier, device.config(), device.vault, PersonDevice::options()));
    ASSERT_EQ(notifier->shown.size(), 1);
    EXPECT_EQ(notifier->shown[0].body, QStringLiteral("There's something new. Open Tarvo Work to see it."));
    EXPECT_EQ(cursor(), QStringLiteral("40"));
}
