// The signing bridge: what it takes from the page, one decision at a time, and how it answers.
// Decisions are signed by a software approval key in a fake platform key store.
#include "back_office/signing_bridge.h"

#include "core/base64.h"
#include "device_keys/key_stores.h"
#include "sync/crypto/signing.h"
#include "sync/transport/call_client.h"
#include "testing/device_keys/software_key_store.h"
#include "testing/qt_printers.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::back_office;
using tarvo::testing::runTask;

namespace {

// What the head said about one request waiting for this device.
class FakePending final : public PendingApproval {
public:
    FakePending(QString request, QString label) : request(std::move(request)), label(std::move(label)) {}
    QString reason(BridgeAction action) const override
    {
        // With the label "Leave request", a rejection reads "Reject: Leave request".
        return (action == BridgeAction::rejected ? QStringLiteral("Reject: ") : QStringLiteral("Approve: ")) + label;
    }
    // Read back by FakeApprovals::sign(), so the signed decision names the request that was looked
    // up.
    QString request;
    QString label;
};

// This device's approvals: an approval key in the platform's key store (played by software keys),
// the head's answers to the reads and the decision, as the test sets them.
class FakeApprovals final : public BridgeApprovals {
public:
    // Makes the approval key at once, so the software key store must already be in place on the
    // platform. The body runs after m_keys and deviceId are initialised, although m_keys is
    // declared last.
    explicit FakeApprovals(FakePlatform& platform) : m_keys(platform.keys())
    {
        publicKey = runTask(m_keys.create(deviceId)).value();
    }

    bool holdsApprovalKey() const override { return holdsKey; }

    QCoro::Task<std::shared_ptr<PendingApproval>> pending(QString requestId) override
    {
        // Noted before any failure, so `asked` also counts the lookups that fail. As this is a
        // coroutine, the exception surfaces where the task is awaited.
        asked.append(requestId);
        if (pendingFailure)
            std::rethrow_exception(pendingFailure);
        co_return std::make_shared<FakePending>(requestId, QStringLiteral("Leave request"));
    }

    // The decision as the approvals build it, its bytes signed with the approval key (whose
    // prompt shows the pending decision's reason).
    QCoro::Task<Json> sign(std::shared_ptr<PendingApproval> pending, BridgeChoice choice, QDateTime at) override
    {
        // Built from the person's choice, not from the page's ask, and stamped with the time the
        // bridge passes in.
        Json decision{{"action", bridgeActionName(choice.action)},
                      {"actor", "person-1"},
                      {"at", at.toMSecsSinceEpoch()}};
        // Without a comment the key is left out altogether rather than set to null, and the signed
        // bytes differ accordingly.
        if (choice.comments)
            decision["comments"] = *choice.comments;
        // The cast holds because pending() above creates nothing but FakePending, and the bridge
        // hands back the object it got there.
        decision["request"] = static_cast<FakePending&>(*pending).request;
        const QString reason = pending->reason(choice.action);
        // The reason is captured by value, so the signer has its own copy whenever it shows the
        // prompt.
        const auto signer = m_keys.signer(deviceId, publicKey, [reason](const QByteArray&) { return reason; });
        // The signature is over exactly this dump. A check must dump an equal decision again to
        // get the same bytes.
        const QByteArray bytes = json::dump(decision);
        auto signing = signer->sign(bytes);
        // A declined prompt throws here, so no signed decision is returned and the bridge has
        // nothing to send.
        const QByteArray signature = co_await std::move(signing);
        co_return Json{{"decision", decision}, {"key", deviceId}, {"sig", base64::encodeUrl(signature)}};
    }

    QCoro::Task<Json> call(QString method, Json arguments) override
    {
        // Noted before any failure, so `calls` holds the attempts, including those the head turns
        // down.
        calls.append({method, arguments});
        if (callFailure)
            std::rethrow_exception(callFailure);
        co_return Json::object();
    }

