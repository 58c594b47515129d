/*
 * Drives a ShellLink on a real HeadLink against a head on loopback, with a locator that finds
 * nothing until a test calls online(). Calls, commands and reconnects go in through the link; what
 * comes out is gathered in the fixture's lists of events, saved tokens and adopted enrolments, and
 * in the head's own record of calls. Connecting also sets off the relay token top-up and the
 * secret check, which run without a caller, so tests wait for their traces with waitUntil.
 * Everything shares one thread, and nothing advances unless the event loop is run.
 */
#include "core/base64.h"
#include "head_link/shell_link.h"
#include "sync/transport/call_client.h"
#include "sync/transport/secure_session.h"

#include "link_fixture.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::head_link;
using namespace tarvo::head_link::test;
using namespace std::chrono_literals;
using tarvo::testing::ReceivedCall;
using tarvo::testing::runTask;

namespace {

// Turns a call's result or failure into one string, so that several outcomes can be compared as a
// list: "ok: " with the JSON, or the error's text such as "SocketError: No head found". The task
// is taken by value so that it lives in this coroutine's frame while it is awaited. Exceptions not
// derived from Error pass through.
QCoro::Task<QString> outcomeOf(QCoro::Task<Json> task)
{
    try {
        const Json r = co_await std::move(task);
        co_return QStringLiteral("ok: ") + QString::fromUtf8(json::dump(r));
    } catch (const Error& e) {
        co_return e.toString();
    }
}

// Starts all the calls before awaiting the first. QCoro tasks run at once up to their first
// suspension, so the calls overlap, which is what the tests of a shared attempt need. Outcomes
// keep the order of the calls, whichever finishes first. The link must outlive the returned task.
QCoro::Task<QStringList> together(ShellLink* link, int count)
{
    std::vector<QCoro::Task<QString>> calls;
    for (int i = 0; i < count; ++i) {
        Json args = Json::object();
        args["n"] = i;
        calls.push_back(outcomeOf(link->call(QStringLiteral("echo.it"), args)));
    }
    QStringList outcomes;
    for (auto& call : calls) {
        QString outcome = co_await std::move(call);
        outcomes.append(outcome);
    }
    co_return outcomes;
}

// The head link's log lines ("tarvo.link") written while it lives, each "<level>: <text>".
class LinkLog {
public:
    // The handler is in place before the old lines are cleared. Qt takes a plain function with no
    // object attached, hence the static list: two logs alive together would share it, and the
    // later one would empty it.
    LinkLog() : m_previous(qInstallMessageHandler(&LinkLog::handle)) { s_lines.clear(); }
    ~LinkLog() { qInstallMessageHandler(m_previous); }
    LinkLog(const LinkLog&) = delete;
    LinkLog& operator=(const LinkLog&) = delete;

    static QStringList lines() { return s_lines; }
    // The lines that contain `text`.
    static QStringList matching(const QString& text) { return s_lines.filter(text); }

private:
    // Lines of other categories are dropped rather than handed to the previous handler, so they
    // stay unseen while a log lives. A type other than warning or info is labelled debug.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (QLatin1String(context.category) != QLatin1String("tarvo.link"))
            return;
        const char* level = type == QtWarningMsg ? "warning" : type == QtInfoMsg ? "info" : "debug";
        s_lines << QString::fromLatin1(level) + QStringLiteral(": ") + message;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// Makes tokens that differ in their first field alone: t0, t1 and so on. A second batch for the
// same wallet needs another prefix to be told apart from the first.
std::vector<sync::RelayToken> tokens(int count, const QString& prefix = QStringLiteral("t"))
{
    std::vector<sync::RelayToken> list;
    for (int i = 0; i < count; ++i)
        list.emplace_back(prefix + QString::number(i), QByteArray("m"), QByteArray("s"));
    return list;
}

// Holds one till's link and everything it reports. The lists are declared after the link and so
// are destroyed before it, while its callbacks append to them; TearDown therefore destroys the
// link itself. The locator and the head outlast a rebuild by make(), so once online, a test stays
// online.
class ShellLinkTest : public ::testing::Test {
protected:
    LinkCompany c;
    std::shared_ptr<FixedLocator> locator = std::make_shared<FixedLocator>();
    std::shared_ptr<sync::TokenWallet> wallet;
    // One entry for each time the wallet saves, holding the full list it passed.
    std::vector<std::vector<sync::RelayToken>> savedTokens;
    std::shared_ptr<HeadLink> headLink;
    std::unique_ptr<ShellLink> link;
    QList<DeviceEnrolment> adopted;
    QList<bool> connectionEvents;
    QList<QSet<QString>> changeEvents;
    // What the head answers to its own calls.
    Json headInfo = Json::object();
    // While unset, the head answers this call with JSON null; the same goes for the relay tokens
    // below.
    std::optional<Json> headSecret;
    std::optional<Json> relayTokens;

