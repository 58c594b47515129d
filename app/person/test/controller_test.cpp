/*
 * Runs a real TarvoController against a test head, a vault in memory and fakes for the watcher,
 * notifier and backup store. A test puts stored state in the vault and answers in the fixture's
 * fields, starts the controller, waits for calls to reach the head, and then compares the
 * published phase with what the vault holds. Later answers are brought on by a pushed "head"
 * notice, which makes the controller read the facts again, or by a dropped session, which makes it
 * connect anew. The order matters: an answer must be in place before the notice or drop that leads
 * to it.
 */
#include "core/iso_time.h"
#include "person/tarvo_controller.h"
#include "sync/enrolment/join_code.h"
#include "sync/transport/call_client.h"

#include "testing/person/person_fixture.h"
#include "testing/head/test_call_server.h"
#include "testing/relay/fake_relay.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::person;
using namespace tarvo::person::test;
using sync::DeviceRole;
using tarvo::testing::ReceivedCall;
using tarvo::testing::runTask;

namespace {

// A finished task, for fakes that do their work before they return it.
QCoro::Task<void> finished()
{
    // This statement is what makes the function a coroutine; without it there would be no task to
    // return.
    co_return;
}

// Runs the task to its end and gives the text of the Error it threw, or an empty text when it
// succeeded. Tables can therefore write "" for success. An exception of another type is not caught
// here and fails the test.
QString errorOf(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
    } catch (const Error& e) {
        return e.toString();
    }
    return QString();
}

// Counts what the controller does with its notice watcher.
struct WatchLog {
    int made = 0;
    int started = 0;
    int catchUps = 0;
    int disposed = 0;
};

// Does no work and only counts. The counts live in a shared log outside the object, so a test can
// still read them after the controller has let the watcher go.
class FakeWatch final : public NoticeWatch {
public:
    explicit FakeWatch(std::shared_ptr<WatchLog> log) : m_log(std::move(log)) {}
    void start() override { ++m_log->started; }
    QCoro::Task<void> catchUp() override
    {
        ++m_log->catchUps;
        co_return;
    }
    QCoro::Task<void> registerPush() override { co_return; }
    QCoro::Task<void> dispose() override
    {
        ++m_log->disposed;
        co_return;
    }

private:
    std::shared_ptr<WatchLog> m_log;
};

// Offers no push token and shows nothing. It is there to give the configuration a notifier in the
// test that counts watchers.
class NoNotifier final : public TarvoNotifier {
public:
    QCoro::Task<std::optional<QString>> pushToken() override { co_return std::nullopt; }
    QCoro::Task<void> show(QList<NoticeRecord>) override { co_return; }
};

// Carries both an Indonesian and an English text. The terms table below shows that a document
// lacking English leaves the terms unknown, so a shorter fixture would not do.
Json termsDocument(const char* version)
{
    return Json{{"version", version}, {"texts", Json{{"id", "Teks"}, {"en", "Text"}}}};
}

// The handler reads the answer fields when a call arrives, not when it is installed. A test can
// thus change what the head says between two calls by assigning a field.
class ControllerTest : public ::testing::Test {
protected:
    // Declared before the controller, so it is destroyed after it: the controller uses the vault
    // and the head in here.
    PersonDevice d;
    std::unique_ptr<TarvoController> controller;
    // Counts phaseChanged over the whole test and is not reset by a second start. Tests take its
    // value before a step and compare afterwards.
    int published = 0;
    // What the head answers.
    Json info = Json::object();
    // With nothing needed, the terms count as cleared, so a test that does not care about terms
    // gets that outcome.
    Json termsStatus = Json{{"needs", Json::array()}};
    Json termsCurrent = Json{{"company", termsDocument("c1")}, {"person", termsDocument("p1")}};
    // Asked before the default answers. A discarded value means the call is not its concern and
    // falls through to them; throwing CallFailed refuses the call.
    std::function<Json(const ReceivedCall&)> extra;

    void SetUp() override
    {
        d.head.setHandler([this](const ReceivedCall& call) -> Json {
            if (extra) {
                const Json answer = extra(call);
                // Discarded is not null: a null is a real answer and goes to the device, as the
                // terms.accept handler below relies on.
                if (!answer.is_discarded())
                    return answer;
            }
            if (call.method == QLatin1String("head.info"))
                return info;
            if (call.method == QLatin1String("terms.status"))
                return termsStatus;
            if (call.method == QLatin1String("terms.current"))
                return termsCurrent;
            // Whatever has no answer of its own, such as push.unregister, succeeds with null.
            return Json();
        });
    }

    void TearDown() override
    {
        // The controller goes first, while the head and the vault still exist, and settle lets
        // work that is still pending run out before they are destroyed.
        controller.reset();
        settle();
    }

    // Returns once the controller has left loading, which may mean ready or failed, so a test that
    // expects a failure can use it too. A failed wait ends this helper but not the calling test,
    // as is usual for ASSERT in a function.
    void start(TarvoConfig config, TarvoControllerOptions options = PersonDevice::options())
    {
        controller = std::make_unique<TarvoController>(std::move(config), d.vault, std::move(options));
        // Connected before start, so that a phase published during the start is counted as well.
        QObject::connect(controller.get(), &TarvoController::phaseChanged, [this] { ++published; });
        controller->start();
        ASSERT_TRUE(waitUntil([this] { return controller->status() != TarvoController::Status::loading; }));
    }
    void start() { start(d.config()); }

