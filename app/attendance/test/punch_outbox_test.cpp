/*
 * Exercises the outbox that keeps punches on the device until the head takes them, and the
 * position reading that can go with a punch. Drafts are added to a text store, and a flush passes
 * them in order to a send function. How the send ends decides whether a draft leaves, comes back
 * as refused, or stays for later. MemoryStore and FakeHead stand at the two ends and record what
 * reached them. The last test runs the position reading against a scripted source.
 */
#include "attendance/device_position.h"
#include "attendance/punch_outbox.h"
#include "core/async.h"
#include "core/iso_time.h"
#include "testing/run_task.h"

#include <QGeoPositionInfoSource>
#include <QHash>
#include <QTimeZone>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>

namespace tarvo::attendance {
namespace {

using tarvo::testing::processEvents;
using tarvo::testing::runTask;

// The device's text store in memory; it survives as long as the test keeps it, which stands for
// a restart of the program when a new outbox is made over it.
class MemoryStore final : public KeyValueStore {
public:
    // The lookup is made at the call itself, and the task only carries the result. A key never set
    // gives an empty optional, the default that QHash returns.
    QCoro::Task<std::optional<QString>> read(QString key) override { return answer(m_texts.value(key)); }
    QCoro::Task<void> write(QString key, QString value) override
    {
        m_texts[key] = value;
        ++writes;
        co_return;
    }
    std::optional<QString> text(const QString& key) const { return m_texts.value(key); }
    // Plants a text directly, without counting it in writes, which counts only what the outbox
    // stores.
    void set(const QString& key, const QString& text) { m_texts[key] = text; }
    int writes = 0;

private:
    static QCoro::Task<std::optional<QString>> answer(std::optional<QString> text) { co_return text; }
    QHash<QString, std::optional<QString>> m_texts;
};

// The head as the outbox meets it: each draft sent is noted, and answered by the next scripted
// outcome (taken when none is left); a held send waits until released.
class FakeHead {
public:
    std::vector<QString> sent;
    std::deque<std::optional<sync::CallFailed>> outcomes;
    // Read when a send begins. Clearing it lets later sends pass, but those already waiting need
    // releaseAll.
    bool hold = false;
    std::vector<std::shared_ptr<AsyncEvent>> held;

    PunchOutbox::Send sender()
    {
        // The lambda is no coroutine. It passes the pointer and the draft as parameters to a
        // static one, where they live in the coroutine's own frame, so a suspended send does not
        // depend on the lambda object still existing. The FakeHead must outlive every send.
        return [this](PunchDraft draft) { return send(this, std::move(draft)); };
    }
    void releaseAll()
    {
        for (auto& e : held)
            e->set();
        held.clear();
    }

private:
    static QCoro::Task<void> send(FakeHead* head, PunchDraft draft)
    {
        // Noted before the wait and before the outcome, so sent lists attempts, including those
        // that end in a failure.
        head->sent.push_back(draft.id);
        if (head->hold) {
            auto gate = std::make_shared<AsyncEvent>();
            // The list and the waiting coroutine share ownership, so the event outlives the
            // clearing of the list in releaseAll.
            head->held.push_back(gate);
            co_await gate->wait();
        }
        std::optional<sync::CallFailed> outcome;
        // An empty entry in the script means taken, the same as no entry. The outcome is removed
        // before it is thrown, so the next send meets the next one.
        if (!head->outcomes.empty()) {
            outcome = head->outcomes.front();
            head->outcomes.pop_front();
        }
        if (outcome)
            throw *outcome;
    }
};

QList<QString> idsOf(const QList<PunchDraft>& drafts)
{
    QList<QString> ids;
    for (const auto& d : drafts)
        ids.append(d.id);
    return ids;
}

class PunchOutboxTest : public ::testing::Test {
protected:
    PunchDraft add(PunchOutbox& outbox, const QString& kind)
    {
        return runTask(outbox.add(kind, QDateTime::currentDateTime(), std::nullopt));
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    FakeHead head;
};

TEST_F(PunchOutboxTest, AnOutboxNeverWrittenIsEmptyAndAFlushSendsNothing)
{
    PunchOutbox outbox(store);
    EXPECT_TRUE(runTask(outbox.drafts()).isEmpty());
    EXPECT_TRUE(runTask(outbox.flush(head.sender())).isEmpty());
    EXPECT_TRUE(head.sent.empty());
    // Looking into an empty outbox and flushing it must not write even an empty list.
    EXPECT_EQ(store->writes, 0);
}

TEST_F(PunchOutboxTest, DraftsAreStoredInUtcWithoutAPositionKeyWhenThereIsNone)
{
    PunchOutbox outbox(store);
    // 8:00 in a zone seven hours ahead of UTC is 1:00 UTC on the same day, the text expected in
    // the store.
    const QDateTime eight(QDate(2026, 3, 2), QTime(8, 0), QTimeZone(7 * 3600));
    runTask(outbox.add(QStringLiteral("in"), eight, std::nullopt));
    runTask(outbox.add(QStringLiteral("out"), eight.addSecs(3600), PositionFix{1, 2, 5, false}.toJson()));

    const Json stored = json::parse(store->text(kOutboxKey)->toUtf8());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["at"], "2026-03-02T01:00:00.000Z");
    EXPECT_FALSE(stored[0].contains("position"));
    EXPECT_EQ(stored[1]["position"]["lng_e6"], 2);
    // Ids are UUIDs version 7, one per draft.
    EXPECT_EQ(QString::fromStdString(stored[0]["id"].get<std::string>()).at(14), QLatin1Char('7'));
    // In a UUID's text the version digit is at index 14, after eight digits, a hyphen, four digits
    // and another hyphen. That is the character the check above reads.
    EXPECT_NE(stored[0]["id"], stored[1]["id"]);