    void SetUp() override { make(tokens(5)); }

    // Builds a new wallet, head link and shell link around the given tokens, and can be called
    // again within a test. The event lists are not cleared, so they run on across rebuilds.
    void make(std::vector<sync::RelayToken> held)
    {
        // The old link goes first, before the wallet and head link it was built with are replaced.
        link.reset();
        wallet = std::make_shared<sync::TokenWallet>(std::move(held), [this](const std::vector<sync::RelayToken>& t) {
            savedTokens.push_back(t);
        });
        HeadLinkOptions options;
        options.locators = {locator};
        options.tokens = wallet;
        headLink = std::make_shared<HeadLink>(c.tillKey, c.tillEnrolment(), options);
        // The first timing is the retry delay, which the log reports as 0.1 s.
        link = std::make_unique<ShellLink>(
            headLink, [this](const DeviceEnrolment& e) { adopted.append(e); }, ShellLinkTimings{100ms, 2000ms});
        QObject::connect(link.get(), &ShellLink::connection, [this](bool open) { connectionEvents.append(open); });
        QObject::connect(link.get(), &ShellLink::changes, [this](const QSet<QString>& t) { changeEvents.append(t); });
        // Put back on each rebuild, so a test that wants the head to report another generation
        // must set it after make().
        headInfo["secret"] = 0;
        // The handler reads the fixture's members when a call arrives, so a test can change an
        // answer without setting the handler again. Methods not named here echo their arguments,
        // which is what makes echo.it and pos.save work.
        c.head.setHandler([this](const ReceivedCall& call) -> Json {
            if (call.method == QLatin1String("head.info"))
                return headInfo;
            if (call.method == QLatin1String("head.secret"))
                return headSecret.value_or(Json());
            if (call.method == QLatin1String("relay.tokens"))
                return relayTokens.value_or(Json());
            if (call.method == QLatin1String("refuse.it"))
                throw sync::CallFailed(QStringLiteral("forbidden"), QStringLiteral("Owners only"));
            return call.arguments;
        });
    }

    // The locator is asked anew on each attempt, so a retry already pending will find the head
    // too.
    void online() { locator->candidates = {local(c.head.port())}; }