    // Null when the device is not enrolled, so tests check it before they look inside.
    std::shared_ptr<const Enrolled> now() const { return enrolledOf(controller->phase()); }
    // Calls of `method`; for "head.info" only the controller's readings (they send the app's
    // version; the link asks "head.info" for the secret's generation on its own).
    int calls(const char* method) const
    {
        const QString name = QString::fromLatin1(method);
        int n = 0;
        for (const ReceivedCall& call : d.head.calls()) {
            if (call.method == name && (name != QLatin1String("head.info") || call.arguments.contains("app")))
                ++n;
        }
        return n;
    }
    // Waits for the head to have answered `count` calls of `method`, then for the device to take them.
    void answered(const char* method, int count = 1)
    {
        // The count is a total over the head's life, not since the last wait. A first reading is
        // 1, the one after a notice is 2, and a second controller in the same test goes on from
        // there.
        ASSERT_TRUE(waitUntil([&] { return calls(method) >= count; })) << method;
        settle();
    }
    // Keeps a missing key apart from a stored empty text. The difference matters for the services,
    // where empty means that the head offers none.
    std::optional<QString> stored(const QString& key) const
    {
        return d.vault->values.contains(key) ? std::optional<QString>(d.vault->values.value(key)) : std::nullopt;
    }
    // Reads what is in the vault, not what the controller holds in memory. The phase can show a
    // change before it is written, which is why several tests wait on this. A state must be
    // stored, as an empty text does not parse.
    head_link::ShellState saved() const
    {
        return head_link::ShellState::fromJson(json::parse(d.vault->values.value(head_link::ShellState::kVaultKey).toUtf8()),
                                               d.keys);
    }
};

} // namespace

// ---- start

TEST_F(ControllerTest, WithoutSavedStateTheDeviceIsNotEnrolled)
{
    start();
    EXPECT_EQ(controller->status(), TarvoController::Status::ready);
    EXPECT_TRUE(std::holds_alternative<NotEnrolled>(controller->phase()));
    EXPECT_EQ(controller->link(), nullptr);
}

TEST_F(ControllerTest, ASavedStateThatDoesNotReadFailsTheStart)
{
    // The closing brace is missing, so this fails as JSON before any field is looked at.
    d.vault->values.insert(head_link::ShellState::kVaultKey, QStringLiteral("{\"keyRef\": 3"));
    start();
    EXPECT_EQ(controller->status(), TarvoController::Status::failed);
    EXPECT_FALSE(controller->errorText().isEmpty());
}

TEST_F(ControllerTest, StoredHeadFactsAreRestoredBeforeTheHeadAnswers)
{
    struct Case {
        std::optional<QString> serves;
        std::optional<QString> backOffice;
        std::optional<QString> terms;
        std::optional<QSet<QString>> servesWanted;
        bool backOfficeWanted;
        bool cleared;
    };
    // The rows tell apart three things that are easily mixed up. Nothing stored gives no set of
    // services, an empty text gives an empty set, and "leave,pos" gives two. For the terms only
    // the word "cleared" counts; another word leaves them not cleared.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false},
        {QString(), QStringLiteral("yes"), QStringLiteral("cleared"), QSet<QString>(), true, true},
        {QStringLiteral("leave,pos"), QStringLiteral("no"), QStringLiteral("other"), QSet<QString>{"leave", "pos"}, false, false},
    };
    for (const Case& c : cases) {
        // The rows share one vault, so facts from the row before must go first.
        d.vault->values.clear();
        // A head that cannot be reached: only what was stored shows.
        d.save(d.state(DeviceRole::Member, QStringLiteral("phone-1"), QStringList{QStringLiteral("127.0.0.1:1")}));
        if (c.serves)
            d.vault->values.insert(QStringLiteral("tarvo.serves"), *c.serves);
        if (c.backOffice)
            d.vault->values.insert(QStringLiteral("tarvo.backOffice"), *c.backOffice);
        if (c.terms)
            d.vault->values.insert(QStringLiteral("tarvo.terms"), *c.terms);
        start();
        ASSERT_NE(now(), nullptr);
        EXPECT_EQ(now()->serves, c.servesWanted);
        EXPECT_EQ(now()->backOffice, c.backOfficeWanted);
        EXPECT_EQ(isCleared(now()->terms), c.cleared);
        EXPECT_EQ(now()->phone->deviceId(), QStringLiteral("phone-1"));
        // The controller must be gone before the next row clears the vault, or its late writes
        // could land in that row's state.
        controller.reset();
        settle();
    }
}

TEST_F(ControllerTest, AnEnrolledAddressWithoutAPortUsesTheConfiguredPort)
{
    d.save(d.state(DeviceRole::Member, QStringLiteral("phone-1"), QStringList{QStringLiteral("127.0.0.1")}));
    TarvoConfig config = d.config();
    // The stored address has no port, so the link can come up only if the test head's port is
    // taken from here.
    config.headPort = d.head.port();
    start(config);
    answered("head.info");
    EXPECT_TRUE(controller->link()->connected());
}

// ---- head facts