    std::vector<Json> commands;
    // The lambda uses its capture before it returns, and the coroutine it starts captures nothing,
    // so nothing refers to the lambda later.
    runTask(outbox.flush([&commands](PunchDraft d) -> QCoro::Task<void> {
        commands.push_back(d.toJson());
        return QCoro::Task<void>([]() -> QCoro::Task<void> { co_return; }());
    }));
    ASSERT_EQ(commands.size(), 2u);
    // Comparing the dumps shows that a draft read back from the store is sent with the same keys,
    // values and order as it was stored.
    EXPECT_EQ(commands[0].dump(), stored[0].dump());
    EXPECT_FALSE(commands[0].contains("position"));
}

TEST_F(PunchOutboxTest, TakenAndRefusedDraftsLeaveAndTheHeadOutOfReachStopsTheFlush)
{
    struct Case {
        const char* name;
        std::vector<std::optional<sync::CallFailed>> outcomes; // per draft A, B, C
        std::vector<int> sent; // drafts sent, by index
        std::vector<int> left; // drafts still stored
        std::vector<int> refused;
    };
    const sync::CallFailed invalid(QStringLiteral("invalid"), QStringLiteral("Too late"));
    const sync::CallFailed closed(QStringLiteral("closed"), QStringLiteral("No head"));
    const sync::CallFailed failed(QStringLiteral("failed"), QStringLiteral("Timed out"));
    // The code invalid concerns the draft itself, so that draft leaves the store and is handed
    // back to the caller. With closed or failed the draft stays. In the second case A is taken, B
    // refused and C kept. In the third the failure on A ends the flush, so B and C are not tried
    // and all three remain.
    const std::vector<Case> cases{
        {"all taken", {std::nullopt, std::nullopt, std::nullopt}, {0, 1, 2}, {}, {}},
        {"taken, refused, closed", {std::nullopt, invalid, closed}, {0, 1, 2}, {2}, {1}},
        {"failed first", {failed}, {0}, {0, 1, 2}, {}},
        {"refused last", {std::nullopt, std::nullopt, invalid}, {0, 1, 2}, {}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own store and a head with an empty script, or drafts and outcomes
        // left from the case before would shift the order.
        store = std::make_shared<MemoryStore>();
        head = FakeHead();
        PunchOutbox outbox(store);
        const QList<PunchDraft> drafts{add(outbox, "in"), add(outbox, "out"), add(outbox, "in")};
        for (const auto& o : c.outcomes)
            head.outcomes.push_back(o);

        const QList<RefusedDraft> refused = runTask(outbox.flush(head.sender()));

        std::vector<QString> sent, left;
        for (int i : c.sent)
            sent.push_back(drafts[i].id);
        for (int i : c.left)
            left.push_back(drafts[i].id);
        EXPECT_EQ(head.sent, sent);
        // A new outbox over the same store (the program started again) holds what is left.
        const QList<QString> stored = idsOf(runTask(PunchOutbox(store).drafts()));
        EXPECT_EQ(std::vector<QString>(stored.begin(), stored.end()), left);
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(refused.size(), qsizetype(c.refused.size()));
        for (size_t i = 0; i < c.refused.size(); ++i) {
            EXPECT_EQ(refused[i].draft, drafts[c.refused[i]]);
            EXPECT_EQ(refused[i].failure.code(), QStringLiteral("invalid"));
            EXPECT_EQ(refused[i].failure.message(), QStringLiteral("Too late"));
        }
    }
}

TEST_F(PunchOutboxTest, AFailureThatIsNoCallFailureKeepsTheDraftForLater)
{
    PunchOutbox outbox(store);
    const PunchDraft a = add(outbox, "in");
    runTask(outbox.flush([](PunchDraft) -> QCoro::Task<void> {
        return []() -> QCoro::Task<void> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // Without it the error would be thrown at the call and not out of the awaited task.
            throw StateError(QStringLiteral("No head found"));
            co_return;
        }();
    }));
    EXPECT_EQ(idsOf(runTask(outbox.drafts())), QList<QString>{a.id});
}

TEST_F(PunchOutboxTest, APunchMadeOfflineSurvivesARestartAndIsSentOnceWhenTheHeadReturns)
{
    QString id;
    {
        // The outbox ends with this block, so only the text in the store links it to the restarted
        // one.
        PunchOutbox outbox(store);
        id = add(outbox, "in").id;
        head.outcomes.push_back(sync::CallFailed(QStringLiteral("closed"), QStringLiteral("No head")));
        runTask(outbox.flush(head.sender()));
    }
    PunchOutbox restarted(store);
    runTask(restarted.flush(head.sender()));
    // The second flush must find nothing left. If the taken draft had stayed, its id would appear
    // a third time.
    runTask(restarted.flush(head.sender()));
    EXPECT_EQ(head.sent, (std::vector<QString>{id, id})); // once refused for want of a head, once taken
    EXPECT_TRUE(runTask(restarted.drafts()).isEmpty());
}

TEST_F(PunchOutboxTest, TwoFlushesAtOnceSendEachDraftOnceAndADraftAddedMeanwhileIsKept)
{
    PunchOutbox outbox(store);
    const PunchDraft a = add(outbox, "in");
    const PunchDraft b = add(outbox, "out");
    head.hold = true;
    bool firstDone = false, secondDone = false;
    auto first = [](PunchOutbox o, FakeHead* h, bool* done) -> QCoro::Task<void> {
        // The coroutine takes the outbox by value, so each flush works on its own copy. Whatever
        // keeps the second from sending the same draft again has to work across copies.
        return [](PunchOutbox o, FakeHead* h, bool* done) -> QCoro::Task<void> {
            auto flushing = o.flush(h->sender());
            co_await std::move(flushing);
            *done = true;
        }(o, h, done);
    };
    fireAndForget(first(outbox, &head, &firstDone), QStringLiteral("first flush"));
    fireAndForget(first(outbox, &head, &secondDone), QStringLiteral("second flush"));
    processEvents();
    // While the head holds the first draft, neither b nor a second sending of a may go out,
    // although both flushes have been started.
    ASSERT_EQ(head.sent, std::vector<QString>{a.id});
    // A clock action while the flush waits for the head.
    const PunchDraft c = add(outbox, "in");
    // The hold is lifted before the release, so that b and c do not stop at a gate of their own
    // once the flush goes on.
    head.hold = false;
    head.releaseAll();
    // The number of rounds is limited, so a flush that never ends fails the next check instead of
    // hanging the test.
    for (int i = 0; i < 50 && !(firstDone && secondDone); ++i)
        processEvents();
    ASSERT_TRUE(firstDone && secondDone);
    // The draft c was added after both flushes had begun and still goes out, last and once. Which
    // of the two sends it is left open.
    EXPECT_EQ(head.sent, (std::vector<QString>{a.id, b.id, c.id}));
    EXPECT_TRUE(runTask(outbox.drafts()).isEmpty());
}

TEST_F(PunchOutboxTest, AStoredTextThatIsNoListOfDraftsFailsWithoutLosingIt)
{
    // The texts get closer to a valid list step by step: no JSON, no list, an entry that is no
    // object, a missing time, an unreadable one, then bad positions. The latitude 90000001 is one
    // millionth of a degree past the pole. The last longitude is the lowest 64-bit integer, whose
    // absolute value does not fit in 64 bits, so a range check that first drops the sign would
    // overflow.
    for (const char* text : {"not json", "{}", "[1]", R"([{"id":"a","kind":"in"}])", R"([{"id":"a","kind":"in","at":"x"}])",
                             R"([{"id":"a","kind":"in","at":"2026-01-01T00:00:00Z","position":3}])",
                             // A position off the globe.
                             R"([{"id":"a","kind":"in","at":"2026-01-01T00:00:00Z","position":)"
                             R"({"lat_e6":90000001,"lng_e6":0,"accuracy_m":5,"mocked":false}}])",
                             R"([{"id":"a","kind":"in","at":"2026-01-01T00:00:00Z","position":)"
                             R"({"lat_e6":0,"lng_e6":-9223372036854775808,"accuracy_m":5,"mocked":false}}])"}) {
        SCOPED_TRACE(text);
        store->set(kOutboxKey, QString::fromUtf8(text));
        PunchOutbox outbox(store);
        EXPECT_ANY_THROW(runTask(outbox.drafts()));
        // Adding has to fail as well: writing a new list over a text that could not be read would
        // destroy the punches in it.
        EXPECT_ANY_THROW(runTask(outbox.add(QStringLiteral("in"), QDateTime::currentDateTime(), std::nullopt)));
        EXPECT_EQ(store->text(kOutboxKey), QString::fromUtf8(text));
    }
}

TEST_F(PunchOutboxTest, APositionThatCouldNotBeReadBackIsNeverStored)
{
    PunchOutbox outbox(store);
    const QDateTime at = QDateTime::currentDateTime();
    // At the edges of the globe: kept.
    runTask(outbox.add(QStringLiteral("in"), at, PositionFix{90'000'000, -180'000'000, 0, false}.toJson()));
    // The limits belong to the range: 90,000,000 and -180,000,000 millionths are 90 and -180
    // degrees, and an accuracy of 0 is accepted too.
    const QString kept = store->text(kOutboxKey).value_or(QString());
    // Two positions are one millionth of a degree too far, and the third lacks its accuracy and
    // mocked keys. Each must be refused before the write, because one unreadable position makes
    // the whole stored list fail to read, the good drafts included.
    for (const Json& position : {PositionFix{90'000'001, 0, 5, false}.toJson(), PositionFix{0, 180'000'001, 5, false}.toJson(),
                                 Json{{"lat_e6", 1}, {"lng_e6", 2}}}) {
        SCOPED_TRACE(position.dump());
        EXPECT_ANY_THROW(runTask(outbox.add(QStringLiteral("out"), at, position)));
        EXPECT_EQ(store->text(kOutboxKey), kept);
    }
    EXPECT_EQ(runTask(outbox.drafts()).size(), 1);
}

// A position source of the platform's kind that answers as told: a reading, an error, or nothing.
class ScriptedSource final : public QGeoPositionInfoSource {
public:
    enum class Answer { fix, error, silence };
    ScriptedSource(Answer answer, QGeoPositionInfo info) : QGeoPositionInfoSource(nullptr), m_answer(answer), m_info(info) {}