    // The link is closed while the head can still take part, and the loop then runs on so that
    // sessions and channels finish before the fixture's members are destroyed.
    void TearDown() override
    {
        if (link)
            runTask(link->close());
        link.reset();
        settle();
    }
};

} // namespace

TEST_F(ShellLinkTest, OfflineCallsShareOneAttemptAndFailWithTheSearchError)
{
    const QStringList outcomes = runTask(together(link.get(), 3));
    EXPECT_EQ(outcomes, QStringList(3, QStringLiteral("SocketError: No head found")));
    EXPECT_EQ(locator->finds, 1);
    EXPECT_TRUE(link->isRetryPending());
    // Going from never connected to still not connected is no change, so no event is sent.
    EXPECT_TRUE(connectionEvents.isEmpty());
}

TEST_F(ShellLinkTest, OnlineCallsShareOneConnection)
{
    online();
    const QStringList outcomes = runTask(together(link.get(), 3));
    EXPECT_EQ(outcomes, (QStringList{QStringLiteral(R"(ok: {"n":0})"), QStringLiteral(R"(ok: {"n":1})"),
                                     QStringLiteral(R"(ok: {"n":2})")}));
    EXPECT_EQ(c.head.connections(), 1);
    EXPECT_TRUE(link->connected());
    EXPECT_FALSE(link->isRetryPending());
    EXPECT_EQ(connectionEvents, QList<bool>{true});
    ASSERT_FALSE(changeEvents.isEmpty());
    // Connecting announces an empty set, which concerns() counts as touching every topic: anything
    // may have changed while the device was away.
    EXPECT_TRUE(changeEvents.first().isEmpty());
    EXPECT_EQ(runTask(outcomeOf(link->call(QStringLiteral("refuse.it")))),
              QStringLiteral("CallFailed(forbidden): Owners only"));
}

TEST_F(ShellLinkTest, CommandsAreSignedWithTheDeviceKey)
{
    online();
    Json args = Json::object();
    args["x"] = 1;
    EXPECT_EQ(runTask(outcomeOf(link->command(QStringLiteral("pos.save"), args))), QStringLiteral(R"(ok: {"x":1})"));
    bool found = false;
    // The head also records the calls the link makes by itself after connecting, so the command is
    // looked up by name and not by position.
    for (const ReceivedCall& call : c.head.calls()) {
        if (call.method == QLatin1String("pos.save")) {
            found = true;
            EXPECT_TRUE(call.isCommand);
            EXPECT_TRUE(call.signatureValid);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ShellLinkTest, RetriesEveryDelayUntilConnected)
{
    EXPECT_FALSE(runTask(link->reconnect()));
    EXPECT_TRUE(link->isRetryPending());
    ASSERT_TRUE(waitUntil([&] { return locator->finds == 2; }));
    // The locator counts a find before the attempt has failed, so the next retry may not be
    // scheduled yet when the count reaches 2.
    EXPECT_TRUE(waitUntil([&] { return link->isRetryPending(); })) << "a failed retry schedules the next";
    online();
    ASSERT_TRUE(waitUntil([&] { return link->connected(); }));
    EXPECT_FALSE(link->isRetryPending());
    // The failed attempts add no false in front: only a change of state is reported.
    EXPECT_EQ(connectionEvents, QList<bool>{true});
}

TEST_F(ShellLinkTest, ManualReconnectCancelsThePendingRetry)
{
    EXPECT_FALSE(runTask(link->reconnect()));
    ASSERT_TRUE(link->isRetryPending());
    online();
    EXPECT_TRUE(runTask(link->reconnect()));
    EXPECT_FALSE(link->isRetryPending());
    const int finds = locator->finds;
    settle();
    EXPECT_EQ(locator->finds, finds);
}

TEST_F(ShellLinkTest, LostSessionReportsOfflineAndRetriesOnce)
{
    online();
    ASSERT_TRUE(runTask(link->reconnect()));
    // The device may count itself connected before the head has listed the session, and the head
    // needs one to drop.
    ASSERT_TRUE(waitUntil([&] { return c.head.sessions() == 1; }));
    c.head.dropSession();
    ASSERT_TRUE(waitUntil([&] { return !link->connected(); }));
    EXPECT_EQ(connectionEvents, (QList<bool>{true, false}));
    // Holds without waiting: no events have run since the loss was seen, so the retry timer cannot
    // have fired yet.
    EXPECT_TRUE(link->isRetryPending());
    ASSERT_TRUE(waitUntil([&] { return link->connected(); }));
    EXPECT_EQ(connectionEvents, (QList<bool>{true, false, true}));
    EXPECT_EQ(c.head.connections(), 2);
}

// The network between a device and its head: passes bytes both ways to the head's port. When the
// head goes away without a word (its machine lost power, say) the device is told nothing; once
// the head is back, the next bytes the device sends on the old connection are refused, as the
// restarted head's system refuses a connection it does not know.
class SilentNetwork {
public:
    explicit SilentNetwork(quint16 headPort) : m_headPort(headPort)
    {
        // Port 0 lets the system pick a free port, which port() then reports.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    }
    // Ends the connections while the pair list still exists, since the sockets' handlers look into
    // it. The pointers are guarded because a head socket is deleted together with its device
    // socket.
    ~SilentNetwork()
    {
        for (QTcpSocket* socket : m_sockets)
            if (socket)
                socket->abort();
    }
    quint16 port() const { return m_server.serverPort(); }
    // The head goes: its side of every connection ends, the device's side hears nothing.
    void headGone()
    {
        m_gone = true;
        for (const auto& [device, head] : m_pairs) {
            if (head) {
                // Its handlers are cut before the abort; otherwise the disconnected signal would
                // close the device's side and tell it of the loss.
                head->disconnect();
                head->abort();
            }
        }
    }
    // The head is back at `port`; old connections stay dead, new ones reach it.
    void headBack(quint16 port)
    {
        m_headPort = port;
        m_gone = false;
        // A device socket whose head is null, with m_gone false, is what the readyRead handler
        // refuses. Until this runs, the aborted head socket is still in the pair, so bytes from
        // the device just wait unread.
        for (auto& [device, head] : m_pairs)
            head = nullptr;
    }

private:
    // Pairs each device connection with a new one to the head's present port. The head socket is a
    // child of the device socket, so the two are deleted together.
    void accept()
    {
        while (QTcpSocket* device = m_server.nextPendingConnection()) {
            auto* head = new QTcpSocket(device);
            m_sockets << device << head;
            m_pairs.append(std::make_pair(QPointer<QTcpSocket>(device), QPointer<QTcpSocket>(head)));
            QPointer<QTcpSocket> headSide = head;
            QObject::connect(device, &QTcpSocket::readyRead, device, [this, device] {
                QPointer<QTcpSocket> to = headOf(device);
                if (!to) {
                    // A connection its head no longer knows: refused.
                    if (!m_gone) {
                        device->readAll();
                        device->abort();
                    }
                    return;
                }
                // Bytes that come before the head's side is connected stay in the device socket's
                // buffer; the connected handler below sends them on. Without that, the start of a
                // handshake could be stuck.
                if (to->state() == QAbstractSocket::ConnectedState)
                    to->write(device->readAll());
            });
            QObject::connect(head, &QTcpSocket::connected, head, [device, head] { head->write(device->readAll()); });
            QObject::connect(head, &QTcpSocket::readyRead, head, [device, head] { device->write(head->readAll()); });
            // An ordinary close by the head does reach the device, unlike headGone(), which
            // removes this handler first.
            QObject::connect(head, &QTcpSocket::disconnected, device, [device] { device->disconnectFromHost(); });
            head->connectToHost(QHostAddress::LocalHost, m_headPort);
        }
    }
    // Null means either an unknown device or one whose head was cleared by headBack().
    QTcpSocket* headOf(QTcpSocket* device) const
    {
        for (const auto& [d, head] : m_pairs)
            if (d == device)
                return head;
        return nullptr;
    }

    QTcpServer m_server;
    quint16 m_headPort;
    bool m_gone = false;
    QList<std::pair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> m_pairs;
    QList<QPointer<QTcpSocket>> m_sockets;
};

// A head restarted under a connected device that was not told: the first query finds the old
// session dead and is asked again over a fresh connection, so it gets its answer; a signed command
// is never sent twice (it may have reached the head), so it fails as the link's own interruption,
// and the link reconnects by itself.
TEST_F(ShellLinkTest, AfterAHeadRestartTheNextQuerySucceedsAndACommandFailsRetryably)
{
    SilentNetwork network(c.head.port());
    // The link is pointed at the relay in between, whose port stays the same across restarts, so a
    // reconnect reaches whichever head is current.
    locator->candidates = {local(network.port())};
    ASSERT_EQ(runTask(outcomeOf(link->call(QStringLiteral("echo.it"), Json{{"n", 1}}))), QStringLiteral("ok: {\"n\":1}"));

    // Starts a new head with the same device key and company, so the till accepts it as the same
    // head. Its handler is set before the network lets connections through. Its call record starts
    // empty, so whatever it holds came after the restart.
    const auto restart = [&](std::unique_ptr<tarvo::testing::LinkHead>& head) {
        network.headGone();
        head = std::make_unique<tarvo::testing::LinkHead>(tarvo::testing::HeadSetup{c.headDevice, c.company.secret(), c.company.anchor()});
        head->setHandler([](const ReceivedCall& call) -> Json { return call.arguments; });
        network.headBack(head->port());
        settle();
    };
    std::unique_ptr<tarvo::testing::LinkHead> restarted;
    restart(restarted);
    ASSERT_TRUE(link->connected()); // nothing told the device

    EXPECT_EQ(runTask(outcomeOf(link->call(QStringLiteral("echo.it"), Json{{"n", 2}}))), QStringLiteral("ok: {\"n\":2}"));
    EXPECT_EQ(restarted->methods().filter(QStringLiteral("echo.it")).size(), 1);
    // The query succeeded, yet the loss underneath it is still reported, followed by the
    // reconnection.
    EXPECT_EQ(connectionEvents, (QList<bool>{true, false, true}));

    std::unique_ptr<tarvo::testing::LinkHead> again;
    restart(again);
    ASSERT_TRUE(link->connected());
    EXPECT_EQ(runTask(outcomeOf(link->command(QStringLiteral("echo.it"), Json{{"n", 3}}))),
              QStringLiteral("CallFailed(closed): The session has ended"));
    // The new head has no trace of the command, which shows that it was not sent again after the
    // reconnection.
    EXPECT_TRUE(again->methods().filter(QStringLiteral("echo.it")).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return link->connected(); }));
    EXPECT_EQ(runTask(outcomeOf(link->command(QStringLiteral("echo.it"), Json{{"n", 4}}))), QStringLiteral("ok: {\"n\":4}"));
    EXPECT_EQ(again->methods().filter(QStringLiteral("echo.it")).size(), 1);
}

TEST_F(ShellLinkTest, ChangesOfATopic)
{
    online();
    std::unique_ptr<TopicChanges> notices(link->changesOf(QStringLiteral("notices")));
    QList<QSet<QString>> seen;
    QObject::connect(notices.get(), &TopicChanges::changes, [&](const QSet<QString>& t) { seen.append(t); });
    ASSERT_TRUE(runTask(link->reconnect()));
    ASSERT_TRUE(waitUntil([&] { return c.head.sessions() == 1; }));
    c.head.pushChanged({QStringLiteral("leave")});
    c.head.pushChanged({QStringLiteral("notices"), QStringLiteral("leave")});
    // Three events reach the link: the empty set on connecting, then the two pushes.
    ASSERT_TRUE(waitUntil([&] { return changeEvents.size() == 3; }));
    // The push of leave alone is filtered out. The empty set passes, and a set that holds the
    // topic passes whole, not narrowed to it.
    EXPECT_EQ(seen, (QList<QSet<QString>>{{}, {QStringLiteral("notices"), QStringLiteral("leave")}}));

    EXPECT_TRUE(ShellLink::concerns({}, QStringLiteral("x")));
    EXPECT_FALSE(ShellLink::concerns({QStringLiteral("leave")}, QStringLiteral("notices")));
}

TEST_F(ShellLinkTest, TopsUpRelayTokensWhenFewAreHeld)
{
    make(tokens(3));
    Json answer = Json::object();
    answer["tokens"] = sync::TokenWallet::encode(tokens(2, QStringLiteral("new")));
    relayTokens = answer;
    online();
    ASSERT_TRUE(runTask(link->reconnect()));
    ASSERT_TRUE(waitUntil([&] { return wallet->tokens().size() == 5; }));
    const auto calls = c.head.calls();
    ASSERT_FALSE(calls.isEmpty());
    // The top-up is the first call on a new session, ahead of head.info; the next test relies on
    // this order.
    EXPECT_EQ(calls.first().method, QStringLiteral("relay.tokens"));
    // With 3 held, 17 are asked for, which would make 20. The head may give fewer: its 2 bring the
    // wallet to 5.
    EXPECT_EQ(calls.first().arguments.at("count"), 17);
    ASSERT_EQ(savedTokens.size(), 1u);
    // One save holds the old and new tokens together, not just the added ones.
    EXPECT_EQ(savedTokens.back().size(), 5u);
}

TEST_F(ShellLinkTest, EnoughTokensOrAnEmptyAnswerAddNothing)
{
    online();
    ASSERT_TRUE(runTask(link->reconnect()));
    // Since a top-up would come before head.info, seeing head.info shows that with five tokens
    // held it was skipped.
    ASSERT_TRUE(waitUntil([&] { return c.head.methods().contains(QStringLiteral("head.info")); }));
    EXPECT_FALSE(c.head.methods().contains(QStringLiteral("relay.tokens")));
    runTask(link->close());

    c.head.setHandler({});
    make(tokens(1));
    Json empty = Json::object();
    empty["tokens"] = Json::array();
    relayTokens = empty;
    online();
    ASSERT_TRUE(runTask(link->reconnect()));
    ASSERT_TRUE(waitUntil([&] { return c.head.methods().count(QStringLiteral("relay.tokens")) == 1; }));
    // The head has recorded the request, but its answer may still be on the way to the wallet.
    settle();
    EXPECT_EQ(wallet->tokens().size(), 1u);
    EXPECT_TRUE(savedTokens.empty());
}

TEST_F(ShellLinkTest, AdoptsANewerCompanySecret)
{
    const QByteArray newSecret(32, '\x42');
    const qint64 newer = c.company.secret().generation() + 1;
    headInfo["secret"] = newer;
    Json secret = Json::object();
    secret["secret"] = base64::encodeUrl(newSecret);
    secret["generation"] = newer;
    headSecret = secret;
    online();
    ASSERT_TRUE(runTask(link->reconnect()));
    ASSERT_TRUE(waitUntil([&] { return adopted.size() == 1; })) << c.head.methods().join(',').toStdString();
    EXPECT_EQ(adopted.first().secret, sync::CompanySecret(newSecret, newer));
    // The new secret goes both to the callback and into the head link's own enrolment; the rest,
    // such as the chain, is unchanged.
    EXPECT_EQ(headLink->enrolment().secret, sync::CompanySecret(newSecret, newer));
    EXPECT_EQ(adopted.first().chain, c.tillEnrolment().chain);
}

TEST_F(ShellLinkTest, KeepsTheSecretWhenTheHeadHasNoNewerOne)
{
    const qint64 held = c.company.secret().generation();
    // Builds an answer to head.secret; without bytes the secret field is left out altogether. The
    // generation is JSON so that a case can give it as text.
    const auto secretAnswer = [](std::optional<QByteArray> bytes, Json generation) {
        Json answer = Json::object();
        if (bytes)
            answer["secret"] = base64::encodeUrl(*bytes);
        answer["generation"] = std::move(generation);
        return answer;
    };
    // The first two cases stop at head.info, because the reported generation is not a newer
    // number. The others get as far as fetching the secret and must refuse what comes back.
    const struct {
        const char* name;
        Json reported;
        std::optional<Json> fetched; // none: the secret is not asked for
    } cases[] = {
        {"the same generation", held, std::nullopt},
        {"a generation given as text", std::to_string(held + 1), std::nullopt},
        {"no newer one when fetched", held + 1, secretAnswer(QByteArray(32, '\x42'), held)},
        {"a newer generation without its secret", held + 1, secretAnswer(std::nullopt, held + 1)},
        {"a newer generation given as text", held + 1, secretAnswer(QByteArray(32, '\x42'), std::to_string(held + 1))},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        headInfo["secret"] = k.reported;
        if (k.fetched)
            headSecret = *k.fetched;
        // The head keeps every call it received: count this round's on top of the earlier ones.
        const auto callsOf = [this](const char* method) { return int(c.head.methods().count(QLatin1String(method))); };
        const int infos = callsOf("head.info") + 1;
        const int secrets = callsOf("head.secret") + (k.fetched ? 1 : 0);
        online();
        ASSERT_TRUE(runTask(link->reconnect()));
        ASSERT_TRUE(waitUntil([&] { return callsOf("head.secret") == secrets && callsOf("head.info") == infos; }));
        settle();
        EXPECT_TRUE(adopted.isEmpty());
        EXPECT_EQ(headLink->enrolment().secret, c.company.secret());
        runTask(link->close());
        // A closed link does not connect again, so each round needs a new one. This also sets the
        // reported generation back to 0.
        make(tokens(5));
    }
}

TEST_F(ShellLinkTest, ClosedLinkRefusesCallsAndStopsRetrying)
{
    EXPECT_FALSE(runTask(link->reconnect()));
    EXPECT_TRUE(link->isRetryPending());
    runTask(link->close());
    EXPECT_FALSE(link->isRetryPending());
    EXPECT_TRUE(link->isClosed());
    const int finds = locator->finds;
    // A closed link fails calls at once with its own error instead of searching for the head.
    EXPECT_EQ(runTask(outcomeOf(link->call(QStringLiteral("echo.it")))),
              QStringLiteral("CallFailed(closed): The link is closed"));
    EXPECT_FALSE(runTask(link->reconnect()));
    settle();
    EXPECT_EQ(locator->finds, finds);
}

TEST_F(ShellLinkTest, OpenLinkClosesItsSession)
{
    online();
    ASSERT_TRUE(runTask(link->reconnect()));
    runTask(link->close());
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(connectionEvents, QList<bool>{true}) << "closing is no loss";
}

// The road to the head says what happens: the first connection, each distinct reason an attempt
// failed (once, however often the retry meets it), a lost session and the reconnection.
TEST_F(ShellLinkTest, LogsConnectionFailuresOnceAndReconnection)
{
    LinkLog log;
    EXPECT_FALSE(runTask(link->reconnect()));
    // The first attempt and at least two retries have met the same failure by now, so a warning
    // for each would show up below as several lines.
    ASSERT_TRUE(waitUntil([&] { return locator->finds >= 3; }));
    EXPECT_EQ(LinkLog::matching(QStringLiteral("warning: No connection to the head")),
              QStringList{QStringLiteral("warning: No connection to the head: SocketError: No head found - trying "
                                         "again in 0.1 s")});
    online();
    ASSERT_TRUE(waitUntil([&] { return link->connected(); }));
    // The first letter is left off so that "Reconnected" would match as well; a single hit means
    // no reconnection has been logged yet.
    const QStringList connected = LinkLog::matching(QStringLiteral("onnected to the head"));
    ASSERT_EQ(connected.size(), 1);
    EXPECT_TRUE(connected.first().startsWith(QStringLiteral("info: Connected to the head after ")))
        << connected.first().toStdString();
    // How many attempts failed depends on timing, so the number in the middle is not compared.
    EXPECT_TRUE(connected.first().endsWith(QStringLiteral(" failed attempts")));

    ASSERT_TRUE(waitUntil([&] { return c.head.sessions() == 1; }));
    c.head.dropSession();
    ASSERT_TRUE(waitUntil([&] { return connectionEvents.size() == 3; }));
    EXPECT_EQ(LinkLog::matching(QStringLiteral("session with the head ended")),
              QStringList{QStringLiteral("warning: The session with the head ended; trying again in 0.1 s")});
    EXPECT_EQ(LinkLog::matching(QStringLiteral("Reconnected")), QStringList{QStringLiteral("info: Reconnected to the head")});

}

// The top-up and the secret check have no caller to tell: each failure leaves one line with its
// reason, and no line holds a token or the secret.
TEST_F(ShellLinkTest, LogsFailedTopUpsAndSecretChecksWithoutTheirValues)
{
    // One byte short of the 32 that a company secret needs.
    const QByteArray shortSecret(31, '\x42');
    const qint64 newer = c.company.secret().generation() + 1;
    make(tokens(1));
    Json badTokens = Json::object();
    // The token has a kid and nothing else, so decoding fails. Its text is distinctive so that a
    // leak into the log can be searched for.
    badTokens["tokens"] = Json::array({Json{{"kid", "kid-secret-token"}}});
    relayTokens = badTokens;
    headInfo["secret"] = newer;
    headSecret = Json{{"secret", base64::encodeUrl(shortSecret)}, {"generation", newer}};
    LinkLog log;
    online();
    ASSERT_TRUE(runTask(link->reconnect()));
    ASSERT_TRUE(waitUntil([&] {
        return !LinkLog::matching(QStringLiteral("top-up failed")).isEmpty()
            && !LinkLog::matching(QStringLiteral("secret check failed")).isEmpty();
    }));
    // Gives a repeated failure line time to appear before the lines are counted.
    settle();
    const QStringList topUp = LinkLog::matching(QStringLiteral("top-up"));
    ASSERT_EQ(topUp.size(), 1) << LinkLog::lines().join('\n').toStdString();
    EXPECT_TRUE(topUp.first().startsWith(QStringLiteral("warning: Relay token top-up failed: TypeError: ")));
    EXPECT_EQ(LinkLog::matching(QStringLiteral("secret check failed")),
              QStringList{QStringLiteral("warning: Company secret check failed: ArgumentError: A company secret is 32 bytes")});
    EXPECT_TRUE(adopted.isEmpty());
    EXPECT_EQ(wallet->tokens().size(), 1u);
    for (const QString& line : LinkLog::lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("kid-secret-token"))) << line.toStdString();
        EXPECT_FALSE(line.contains(base64::encodeUrl(shortSecret))) << line.toStdString();
    }
}