    const QString deviceId = QStringLiteral("phone-1");
    // Kept so that a test can verify the signature in the decision that was sent.
    QByteArray publicKey;
    // Only what holdsApprovalKey() reports; the key itself is made either way.
    bool holdsKey = true;
    // Null means that the lookup succeeds; otherwise pending() throws this on each call until the
    // test clears it. callFailure does the same for call().
    std::exception_ptr pendingFailure;
    std::exception_ptr callFailure;
    QStringList asked;
    QList<std::pair<QString, Json>> calls;

private:
    device_keys::HardwareApprovalKeys m_keys;
};

// The back-office page as the bridge sees it: whether the view is on the proxy's page, the scripts
// run in it, and the decision sheet.
class FakePage {
public:
    QCoro::Task<bool> onOwnPage()
    {
        ++ownChecks;
        co_return own;
    }
    QCoro::Task<void> run(QString script)
    {
        // Throws before the script is noted, so `scripts` lists only those that ran.
        if (runFails)
            throw Error(QStringLiteral("The view is gone"));
        scripts.append(script);
        co_return;
    }
    // Notes the ask as soon as the sheet opens, then waits if the sheet is held, then fails or
    // gives the choice. The choice is read last, so a test may still change it while the sheet is
    // open.
    QCoro::Task<std::optional<BridgeChoice>> confirm(std::shared_ptr<PendingApproval> pending, BridgeAsk ask)
    {
        sheets.append(ask);
        reasons.append(pending->reason(ask.action));
        if (holdSheet) {
            // The copy lives in the coroutine's frame and shares its state with the member:
            // sheetClosed.set() in a test wakes this wait.
            AsyncEvent closed = sheetClosed;
            co_await closed.wait();
        }
        // Thrown from the confirmation itself, the one kind of failure that decide() does not turn
        // into a refusal.
        if (sheetFails)
            throw StateError(QStringLiteral("The sheet could not open"));
        co_return choice;
    }

    // Each answer the page received: its id and its JSON.
    QList<std::pair<QString, Json>> answers() const
    {
        static const QString prefix = QStringLiteral("window.tarvoShellReply && window.tarvoShellReply(");
        QList<std::pair<QString, Json>> found;
        for (const QString& script : scripts) {
            EXPECT_TRUE(script.startsWith(prefix)) << script.toStdString();
            EXPECT_TRUE(script.endsWith(QStringLiteral(");")));
            // Brackets around the arguments make them a JSON array: `"a1", {"ok":true}` becomes
            // ["a1", {"ok":true}]. The parser then splits id from answer, and fails if either is
            // not plain JSON.
            const Json arguments = json::parse(
                QByteArray("[" + script.sliced(prefix.size(), script.size() - prefix.size() - 2).toUtf8() + "]"));
            found.append({json::asString(arguments[0]), arguments[1]});
        }
        return found;
    }

    // Read at each check, so a test can move the view elsewhere in the middle of a decision.
    bool own = true;
    bool runFails = false;
    int ownChecks = 0;
    QStringList scripts;
    // Approves unless a test says otherwise; an empty choice stands for a dismissed sheet.
    std::optional<BridgeChoice> choice = BridgeChoice{BridgeAction::approved, std::nullopt};
    bool holdSheet = false;
    bool sheetFails = false;
    AsyncEvent sheetClosed;
    QList<BridgeAsk> sheets;
    QStringList reasons;
};

// The text a page would post. The defaults make a valid ask, so each case spoils just the one
// field it is about. Line feeds and the like are escaped by the dump and come back when the bridge
// parses it.
QString ask(const QString& id, const QString& action = QStringLiteral("approved"),
            std::optional<QString> comments = std::nullopt, const QString& request = QStringLiteral("req-1"))
{
    Json input{{"action", action}};
    if (comments)
        input["comments"] = *comments;
    return QString::fromUtf8(json::dump(Json{{"id", id}, {"type", "decide"}, {"request", request}, {"input", input}}));
}

// The members are in order of need: the key store goes onto the platform before FakeApprovals
// makes its key, and the page and clock exist before the bridge that refers to them. Destruction
// runs the other way, so the bridge goes first.
class BridgeTest : public ::testing::Test {
protected:
    FakePlatform platform;
    SoftwareKeyStorePlatform keyStore{platform};
    std::shared_ptr<FakeApprovals> approvals = std::make_shared<FakeApprovals>(platform);
    FakePage page;
    FakeClock clock;
    // The callbacks forward to `page` through `this`, so changes a test makes to the page take
    // effect at once, even for a decision that is already open.
    SigningBridge bridge{approvals,
                         [this](std::shared_ptr<PendingApproval> pending, BridgeAsk a) {
                             return page.confirm(std::move(pending), std::move(a));
                         },
                         [this] { return page.onOwnPage(); },
                         [this](QString script) { return page.run(std::move(script)); },
                         &clock};