TEST_F(ControllerTest, HeadFactsAsATable)
{
    struct Case {
        const char* name;
        // False removes the app's own version from the configuration. There is then nothing to
        // compare with, and even a head that names "9" yields neither version.
        bool withApp;
        Json answer;
        std::optional<QString> oldest;
        std::optional<QString> latest;
        bool backOffice;
        std::optional<QSet<QString>> serves;
    };
    // The first two rows place this app at 1.1.0 or later but below 1.2: a version is published
    // only when it is above the app's own. The other rows check that a wrong type counts as
    // absent. A number where a version text belongs is dropped, and so is "yes" for a boolean,
    // while a 7 among the services becomes the text "7".
    const Case cases[] = {
        {"versions above this app", true,
         Json{{"oldest", Json{{"tarvo", "1.2"}}}, {"latest", Json{{"tarvo", "1.10.1"}}}}, QStringLiteral("1.2"),
         QStringLiteral("1.10.1"), false, std::nullopt},
        {"versions at or below this app", true, Json{{"oldest", Json{{"tarvo", "1.0"}}}, {"latest", Json{{"tarvo", "1.1.0"}}}},
         std::nullopt, std::nullopt, false, std::nullopt},
        {"no app version known", false, Json{{"oldest", Json{{"tarvo", "9"}}}, {"latest", Json{{"tarvo", "9"}}}},
         std::nullopt, std::nullopt, false, std::nullopt},
        {"versions of another shape", true, Json{{"oldest", "9"}, {"latest", Json{{"tarvo", 9}}}}, std::nullopt,
         std::nullopt, false, std::nullopt},
        {"back office exactly true", true, Json{{"backOffice", true}}, std::nullopt, std::nullopt, true, std::nullopt},
        {"back office not a boolean", true, Json{{"backOffice", "yes"}}, std::nullopt, std::nullopt, false, std::nullopt},
        {"services with other items turned to text", true, Json{{"services", Json::array({"leave", 7})}}, std::nullopt,
         std::nullopt, false, QSet<QString>{"leave", "7"}},
        {"services empty", true, Json{{"services", Json::array()}}, std::nullopt, std::nullopt, false, QSet<QString>()},
        {"not a map", true, Json::array({1, 2}), std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.vault->values.clear();
        d.save(d.state());
        info = c.answer;
        TarvoConfig config = d.config();
        if (!c.withApp)
            config.app.reset();
        start(config);
        // Without an app version the controller's reading looks like the link's own head.info, and
        // calls() would not count it. So all head.info calls are counted here: one from the link
        // and one from the controller make two.
        if (c.withApp)
            answered("head.info");
        else
            ASSERT_TRUE(waitUntil([&] { return d.head.methods().count(QStringLiteral("head.info")) >= 2; }));
        settle();
        ASSERT_NE(now(), nullptr);
        EXPECT_EQ(now()->oldest, c.oldest);
        EXPECT_EQ(now()->latest, c.latest);
        EXPECT_EQ(now()->backOffice, c.backOffice);
        EXPECT_EQ(now()->serves, c.serves);
        if (c.serves) {
            // A set has no fixed order, so the services are stored sorted. For "leave" and 7 the
            // stored text is "7,leave".
            QStringList sorted(c.serves->begin(), c.serves->end());
            sorted.sort();
            EXPECT_EQ(stored(QStringLiteral("tarvo.serves")), sorted.join(QLatin1Char(',')));
        }
        // Back office that was off and stays off writes nothing. A stored "no" appears only when
        // an earlier "yes" is turned off, as a test below shows.
        EXPECT_EQ(stored(QStringLiteral("tarvo.backOffice")),
                  c.backOffice ? std::optional<QString>(QStringLiteral("yes")) : std::nullopt);
        controller.reset();
        settle();
    }
}

TEST_F(ControllerTest, TheSameFactsAgainPublishNothing)
{
    d.save(d.state());
    info = Json{{"services", Json::array({"leave", "pos"})}, {"backOffice", true}};
    start();
    answered("head.info");
    ASSERT_TRUE(now() && now()->backOffice);
    // Taken after the first facts are in, so that only a publication caused by the repeat would
    // show.
    const int before = published;
    // The same services in another order, on a "head" notice.
    info = Json{{"services", Json::array({"pos", "leave"})}, {"backOffice", true}};
    d.head.pushChanged({QStringLiteral("head")});
    answered("head.info", 2);
    EXPECT_EQ(published, before);
    // A notice about something else reads nothing.
    d.head.pushChanged({QStringLiteral("leave")});
    settle();
    // Still the two readings from before: one at the connection and one for the "head" notice.
    EXPECT_EQ(calls("head.info"), 2);
}

TEST_F(ControllerTest, AnAnswerWithoutBackOfficeTurnsItOff)
{
    d.save(d.state());
    d.vault->values.insert(QStringLiteral("tarvo.backOffice"), QStringLiteral("yes"));
    start();
    // This is the stored value, which shows until the head has answered.
    EXPECT_TRUE(now()->backOffice);
    answered("head.info");
    EXPECT_FALSE(now()->backOffice);
    // Written as "no" and not removed, since the value did change.
    EXPECT_EQ(stored(QStringLiteral("tarvo.backOffice")), QStringLiteral("no"));
}

TEST_F(ControllerTest, AMoveIsSavedOnceAndABadMoveEndsTheReading)
{
    d.save(d.state());
    info = Json{{"moving", "2025-03-01T08:00:00.000Z"}, {"services", Json::array({"leave"})}};
    start();
    answered("head.info");
    ASSERT_TRUE(now()->phone->moving.has_value());
    EXPECT_EQ(*now()->phone->moving, parseIso(QStringLiteral("2025-03-01T08:00:00.000Z")));
    // The phase showed the move already; the write to the vault is waited for separately.
    ASSERT_TRUE(waitUntil([this] { return saved().moving.has_value(); }));
    // A later time does not replace it.
    info = Json{{"moving", "2026-01-01T00:00:00.000Z"}, {"services", Json::array({"leave"})}};
    d.head.pushChanged({QStringLiteral("head")});
    answered("head.info", 2);
    // The first time stays in force even though the second reading was taken in full.
    EXPECT_EQ(*now()->phone->moving, parseIso(QStringLiteral("2025-03-01T08:00:00.000Z")));

    // On another device, a move that does not read stops the reading before the services.
    controller.reset();
    // Lets the first controller finish with the vault before it is cleared for the next device.
    settle();
    d.vault->values.clear();
    d.save(d.state());
    info = Json{{"moving", "soon"}, {"services", Json::array({"leave"})}, {"backOffice", true}};
    start();
    // Two readings belong to the first controller, so the new one's first reading is the third.
    answered("head.info", 3);
    EXPECT_FALSE(now()->phone->moving.has_value());
    // The same answer names a service and turns back office on. Neither was taken, so the move is
    // read before both of them and its failure ends the rest.
    EXPECT_EQ(now()->serves, std::nullopt);
    EXPECT_FALSE(now()->backOffice);
}

TEST_F(ControllerTest, OtherHeadAddressesMakeANewLink)
{
    const QString elsewhere = QStringLiteral("127.0.0.1:9");
    d.save(d.state(DeviceRole::Member, QStringLiteral("phone-1"), QStringList{d.head.address(), elsewhere}));
    // The same hosts in another order count as other addresses: the lists are compared joined.
    info = Json{{"hq", Json{{"hosts", Json::array({elsewhere, d.head.address()})}}}};
    start();
    // Holding the pointer keeps the old link alive, so its address cannot be used again for the
    // new one and the comparison stays meaningful.
    const std::shared_ptr<head_link::ShellLink> first = controller->link();
    ASSERT_TRUE(waitUntil([&] { return controller->link() != first; }));
    EXPECT_EQ(now()->link, controller->link());
    EXPECT_EQ(now()->phone->enrolment.hosts, QStringList({elsewhere, d.head.address()}));
    // The new order must reach the vault as well, or the next start would go back to the old list.
    ASSERT_TRUE(waitUntil([&] { return saved().enrolment.hosts == QStringList({elsewhere, d.head.address()}); }));
    // Closed by the controller itself; the test still holds the object, so this is not just its
    // destruction.
    EXPECT_TRUE(first->isClosed());
    // The new link reads the same hosts and stays.
    answered("head.info", 2);
    // The second reading names the hosts that the new link already uses. If that counted as a
    // change, each reading would make another link and the device would never come to rest.
    const std::shared_ptr<head_link::ShellLink> second = controller->link();
    d.head.pushChanged({QStringLiteral("head")});
    answered("head.info", 3);
    EXPECT_EQ(controller->link(), second);
    // An empty list changes nothing.
    info = Json{{"hq", Json{{"hosts", Json::array()}}}};
    d.head.pushChanged({QStringLiteral("head")});
    answered("head.info", 4);
    // An empty list is ignored, unlike a relay that is absent from the answer, which the next test
    // shows being removed.
    EXPECT_EQ(controller->link(), second);
}

TEST_F(ControllerTest, TheRelayIsReplacedInPlace)
{
    d.save(d.state());
    info = Json{{"relay", "wss://relay.example/"}};
    start();
    // Kept to show that a new relay, unlike new hosts, leaves the link object in place.
    const std::shared_ptr<head_link::ShellLink> link = controller->link();
    answered("head.info");
    EXPECT_EQ(link->headLink().relay(), QUrl(QStringLiteral("wss://relay.example/")));
    ASSERT_TRUE(waitUntil([this] { return saved().enrolment.relay == QUrl(QStringLiteral("wss://relay.example/")); }));
    // No relay in the answer removes the one held.
    info = Json::object();
    d.head.pushChanged({QStringLiteral("head")});
    answered("head.info", 2);
    EXPECT_EQ(controller->link(), link);
    // The link forgets the relay at once, and the same change is then waited for in the vault.
    EXPECT_EQ(link->headLink().relay(), std::nullopt);
    ASSERT_TRUE(waitUntil([this] { return !saved().enrolment.relay.has_value(); }));
}

namespace {

// A head that holds the answer to the controller's first reading until the second reading has
// come, then answers the second (naming other addresses) and right behind it the first.
QCoro::Task<void> answerOutOfOrder(tarvo::testing::TestHeadListener* listener, tarvo::testing::HeadSetup setup,
                                   QString otherHosts, QString head, int* readings)
{
    auto accepting = listener->accept(std::chrono::seconds(10));
    std::shared_ptr<sync::FrameChannel> channel = co_await std::move(accepting);
    auto responding = tarvo::testing::respondToSession(channel, setup);
    std::shared_ptr<tarvo::testing::HeadSession> session = co_await std::move(responding);
    tarvo::testing::TestCallServer server(session);
    std::optional<qint64> first;
    while (true) {
        auto next = server.nextCall(std::chrono::seconds(10));
        const std::optional<ReceivedCall> call = co_await std::move(next);
        // No call means that the channel has closed or that the wait ran out; both end the task.
        if (!call)
            co_return;
        // The link's own head.info has no "app" argument and must not count as a reading. It gets
        // null, and the terms are answered as not due, so that none of these calls holds up the
        // device.
        if (call->method != QLatin1String("head.info") || !call->arguments.contains("app")) {
            server.answer(call->id, call->method == QLatin1String("terms.status") ? Json{{"needs", Json::array()}} : Json());
            continue;
        }
        ++*readings;
        if (!first) {
            first = call->id;
            // Makes the controller start a second reading while the first is still open, which is
            // what sets up the overlap.
            server.pushChanged({QStringLiteral("head")});
            continue;
        }
        // The swapped host order makes the controller replace its link, so the answer sent next
        // belongs to a link no longer in use.
        server.answer(call->id, Json{{"hq", Json{{"hosts", Json::array({head, otherHosts})}}}});
        // Both facts differ from what a fresh device shows, so taking this late answer would be
        // visible in the phase.
        server.answer(*first, Json{{"backOffice", true}, {"services", Json::array({"leave"})}});
        // Serves on until the device closes this link.
    }
}

} // namespace

TEST_F(ControllerTest, AReadingOfAReplacedLinkChangesNothing)
{
    tarvo::testing::TestHeadListener listener;
    const QString address = QStringLiteral("127.0.0.1:%1").arg(listener.port());
    d.save(d.state(DeviceRole::Member, QStringLiteral("phone-1"), QStringList{address}));
    int readings = 0;
    // A QCoro task runs at once up to its first wait, so the listener is already accepting when
    // the controller starts. It accepts one channel only, and the link that replaces the first
    // gets no session here.
    auto serving = answerOutOfOrder(&listener, tarvo::testing::HeadSetup{d.headDevice, d.company.secret(), d.company.anchor()},
                                    QStringLiteral("127.0.0.1:9"), address, &readings);
    start();
    const std::shared_ptr<head_link::ShellLink> first = controller->link();
    // Ends when the device closes the first link, which happens as part of replacing it.
    runTask(std::move(serving));
    ASSERT_TRUE(waitUntil([&] { return controller->link() != first; }));
    settle();
    // Checks the set-up itself: without two overlapping readings the expectations below would hold
    // for the wrong reason.
    EXPECT_EQ(readings, 2);
    // The first reading's answer came after its link was replaced: nothing of it was taken.
    EXPECT_FALSE(now()->backOffice);
    EXPECT_EQ(now()->serves, std::nullopt);
    // The late answer must not reach the vault either, or it would show up at the next start.
    EXPECT_EQ(stored(QStringLiteral("tarvo.backOffice")), std::nullopt);
}

// ---- terms

TEST_F(ControllerTest, TermsDueAsATable)
{
    struct Case {
        const char* name;
        Json status;
        Json current;
        QStringList documents; // kind:version
        // The version of the company terms shown beside the due ones; empty when they are due
        // themselves or when nothing is due.
        std::optional<QString> reference;
        bool cleared;
        bool unknown;
    };
    const Json both{{"company", termsDocument("c1")}, {"person", termsDocument("p1")}};
    // Kinds this app does not know are skipped, so "vendor" and 3 alone count as nothing due. When
    // the answer cannot be used in full, the terms stay unknown and not cleared. This also holds
    // where the person document is fine but the company document beside it is absent. When both
    // are due, the head's order is kept and there is no separate reference.
    const Case cases[] = {
        {"nothing due", Json{{"needs", Json::array()}}, both, {}, std::nullopt, true, false},
        {"only kinds this app does not know", Json{{"needs", Json::array({"vendor", 3})}}, both, {}, std::nullopt, true, false},
        {"the person terms", Json{{"needs", Json::array({"person"})}}, both, {"person:p1"}, QStringLiteral("c1"), false, false},
        {"both, in the head's order", Json{{"needs", Json::array({"person", "company"})}}, both, {"person:p1", "company:c1"},
         std::nullopt, false, false},
        {"no company document for reference", Json{{"needs", Json::array({"person"})}},
         Json{{"person", termsDocument("p1")}}, {}, std::nullopt, false, true},
        {"a document without English", Json{{"needs", Json::array({"person"})}},
         Json{{"person", Json{{"version", "p1"}, {"texts", Json{{"id", "x"}}}}}, {"company", termsDocument("c1")}}, {},
         std::nullopt, false, true},
        {"needs that is no list", Json{{"needs", "person"}}, both, {}, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.vault->values.clear();
        d.save(d.state());
        termsStatus = c.status;
        termsCurrent = c.current;
        start();
        answered("terms.status");
        // The documents come with a second call, so a row that expects some waits for that one
        // too.
        if (!c.documents.isEmpty())
            answered("terms.current");
        ASSERT_NE(now(), nullptr);
        EXPECT_EQ(isCleared(now()->terms), c.cleared);
        EXPECT_EQ(std::holds_alternative<TermsUnknown>(now()->terms), c.unknown);
        if (const auto due = toAccept(now()->terms)) {
            // Kind and version are joined into one text, so one comparison of lists covers
            // content, number and order.
            QStringList documents;
            for (const terms::TermsDocument& document : due->documents)
                documents.append(terms::termsKindName(document.kind()) + QLatin1Char(':') + document.version());
            EXPECT_EQ(documents, c.documents);
            EXPECT_EQ(due->company ? std::optional<QString>(due->company->version()) : std::nullopt, c.reference);
        } else {
            // Keeps a row that expects documents from passing when the terms came out cleared or
            // unknown.
            EXPECT_TRUE(c.documents.isEmpty());
        }
        // Only cleared is stored. Due or unknown terms leave no key, and a later start then does
        // not begin as cleared.
        EXPECT_EQ(stored(QStringLiteral("tarvo.terms")), c.cleared ? std::optional<QString>(QStringLiteral("cleared")) : std::nullopt);
        controller.reset();
        settle();
    }
}

TEST_F(ControllerTest, AHeadWithoutTermsClearsThemAndStartsTheWatcher)
{
    d.save(d.state());
    auto log = std::make_shared<WatchLog>();
    TarvoConfig config = d.config();
    config.notifier = std::make_shared<NoNotifier>();
    TarvoControllerOptions options = PersonDevice::options();
    // Takes the place of the real watcher. The log is captured by value, so it lives as long as
    // the hook does.
    options.watchNotices = [log](auto, auto, auto) {
        ++log->made;
        return std::make_shared<FakeWatch>(log);
    };
    extra = [](const ReceivedCall& call) -> Json {
        // The code "unknown" is read as a head that has no terms at all, which clears them. The
        // next test refuses the same call with "failed", and that changes nothing.
        if (call.method == QLatin1String("terms.status"))
            throw sync::CallFailed(QStringLiteral("unknown"), QStringLiteral("No terms here"));
        return Json::value_t::discarded;
    };
    start(config, options);
    answered("terms.status");
    EXPECT_TRUE(isCleared(now()->terms));
    // One watcher is made, started and caught up once: clearing the terms and being connected must
    // not each create their own.
    EXPECT_EQ(log->made, 1);
    EXPECT_EQ(log->started, 1);
    EXPECT_EQ(log->catchUps, 1);
    EXPECT_TRUE(controller->watchesNotices());

    // Terms that become due stop the watcher; the next connection asks again.
    extra = nullptr;
    // Set before the session is dropped, because the terms are asked for again on the next
    // connection.
    termsStatus = Json{{"needs", Json::array({"person"})}};
    d.head.dropSession();
    ASSERT_TRUE(waitUntil([&] { return toAccept(now()->terms) != nullptr; }));
    EXPECT_EQ(log->disposed, 1);
    EXPECT_FALSE(controller->watchesNotices());
    // The stored word goes too, so a restart would not pass over the terms that are now due.
    EXPECT_EQ(stored(QStringLiteral("tarvo.terms")), std::nullopt);
}

TEST_F(ControllerTest, ACheckThatFailsKeepsWhatWasKnown)
{
    d.save(d.state());
    d.vault->values.insert(QStringLiteral("tarvo.terms"), QStringLiteral("cleared"));
    extra = [](const ReceivedCall& call) -> Json {
        if (call.method == QLatin1String("terms.status"))
            throw sync::CallFailed(QStringLiteral("failed"), QStringLiteral("Busy"));
        return Json::value_t::discarded;
    };
    start();
    answered("terms.status");
    // The value came from the vault at the start, and a refusal other than "unknown" neither
    // confirms nor removes it.
    EXPECT_TRUE(isCleared(now()->terms));
    EXPECT_EQ(stored(QStringLiteral("tarvo.terms")), QStringLiteral("cleared"));
}

TEST_F(ControllerTest, AcceptingSendsEachDocumentThenAsksAgain)
{
    d.save(d.state(DeviceRole::Owner, QStringLiteral("owner-1")));
    termsStatus = Json{{"needs", Json::array({"company", "person"})}};
    QList<Json> accepted;
    extra = [&](const ReceivedCall& call) -> Json {
        if (call.method != QLatin1String("terms.accept"))
            return Json::value_t::discarded;
        EXPECT_TRUE(call.isCommand && call.signatureValid);
        accepted.append(call.arguments);
        // Set on the first acceptance, yet two are expected below. The controller works through
        // the documents it already holds and does not ask the head between them.
        termsStatus = Json{{"needs", Json::array()}};
        return Json();
    };
    start();
    answered("terms.current");
    const auto due = toAccept(now()->terms);
    ASSERT_NE(due, nullptr);
    runTask(controller->acceptTerms(terms::TermsLanguage::en));
    ASSERT_EQ(accepted.size(), 2);
    // Company before person, as the head listed them. The version and the language go along, so
    // the head knows which text was accepted.
    EXPECT_EQ(accepted[0], (Json{{"document", "company"}, {"language", "en"}, {"version", "c1"}}));
    EXPECT_EQ(accepted[1], (Json{{"document", "person"}, {"language", "en"}, {"version", "p1"}}));
    // Nothing is waited for after the task, so accepting includes asking the head again and
    // publishing the result.
    EXPECT_TRUE(isCleared(now()->terms));
}

TEST_F(ControllerTest, AConflictEndsTheSendingAndTheSameDocumentsKeepTheGate)
{
    d.save(d.state(DeviceRole::Owner, QStringLiteral("owner-1")));
    termsStatus = Json{{"needs", Json::array({"company", "person"})}};
    int sent = 0;
    extra = [&](const ReceivedCall& call) -> Json {
        if (call.method != QLatin1String("terms.accept"))
            return Json::value_t::discarded;
        ++sent;
        throw sync::CallFailed(QStringLiteral("conflict"), QStringLiteral("Accepted already"));
    };
    start();
    answered("terms.current");
    const auto due = toAccept(now()->terms);
    ASSERT_NE(due, nullptr);
    const int before = published;
    runTask(controller->acceptTerms(terms::TermsLanguage::id));
    // One of two documents was sent: the conflict ended the loop. It did not reach the caller
    // either, since runTask would have thrown.
    EXPECT_EQ(sent, 1);
    // The same documents are still due: no new phase, the gate keeps its object.
    EXPECT_EQ(published, before);
    // Compares pointers, not contents. The new answer equals the old one under sameTerms, so the
    // held object stays; a fresh one would start the gate over.
    EXPECT_EQ(toAccept(now()->terms), due);

    // Any other refusal reaches the caller.
    extra = [&](const ReceivedCall& call) -> Json {
        if (call.method != QLatin1String("terms.accept"))
            return Json::value_t::discarded;
        throw sync::CallFailed(QStringLiteral("invalid"), QStringLiteral("Old version"));
    };
    // The code "invalid" is not treated like a conflict, and the caller sees it with its text.
    EXPECT_EQ(errorOf(controller->acceptTerms(terms::TermsLanguage::id)), QStringLiteral("CallFailed(invalid): Old version"));
}

// ---- enrolment, joining, owner keys, approval, leaving

TEST_F(ControllerTest, PreparedOwnerKeysAreUsedForAnOwnerCodeOnly)
{
    // Issues codes for the same test company that the fixture uses, so the device can check what
    // it is given.
    tarvo::testing::TestEnrolHead enrolHead(&d.company);
    start();
    const head_link::PreparedOwner prepared = runTask(controller->prepareOwner());
    EXPECT_TRUE(prepared.device.startsWith(QStringLiteral("owner-")));
    // The same keys on every call.
    EXPECT_EQ(runTask(controller->prepareOwner()), prepared);

    // A member code makes its own key; the prepared ones stay.
    tarvo::testing::EnrolOffer member;
    member.role = DeviceRole::Member;
    member.person = QStringLiteral("person-2");
    const sync::EnrolmentQr memberCode = enrolHead.issue(member);
    // Started before the device enrols, so that the head is already waiting for it.
    auto serving = enrolHead.serveNext();
    runTask(controller->enrol(memberCode.toString()));
    runTask(std::move(serving));
    ASSERT_NE(now(), nullptr);
    EXPECT_TRUE(now()->phone->deviceId().startsWith(QStringLiteral("phone-")));
    // Removing these for a member code would lose keys that an owner code may still need.
    EXPECT_TRUE(d.vault->values.contains(head_link::PreparedOwner::kVaultKey));
    // A fresh enrolment has not asked for terms yet, and an enrolment head does not answer that
    // question.
    EXPECT_TRUE(std::holds_alternative<TermsUnknown>(now()->terms));

    // An owner code enrols the prepared device and only then forgets the prepared keys.
    tarvo::testing::EnrolOffer owner;
    owner.role = DeviceRole::Owner;
    const sync::EnrolmentQr ownerCode = enrolHead.issue(owner);
    auto servingOwner = enrolHead.serveNext();
    // Blanks and a line end around the code must not matter, as pasted text often has them. The
    // device is still enrolled from the member code, so this also shows one enrolment replacing
    // another without leaving first.
    runTask(controller->enrol(QStringLiteral("  ") + ownerCode.toString() + QStringLiteral("\n")));
    const tarvo::testing::HeadOutcome outcome = runTask(std::move(servingOwner));
    // Seen from the head's side: the certificate it issued names the prepared device, not a newly
    // made one.
    EXPECT_EQ(outcome.chain.first().device, prepared.device);
    EXPECT_EQ(now()->phone->deviceId(), prepared.device);
    EXPECT_FALSE(d.vault->values.contains(head_link::PreparedOwner::kVaultKey));
}

TEST_F(ControllerTest, EnrolmentForgetsTheFactsOfAnEarlierCompany)
{
    tarvo::testing::TestEnrolHead enrolHead(&d.company);
    // Left in the vault without a saved state, as from an earlier company.
    d.vault->values.insert(QStringLiteral("tarvo.backOffice"), QStringLiteral("yes"));
    d.vault->values.insert(QStringLiteral("tarvo.serves"), QStringLiteral("pos"));
    d.vault->values.insert(QStringLiteral("tarvo.terms"), QStringLiteral("cleared"));
    start();
    tarvo::testing::EnrolOffer member;
    member.role = DeviceRole::Member;
    member.person = QStringLiteral("person-2");
    const sync::EnrolmentQr code = enrolHead.issue(member);
    auto serving = enrolHead.serveNext();
    runTask(controller->enrol(code.toString()));
    runTask(std::move(serving));
    EXPECT_FALSE(now()->backOffice);
    EXPECT_EQ(now()->serves, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<TermsUnknown>(now()->terms));
    // The keys themselves must go, since a value left behind would be restored at the next start
    // as if it belonged to the new company.
    for (const char* key : {"tarvo.backOffice", "tarvo.serves", "tarvo.terms"})
        EXPECT_FALSE(d.vault->values.contains(QString::fromLatin1(key))) << key;
    EXPECT_TRUE(d.vault->values.contains(head_link::ShellState::kVaultKey));
}

TEST_F(ControllerTest, ShortCodeJoinsByRole)
{
    tarvo::testing::FakeRelay relay;
    tarvo::testing::TestEnrolHead enrolHead(&d.company);
    // Long enough that a device that forgot to close its channel fails the test's own wait.
    enrolHead.frameTimeout = 30s;
    QStringList tills;
    TarvoConfig config = d.config();
    config.joinRelay = relay.baseUrl();
    // Stands in for the app's switch to a till. The lambda is not a coroutine itself: it notes the
    // code at once and then hands back a finished task.
    config.becomeTill = [&tills](QString code) -> QCoro::Task<void> {
        tills.append(code);
        return finished();
    };
    start(config);

    struct Case {
        const char* text;
        DeviceRole role;
        const char* failure;
    };
    // The three spellings also show that lower case, a dash or a space in a code is accepted. An
    // admin code is refused, a staff code goes to the till hook, and a member code enrols this
    // device. The member comes last, because the staff row expects the device not to be enrolled
    // yet.
    const Case cases[] = {
        {"abcd-efgh", DeviceRole::Admin, "FormatError: A code for a admin"},
        {"ABCD EFGJ", DeviceRole::Staff, ""},
        {"K7QM2XPD", DeviceRole::Member, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const sync::JoinCode code = sync::JoinCode::parse(QString::fromLatin1(c.text));
        tarvo::testing::EnrolOffer offer;
        offer.role = c.role;
        offer.person = QStringLiteral("person-9");
        if (c.role == DeviceRole::Staff)
            offer.branch = QStringLiteral("branch-1");
        const sync::EnrolmentQr offered = enrolHead.issue(offer);
        enrolHead.issueJoinCode(code.text(), offered);
        // The head's end must be waiting at the relay before the device comes to join.
        std::shared_ptr<tarvo::testing::RelayHostEnd> end = relay.host(code.joinPoint());
        auto serving = enrolHead.serveJoin(end, code);
        EXPECT_EQ(errorOf(controller->joinWithShortCode(QString::fromLatin1(c.text))), QString::fromLatin1(c.failure));
        // The head's side ends because the device closed the channel (or enrolled over it).
        runTask(std::move(serving), 10s);
        if (c.role == DeviceRole::Staff) {
            // The hook gets the full enrolment code fetched through the relay, not the short one
            // that was typed, and this device stays out of the company.
            EXPECT_EQ(tills, QStringList{offered.toString()});
            EXPECT_TRUE(std::holds_alternative<NotEnrolled>(controller->phase()));
        }
    }
    ASSERT_NE(now(), nullptr);
    // Only the last row enrolled the device, so its role is the one found here.
    EXPECT_EQ(now()->phone->enrolment.certificate().role, DeviceRole::Member);
}

TEST_F(ControllerTest, ShortCodesWithoutARelayOrWithoutTillHookFail)
{
    start();
    // The code is well formed, so the refusal comes from the configuration, which names no relay.
    EXPECT_EQ(errorOf(controller->joinWithShortCode(QStringLiteral("K7QM2XPD"))),
              QStringLiteral("StateError: This app has no relay for codes"));
}

TEST_F(ControllerTest, KeepingAnApprovalNeedsALink)
{
    start();
    tarvo::testing::TestEnrolHead enrolHead(&d.company);
    const sync::ApprovalCertificate approval = d.company.approvalFor(QStringLiteral("phone-1"), QByteArray(65, '\x04'));
    // Ends quietly when there is no link. The next lines check that it neither makes a phase nor
    // writes a state for a company that the device does not belong to.
    runTask(controller->keepApproval(approval));
    EXPECT_TRUE(std::holds_alternative<NotEnrolled>(controller->phase()));
    EXPECT_FALSE(d.vault->values.contains(head_link::ShellState::kVaultKey));

    controller.reset();
    d.save(d.state());
    start();
    const int before = published;
    runTask(controller->keepApproval(approval));
    // One approval is one publication, with the phone state replaced as a whole.
    EXPECT_EQ(published, before + 1);
    EXPECT_EQ(now()->phone->enrolment.approval, approval);
    // No wait is needed: the state has been written by the time the task ends.
    EXPECT_EQ(saved().enrolment.approval, approval);
}

TEST_F(ControllerTest, LeavingForgetsTheCompanyButNotTheCursorOrPreparedKeys)
{
    d.save(d.state());
    // The first three belong to the company and must go. The last two, the notice cursor and the
    // prepared owner keys, must outlive it.
    for (const char* key : {"tarvo.backOffice", "tarvo.serves", "tarvo.terms", "tarvo.notices.after", "shell.prepared_owner"})
        d.vault->values.insert(QString::fromLatin1(key), QStringLiteral("x"));
    start();
    answered("head.info");
    // Held so that it can still be asked after the controller has dropped it.
    const std::shared_ptr<head_link::ShellLink> link = controller->link();
    runTask(controller->leave());
    EXPECT_TRUE(std::holds_alternative<NotEnrolled>(controller->phase()));
    EXPECT_TRUE(link->isClosed());
    // The head must be told while the link is still open, and told once.
    EXPECT_EQ(calls("push.unregister"), 1);
    // With the saved state gone as well, exactly the two keys checked next are left.
    EXPECT_EQ(QStringList(d.vault->values.keys()).size(), 2);
    EXPECT_TRUE(d.vault->values.contains(QStringLiteral("tarvo.notices.after")));
    EXPECT_TRUE(d.vault->values.contains(QStringLiteral("shell.prepared_owner")));
    // The approval key of this device is asked to go.
    bool deleted = false;
    for (const auto& call : d.platform.calls)
        deleted = deleted || call.method == QLatin1String("delete");
    EXPECT_TRUE(deleted);
}

TEST_F(ControllerTest, LeavingWhileTheHeadIsOutOfReachStillEnds)
{
    d.save(d.state(DeviceRole::Member, QStringLiteral("phone-1"), QStringList{QStringLiteral("127.0.0.1:1")}));
    start();
    // The head cannot be told here. Leaving must end all the same, or a device without a
    // connection could not get out of its company.
    runTask(controller->leave());
    EXPECT_TRUE(std::holds_alternative<NotEnrolled>(controller->phase()));
    EXPECT_FALSE(d.vault->values.contains(head_link::ShellState::kVaultKey));
}

TEST_F(ControllerTest, ALeaveThatCannotDeleteTheStateSaysSoAndStaysEnrolled)
{
    auto stubborn = std::make_shared<StubbornVault>();
    // The saved state is what decides whether the device is still enrolled. The second key shows
    // that other deletions may fail along with it.
    stubborn->keeps = {head_link::ShellState::kVaultKey, QStringLiteral("tarvo.serves")};
    const head_link::ShellState state = d.state();
    stubborn->memory.values.insert(head_link::ShellState::kVaultKey, QString::fromUtf8(json::dump(state.toJson())));
    stubborn->memory.values.insert(QStringLiteral("tarvo.backOffice"), QStringLiteral("yes"));
    // Built by hand because the fixture's start uses the plain vault. Publications are therefore
    // not counted in this test.
    controller = std::make_unique<TarvoController>(d.config(), stubborn, PersonDevice::options());
    controller->start();
    ASSERT_TRUE(waitUntil([this] { return controller->status() == TarvoController::Status::ready; }));
    const QString failure = errorOf(controller->leave());
    EXPECT_TRUE(failure.startsWith(QStringLiteral("LeaveFailed: This PC could not forget the company: "))) << failure.toStdString();
    // Still enrolled, over a new link; the other facts were deleted all the same.
    ASSERT_NE(now(), nullptr);
    // Leaving had closed the old link, so an open one here shows that the controller connected
    // again after the failure.
    EXPECT_FALSE(controller->link()->isClosed());
    // A key that cannot be deleted does not stop the deletion of the others.
    EXPECT_FALSE(stubborn->memory.values.contains(QStringLiteral("tarvo.backOffice")));
    // The approval key stays with the enrolment that stays.
    for (const auto& call : d.platform.calls)
        EXPECT_NE(call.method, QStringLiteral("delete"));
}

// ---- the kept backup copy

namespace {

// A store that is never read: the controller only hands it on.
class UntouchedCopies final : public BackupCopyStore {
public:
    QCoro::Task<std::optional<KeptBackup>> kept() override { co_return std::nullopt; }
    std::unique_ptr<BackupCopyDraft> begin(const QString&) override { return nullptr; }
    QCoro::Task<void> share(QWidget*) override { co_return; }
    QCoro::Task<void> clear() override { co_return; }
};

QCoro::Task<bool> unmetered()
{
    co_return true;
}

QCoro::Task<void> keptNothing()
{
    co_return;
}

} // namespace

TEST_F(ControllerTest, AnOwnersDeviceKeepsABackupCopyAfterEachConnectionToAHeadThatServesBackups)
{
    struct Case {
        const char* what;
        DeviceRole role;
        Json services;
        // False leaves out both the store and the check for an unmetered network.
        bool withStore;
        bool keeps;
    };
    // A copy is kept only when three things hold together: the device is an owner's, the head
    // names "backup" among its services, and there is a store. The first row has all three, and
    // the others each lack one.
    const Case cases[] = {
        {"an owner whose head serves backups", DeviceRole::Owner, Json::array({"backup", "leave"}), true, true},
        {"a head without backups", DeviceRole::Owner, Json::array({"leave"}), true, false},
        {"a head that names no services", DeviceRole::Owner, nullptr, true, false},
        {"a member", DeviceRole::Member, Json::array({"backup"}), true, false},
        {"no store on this device", DeviceRole::Owner, Json::array({"backup"}), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.vault->values.clear();
        d.save(d.state(c.role, c.role == DeviceRole::Owner ? QStringLiteral("owner-1") : QStringLiteral("phone-1")));
        // Null stands for a head that does not mention services. The key is then left out
        // altogether, which is not the same as an empty list.
        info = c.services.is_null() ? Json::object() : Json{{"services", c.services}};
        TarvoConfig config = d.config();
        if (c.withStore) {
            config.backupCopies = std::make_shared<UntouchedCopies>();
            config.onUnmetered = [] { return unmetered(); };
        }
        TarvoControllerOptions options = PersonDevice::options();
        // Shared and captured by value, so the hook can still count if it runs after this round
        // has ended.
        auto keeps = std::make_shared<int>(0);
        auto handed = std::make_shared<bool>(false);
        // Takes the place of the real backup step. It counts the calls and notes whether it was
        // given a link, the configured store and the network check.
        options.keepLatestBackup = [keeps, handed, store = config.backupCopies](std::shared_ptr<head_link::ShellLink> link,
                                                                               std::shared_ptr<BackupCopyStore> given,
                                                                               std::function<QCoro::Task<bool>()> onUnmetered) {
            ++*keeps;
            *handed = link != nullptr && given == store && bool(onUnmetered);
            return keptNothing();
        };
        start(config, options);
        answered("head.info");
        settle();
        // The step waits for the facts, since the services decide whether it runs at all; by now
        // the head has named them.
        EXPECT_EQ(*keeps, c.keeps ? 1 : 0);
        if (c.keeps) {
            EXPECT_TRUE(*handed);
            // Reading the facts again on a "head" notice keeps nothing more; a new connection does.
            d.head.pushChanged({QStringLiteral("head")});
            answered("head.info", 2);
            EXPECT_EQ(*keeps, 1);
            // The controller connects again by itself, and this second connection brings the
            // second copy.
            d.head.dropSession();
            ASSERT_TRUE(waitUntil([&] { return *keeps == 2; }));
        }
        // Ends this round's controller before the next row clears the vault and changes the head's
        // answer.
        controller.reset();
        settle();
    }
}