TEST(LinkFailureText, EveryKindOfFailure)
{
    struct Case {
        std::exception_ptr failure;
        LinkFailure::Kind kind;
        QString message;
    };
    // Failures to get through to the head gain a common prefix. A CallFailed is sorted by its
    // code: closed and failed mean interrupted, while forbidden and conflict mean the head
    // refused. An empty message falls back to a sentence with the code, as conflict shows. Other
    // errors keep their own text.
    const std::vector<Case> cases{
        {std::make_exception_ptr(sync::SocketError(QStringLiteral("No head found"))), LinkFailure::Kind::Unreachable,
         QStringLiteral("The head cannot be reached: No head found")},
        {std::make_exception_ptr(sync::SessionRejected(QStringLiteral("h2 is not its head"))),
         LinkFailure::Kind::Unreachable, QStringLiteral("The head cannot be reached: h2 is not its head")},
        {std::make_exception_ptr(sync::RelayUnavailable(QStringLiteral("No host"), true, false)),
         LinkFailure::Kind::Unreachable, QStringLiteral("The head cannot be reached: No host")},
        {std::make_exception_ptr(sync::CallFailed(QStringLiteral("forbidden"), QStringLiteral("Owners only"))),
         LinkFailure::Kind::Refused, QStringLiteral("Owners only")},
        {std::make_exception_ptr(sync::CallFailed(QStringLiteral("conflict"), QString())), LinkFailure::Kind::Refused,
         QStringLiteral("The head refused the request (conflict)")},
        {std::make_exception_ptr(sync::CallFailed(QStringLiteral("closed"), QStringLiteral("The link is closed"))),
         LinkFailure::Kind::Interrupted, QStringLiteral("The link is closed")},
        {std::make_exception_ptr(sync::CallFailed(QStringLiteral("failed"), QStringLiteral("x.y timed out"))),
         LinkFailure::Kind::Interrupted, QStringLiteral("x.y timed out")},
        {std::make_exception_ptr(StateError(QStringLiteral("odd"))), LinkFailure::Kind::Other, QStringLiteral("odd")},
    };
    for (const Case& k : cases) {
        const LinkFailure described = describeLinkFailure(k.failure);
        EXPECT_EQ(described.kind, k.kind) << k.message.toStdString();
        EXPECT_EQ(described.message, k.message);
        EXPECT_EQ(linkFailureMessage(k.failure), k.message);
    }
}