    // Runs the ask to its end. Tests that need a decision left open call bridge.receive()
    // themselves and keep the task.
    void receive(const QString& message) { runTask(bridge.receive(message)); }
};

} // namespace

// Checks parse() and idOf() side by side, since they may differ: {"id":"good"} is no valid ask,
// yet its id is found, which is what lets the bridge send the page a refusal.
TEST(BridgeAsk, ParsesAnAskAndRefusesWhatItCannotTake)
{
    const QString id128(128, QLatin1Char('a'));
    // The comment limit counts after trimming: 2000 letters with a blank at each end are 2002
    // characters and pass, while 2001 letters do not. Actions must match exactly, so "Approved" is
    // refused.
    const struct {
        const char* name;
        QString text;
        std::optional<QString> error; // none: parsed
        std::optional<QString> idOf;
    } cases[] = {
        {"approve", ask(QStringLiteral("a.1_b:c-D")), std::nullopt, QStringLiteral("a.1_b:c-D")},
        {"reject with comments", ask(QStringLiteral("x"), QStringLiteral("rejected"), QStringLiteral("  too late \n")),
         std::nullopt, QStringLiteral("x")},
        {"not JSON", QStringLiteral("{nope"), QStringLiteral("Not JSON"), std::nullopt},
        {"not an object", QStringLiteral("[1]"), QStringLiteral("Not an ask Tarvo takes"), std::nullopt},
        {"only an id", QStringLiteral(R"({"id":"good"})"), QStringLiteral("Not an ask Tarvo takes"), QStringLiteral("good")},
        {"another type", QStringLiteral(R"({"id":"i","type":"sign","request":"r","input":{}})"),
         QStringLiteral("Not an ask Tarvo takes"), QStringLiteral("i")},
        {"input not an object", QStringLiteral(R"({"id":"i","type":"decide","request":"r","input":"approved"})"),
         QStringLiteral("Not an ask Tarvo takes"), QStringLiteral("i")},
        {"id of 128", ask(id128), std::nullopt, id128},
        {"id of 129", ask(id128 + QLatin1Char('a')), QStringLiteral("Not an ask Tarvo takes"), std::nullopt},
        {"id with a blank", ask(QStringLiteral("a b")), QStringLiteral("Not an ask Tarvo takes"), std::nullopt},
        {"id with a slash", ask(QStringLiteral("a/b")), QStringLiteral("Not an ask Tarvo takes"), std::nullopt},
        // The rule holds for the whole text: a line feed at either end, or inside, breaks it.
        {"id ending in a line feed", ask(QStringLiteral("a\n")), QStringLiteral("Not an ask Tarvo takes"), std::nullopt},
        {"id of 128 and a line feed", ask(id128 + QLatin1Char('\n')), QStringLiteral("Not an ask Tarvo takes"), std::nullopt},
        {"id starting with a line feed", ask(QStringLiteral("\na")), QStringLiteral("Not an ask Tarvo takes"), std::nullopt},
        {"id with a line feed inside", ask(QStringLiteral("a\nb")), QStringLiteral("Not an ask Tarvo takes"), std::nullopt},
        {"id ending in a carriage return", ask(QStringLiteral("a\r")), QStringLiteral("Not an ask Tarvo takes"), std::nullopt},
        {"empty id", ask(QString()), QStringLiteral("Not an ask Tarvo takes"), std::nullopt},
        {"id not text", QStringLiteral(R"({"id":7,"type":"decide","request":"r","input":{}})"),
         QStringLiteral("Not an ask Tarvo takes"), std::nullopt},
        {"request breaks the rule",
         ask(QStringLiteral("i"), QStringLiteral("approved"), std::nullopt, QStringLiteral("../r")),
         QStringLiteral("Not an ask Tarvo takes"), QStringLiteral("i")},
        {"request ending in a line feed",
         ask(QStringLiteral("i"), QStringLiteral("approved"), std::nullopt, QStringLiteral("r\n")),
         QStringLiteral("Not an ask Tarvo takes"), QStringLiteral("i")},
        {"delegated", ask(QStringLiteral("i"), QStringLiteral("delegated")),
         QStringLiteral("Delegate from Tarvo's own approvals"), QStringLiteral("i")},
        {"no action", QStringLiteral(R"({"id":"i","type":"decide","request":"r","input":{}})"),
         QStringLiteral("Approve or reject"), QStringLiteral("i")},
        {"another action", ask(QStringLiteral("i"), QStringLiteral("Approved")), QStringLiteral("Approve or reject"),
         QStringLiteral("i")},
        {"comments of 2000", ask(QStringLiteral("i"), QStringLiteral("approved"), QStringLiteral(" ") + QString(2000, QLatin1Char('c')) + QStringLiteral(" ")),
         std::nullopt, QStringLiteral("i")},
        {"comments of 2001", ask(QStringLiteral("i"), QStringLiteral("approved"), QString(2001, QLatin1Char('c'))),
         QStringLiteral("The comment is too long"), QStringLiteral("i")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BridgeAsk::idOf(c.text), c.idOf);
        // An ask that parses must have no expected error; one that fails must give exactly the
        // expected message. An unexpected failure shows up too, as a message never equals an empty
        // optional.
        try {
            const BridgeAsk parsed = BridgeAsk::parse(c.text);
            EXPECT_FALSE(c.error) << "parsed";
        } catch (const FormatError& e) {
            EXPECT_EQ(std::optional<QString>(e.message()), c.error);
        }
    }

    const BridgeAsk rejected = BridgeAsk::parse(ask(QStringLiteral("x"), QStringLiteral("rejected"), QStringLiteral("  too late \n")));
    EXPECT_EQ(rejected, (BridgeAsk{QStringLiteral("x"), QStringLiteral("req-1"), BridgeAction::rejected, QStringLiteral("too late")}));
    // A comment that is blank, a number or null counts as no comment rather than as an error, and
    // the unknown "extra" key is ignored.
    for (const Json& comments : {Json("   \t"), Json(5), Json(nullptr)}) {
        const QString text = QString::fromUtf8(json::dump(
            Json{{"id", "i"}, {"type", "decide"}, {"request", "r"}, {"input", Json{{"action", "approved"}, {"comments", comments}}}, {"extra", 1}}));
        EXPECT_EQ(BridgeAsk::parse(text).comments, std::nullopt) << text.toStdString();
    }
}