    void setUpdateInterval(int) override {}
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return m_error; }
    void startUpdates() override {}
    void stopUpdates() override {}
    // The answers go through a zero timer, so the signal comes from the event loop after this call
    // has returned. Having this as the timer's context drops the answer if the source is destroyed
    // first. For silence nothing is scheduled, and the caller's own time limit has to end the
    // wait.
    void requestUpdate(int) override
    {
        if (m_answer == Answer::fix)
            QTimer::singleShot(0, this, [this] { Q_EMIT positionUpdated(m_info); });
        else if (m_answer == Answer::error)
            QTimer::singleShot(0, this, [this] {
                m_error = AccessError;
                Q_EMIT errorOccurred(AccessError);
            });
    }

private:
    Answer m_answer;
    QGeoPositionInfo m_info;
    Error m_error = NoError;
};

QGeoPositionInfo reading(double lat, double lng, std::optional<double> accuracy)
{
    QGeoPositionInfo info(QGeoCoordinate(lat, lng), QDateTime::currentDateTimeUtc());
    // Without an accuracy the attribute is left unset, which is not the same as an accuracy of 0.
    if (accuracy)
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, *accuracy);
    return info;
}

TEST(DevicePositionTest, AReadingBecomesMicroDegreesAndEveryOtherOutcomeNone)
{
    using Answer = ScriptedSource::Answer;
    struct Case {
        const char* name;
        bool service;
        Answer answer;
        QGeoPositionInfo info;
        std::optional<PositionFix> fix;
    };
    // Degrees are multiplied by a million, so -7.2575 becomes -7257500, and the accuracy of 12.5 m
    // becomes 13 whole metres. A reading without an accuracy counts as none. In the last case the
    // scripted source would have answered, but the factory returns no source.
    const std::vector<Case> cases{
        {"fix", true, Answer::fix, reading(-7.2575, 112.7521, 12.5), PositionFix{-7257500, 112752100, 13, false}},
        {"no accuracy", true, Answer::fix, reading(-7.2575, 112.7521, std::nullopt), std::nullopt},
        {"permission refused", true, Answer::error, {}, std::nullopt},
        {"no fix in time", true, Answer::silence, {}, std::nullopt},
        {"service off", false, Answer::fix, reading(1, 2, 3), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position waits at most 30 ms for a reading, far less than the 10 s allowed to the
        // whole task, so the silent source has to end through the position's own limit.
        DevicePosition position(
            [&c]() -> QGeoPositionInfoSource* { return c.service ? new ScriptedSource(c.answer, c.info) : nullptr; },
            std::chrono::milliseconds(30));
        EXPECT_EQ(runTask(position.current(), std::chrono::seconds(10)), c.fix);
    }
}

} // namespace
} // namespace tarvo::attendance