TEST(BridgeAsk, TheReplyScriptStaysOneStatement)
{
    // The part before && makes the script do nothing on a page that has not defined the function.
    EXPECT_EQ(replyScript(QStringLiteral("a1"), Json{{"ok", true}}),
              QStringLiteral(R"(window.tarvoShellReply && window.tarvoShellReply("a1", {"ok":true});)"));
    // JSON allows U+2028 and U+2029 unescaped inside strings, but JavaScript before ES2019 treats
    // them as line ends there, which would break the statement.
    const Json refusal = bridgeRefused(QStringLiteral("conflict"), QStringLiteral("line\u2028para\u2029\"end\"</script>"));
    const QString script = replyScript(QStringLiteral("a1"), refusal);
    EXPECT_FALSE(script.contains(QChar(0x2028)));
    EXPECT_FALSE(script.contains(QChar(0x2029)));
    EXPECT_TRUE(script.contains(QStringLiteral(R"("message":"line\u2028para\u2029\"end\"</script>")")));
    EXPECT_EQ(bridgeRefused(QStringLiteral("cancelled")), Json({{"ok", false}, {"code", "cancelled"}}));
}

TEST_F(BridgeTest, AnApprovedAskIsSignedWithTheApprovalKeyAndSent)
{
    // The bridge takes the decision's time from this clock, so the signed "at" below can be
    // compared exactly.
    clock.setMs(1735700000000);
    // The person changes the decision and writes a comment in the sheet.
    page.choice = BridgeChoice{BridgeAction::rejected, QStringLiteral("Not this week")};
    // The blanks around "ok" are gone by the time the sheet opens. The sheet's own comment then
    // replaces it in the decision.
    receive(ask(QStringLiteral("ask-1"), QStringLiteral("approved"), QStringLiteral(" ok ")));

    ASSERT_EQ(page.sheets.size(), 1);
    EXPECT_EQ(page.sheets[0].comments, QStringLiteral("ok"));
    EXPECT_EQ(approvals->asked, QStringList{QStringLiteral("req-1")});
    // The key's prompt names what the person chose.
    EXPECT_EQ(keyStore.reasons, (std::vector<QString>{QStringLiteral("Reject: Leave request")}));

    ASSERT_EQ(approvals->calls.size(), 1);
    EXPECT_EQ(approvals->calls[0].first, QStringLiteral("approval.decide"));
    // There are two levels: the call's "decision" argument is the signed envelope {decision, key,
    // sig}, and its inner "decision" is what the key signed.
    const Json sent = approvals->calls[0].second.at("decision");
    const Json decision = sent.at("decision");
    EXPECT_EQ(decision.at("action"), "rejected");
    EXPECT_EQ(decision.at("comments"), "Not this week");
    EXPECT_EQ(decision.at("at"), 1735700000000);
    EXPECT_EQ(sent.at("key"), "phone-1");
    const QByteArray signature = base64::decodeUrl(json::asString(sent.at("sig")));
    // Dumping the received decision again gives the signed bytes only if the bridge passed it on
    // unchanged, so this also catches a changed field.
    EXPECT_TRUE(sync::verifyP256(approvals->publicKey, json::dump(decision), signature));

    // The page learns only that it went through.
    ASSERT_EQ(page.answers().size(), 1);
    // The whole answer is compared, so a signature or key id that slipped into it would fail the
    // test.
    EXPECT_EQ(page.answers()[0], (std::pair<QString, Json>{QStringLiteral("ask-1"), Json{{"ok", true}}}));
    EXPECT_FALSE(bridge.isBusy());
}

TEST_F(BridgeTest, WhatIsNotAnsweredAtAll)
{
    // Not from the proxy's page (say "about:blank").
    page.own = false;
    // A valid ask that would go through on the right page, so the origin alone makes the
    // difference.
    receive(ask(QStringLiteral("a")));
    page.own = true;
    // No id can be found.
    receive(QStringLiteral("not json"));
    // Without a usable id there is nothing to address an answer to. These ids break the rule by
    // length (129 against 128), by a blank and by a line feed.
    receive(ask(QString(129, QLatin1Char('a'))));
    receive(ask(QStringLiteral("a b")));
    receive(ask(QStringLiteral("a\n")));
    EXPECT_TRUE(page.scripts.isEmpty());
    EXPECT_TRUE(page.sheets.isEmpty());
    EXPECT_TRUE(approvals->asked.isEmpty());
}

TEST_F(BridgeTest, RefusalsReachThePageWithTheirCodes)
{
    // Clears the earlier scripts so that each case sees its own answer. value(0) gives an empty
    // pair when there is none, so a failed case does not crash the rest. The sheets, lookups and
    // calls are not cleared and add up over the test.
    const auto refusalOf = [this](const QString& message) {
        page.scripts.clear();
        receive(message);
        EXPECT_EQ(page.scripts.size(), 1) << message.toStdString();
        return page.answers().value(0).second;
    };

    // The ask is refused, but its id "i" can be read, so the page hears about it.
    EXPECT_EQ(refusalOf(QStringLiteral(R"({"id":"i"})")), bridgeRefused("invalid", QStringLiteral("Not an ask Tarvo takes")));
    // A request id with a final line feed never reaches the head.
    EXPECT_EQ(refusalOf(ask(QStringLiteral("i"), QStringLiteral("approved"), std::nullopt, QStringLiteral("r\n"))),
              bridgeRefused("invalid", QStringLiteral("Not an ask Tarvo takes")));
    EXPECT_TRUE(approvals->asked.isEmpty());
    EXPECT_EQ(refusalOf(ask(QStringLiteral("i"), QStringLiteral("delegated"))),
              bridgeRefused("invalid", QStringLiteral("Delegate from Tarvo's own approvals")));

    // The sheet is dismissed: no message.
    page.choice.reset();
    EXPECT_EQ(refusalOf(ask(QStringLiteral("i"))), Json({{"ok", false}, {"code", "cancelled"}}));
    EXPECT_TRUE(approvals->calls.isEmpty());

    // The person declines the key's prompt.
    page.choice = BridgeChoice{BridgeAction::approved, std::nullopt};
    keyStore.decline = true;
    // Same code as a dismissed sheet, and again without a message: the page cannot tell at which
    // of the two points the person stopped.
    EXPECT_EQ(refusalOf(ask(QStringLiteral("i"))), bridgeRefused("cancelled"));
    EXPECT_TRUE(approvals->calls.isEmpty());
    keyStore.decline = false;

    // The head refuses the decision, or cannot be reached.
    approvals->callFailure = std::make_exception_ptr(sync::CallFailed("conflict", "Decided already"));
    // A CallFailed keeps its own code and message on the way to the page; the other failures below
    // become "failed".
    EXPECT_EQ(refusalOf(ask(QStringLiteral("i"))), bridgeRefused("conflict", QStringLiteral("Decided already")));
    approvals->callFailure = std::make_exception_ptr(Error("No head found"));
    EXPECT_EQ(refusalOf(ask(QStringLiteral("i"))), bridgeRefused("failed", QStringLiteral("Error: No head found")));
    approvals->callFailure = nullptr;

    // The request is not waiting for this phone: refused before any sheet or prompt.
    const qsizetype sheets = page.sheets.size();
    // Earlier cases opened sheets and prompts, so the counts are compared with these instead of
    // with zero.
    const std::size_t prompts = keyStore.reasons.size();
    approvals->pendingFailure = std::make_exception_ptr(
        sync::CallFailed("forbidden", "This request isn't waiting for your decision."));
    EXPECT_EQ(refusalOf(ask(QStringLiteral("i"))),
              bridgeRefused("forbidden", QStringLiteral("This request isn't waiting for your decision.")));
    approvals->pendingFailure = std::make_exception_ptr(std::runtime_error("broken answer"));
    EXPECT_EQ(refusalOf(ask(QStringLiteral("i"))), bridgeRefused("failed", QStringLiteral("broken answer")));
    EXPECT_EQ(page.sheets.size(), sheets);
    EXPECT_EQ(keyStore.reasons.size(), prompts);

    // A refusal message with the line and paragraph separators reaches the page intact.
    approvals->pendingFailure = std::make_exception_ptr(sync::CallFailed("forbidden", QStringLiteral("a\u2028b\u2029c")));
    // The separators are escaped in the script and restored when it is parsed, so the message
    // comes back as it was.
    EXPECT_EQ(refusalOf(ask(QStringLiteral("i"))), bridgeRefused("forbidden", QStringLiteral("a\u2028b\u2029c")));
}

TEST_F(BridgeTest, APhoneWithoutAnApprovalKeyRefusesEveryAsk)
{
    // As on Linux and Windows, where no approval key is made.
    approvals->holdsKey = false;
    receive(ask(QStringLiteral("i")));
    ASSERT_EQ(page.answers().size(), 1);
    EXPECT_EQ(page.answers()[0].second, bridgeRefused("forbidden", QStringLiteral("This phone holds no approval key")));
    EXPECT_TRUE(page.sheets.isEmpty());
    // The missing key is noticed first: the head is not asked about the request at all.
    EXPECT_TRUE(approvals->asked.isEmpty());
}

TEST_F(BridgeTest, OneAskAtATimeTheOthersAreBusy)
{
    page.holdSheet = true;
    // The task is kept, not awaited: the ask runs up to the held sheet and stays open there, which
    // is what makes the bridge busy.
    auto first = bridge.receive(ask(QStringLiteral("first")));
    tarvo::testing::processEvents();
    ASSERT_TRUE(bridge.isBusy());
    ASSERT_EQ(page.sheets.size(), 1);

    // Answered at once while the first sheet is open; an ask that does not parse is still "invalid".
    receive(ask(QStringLiteral("second")));
    // "nope" is no action, and the answer is "invalid" although the bridge is busy, so the text is
    // parsed before the busy check.
    receive(ask(QStringLiteral("third"), QStringLiteral("nope")));
    EXPECT_EQ(page.answers(),
              (QList<std::pair<QString, Json>>{{QStringLiteral("second"), bridgeRefused("busy", QStringLiteral("Another decision is open"))},
                                               {QStringLiteral("third"), bridgeRefused("invalid", QStringLiteral("Approve or reject"))}}));

    page.sheetClosed.set();
    runTask(std::move(first));
    // The first ask is answered last, after the two that came in while its sheet was open.
    EXPECT_EQ(page.answers().size(), 3);
    EXPECT_EQ(page.answers().back(), (std::pair<QString, Json>{QStringLiteral("first"), Json{{"ok", true}}}));
    EXPECT_FALSE(bridge.isBusy());
}

TEST_F(BridgeTest, AnAnswerForAPageThatWasLeftIsDropped)
{
    page.holdSheet = true;
    // The ask has to be past its first origin check before `own` changes below; otherwise it would
    // be dropped unread and nothing would be signed. It gets there without pumping events because
    // a QCoro task starts running when it is called.
    auto deciding = bridge.receive(ask(QStringLiteral("a")));
    // The view went elsewhere while the sheet was open.
    page.own = false;
    page.sheetClosed.set();
    runTask(std::move(deciding));
    // The origin is checked again before the answer is run, so a page that took the place of the
    // first one does not hear the outcome.
    EXPECT_TRUE(page.scripts.isEmpty());
    EXPECT_EQ(approvals->calls.size(), 1); // the decision itself was made
    EXPECT_FALSE(bridge.isBusy());
}

TEST_F(BridgeTest, AFailingSheetLeavesTheAskUnansweredAndTheBridgeFree)
{
    page.sheetFails = true;
    // The failure leaves decide() but not receive(): runTask() returns normally, and the page gets
    // neither an answer nor a refusal.
    receive(ask(QStringLiteral("a")));
    EXPECT_TRUE(page.scripts.isEmpty());
    EXPECT_FALSE(bridge.isBusy());
    // A failure to run the answer's script is ignored too.
    page.sheetFails = false;
    page.runFails = true;
    // This decision goes through as usual; only the script that carries the answer fails, and the
    // bridge must still become free.
    receive(ask(QStringLiteral("b")));
    EXPECT_FALSE(bridge.isBusy());
    page.runFails = false;
    receive(ask(QStringLiteral("c")));
    // Only "c" left a script: "a" got no answer, and the one for "b" could not be run. That "c"
    // was not refused as busy is seen from isBusy() just before.
    EXPECT_EQ(page.answers().size(), 1);
}
