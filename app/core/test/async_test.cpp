/*
 * Drives the coroutine helpers (shared task, serial queue, async queue, timeout wrapper and alive
 * guard) through short timed scenarios. Small coroutines above each group of tests play the
 * callers, and `runTask` runs one of them and gives back its result or throws its failure. Tests
 * and coroutines share state through pointers to locals of the test body, so those locals must
 * outlive every coroutine that uses them. Order is forced by an event or by short delays, while
 * the longer timeouts only bound a failing run.
 */
#include "core/async.h"

#include "testing/run_task.h"

#include <QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace std::chrono_literals;
using tarvo::testing::runTask;

namespace {

// Completes after `ms` on the event loop.
QCoro::Task<void> sleepMs(int ms)
{
    // The timer lives in the coroutine's frame, so it stays alive while the coroutine is suspended
    // on it.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// Shared between a test and the runs it causes: `started` counts the runs, `fail` picks their
// ending and `release` holds them back until the test lets them go.
struct Counter {
    int started = 0;
    bool fail = false;
    AsyncEvent release;
};

// Returns ten times its run number, so the result tells which run produced it: run 1 gives 10, run
// 2 gives 20.
QCoro::Task<int> slowCount(Counter* c)
{
    // Taken before the first suspension, so a run started meanwhile cannot change the number this
    // one reports.
    const int run = ++c->started;
    co_await c->release.wait();
    if (c->fail)
        throw StateError(QStringLiteral("run %1 failed").arg(run));
    co_return run * 10;
}

// Makes all three calls before any run can finish, so they must overlap.
QCoro::Task<std::vector<int>> awaitThree(SharedTask<int>* shared, Counter* counter)
{
    auto a = shared->run();
    auto b = shared->run();
    auto c = shared->run();
    // Must come after the third call: with the event set earlier, the first run could finish
    // before the others joined it, and they would start runs of their own.
    counter->release.set();
    std::vector<int> out;
    out.push_back(co_await std::move(a));
    out.push_back(co_await std::move(b));
    out.push_back(co_await std::move(c));
    co_return out;
}

// Same overlap as in `awaitThree`, but collects the message that each awaiter receives.
QCoro::Task<QStringList> awaitThreeFailures(SharedTask<int>* shared, Counter* counter)
{
    std::vector<QCoro::Task<int>> tasks;
    for (int i = 0; i < 3; ++i)
        tasks.push_back(shared->run());
    counter->release.set();
    QStringList messages;
    // Each await has its own try block, so the first failure does not keep the other two from
    // being awaited.
    for (auto& t : tasks) {
        try {
            co_await std::move(t);
        } catch (const StateError& e) {
            messages << e.message();
        }
    }
    co_return messages;
}

} // namespace

// Three results of 10 and a count of 1 together prove sharing; separate runs would have given 10,
// 20 and 30.
TEST(SharedTask, ThreeAwaitersShareOneRun)
{
    Counter counter;
    SharedTask<int> shared([&counter] { return slowCount(&counter); });
    const auto results = runTask(awaitThree(&shared, &counter));
    EXPECT_EQ(results, (std::vector<int>{10, 10, 10}));
    EXPECT_EQ(counter.started, 1);
    EXPECT_FALSE(shared.isRunning());
}

// All three messages name run 1, so one failure was handed to every awaiter. The later call must
// not be given that stored failure again.
TEST(SharedTask, AFailureReachesEveryAwaiterAndALaterCallStartsAnew)
{
    Counter counter;
    counter.fail = true;
    SharedTask<int> shared([&counter] { return slowCount(&counter); });
    const auto messages = runTask(awaitThreeFailures(&shared, &counter));
    EXPECT_EQ(messages, QStringList({"run 1 failed", "run 1 failed", "run 1 failed"}));

    counter.fail = false;
    EXPECT_EQ(runTask(shared.run()), 20); // the event is still set, so run 2 finishes at once
    EXPECT_EQ(counter.started, 2);
}

namespace {

// Writes a line before and after its delay, so overlapping steps would show up as interleaved
// lines. A failing step still logs its end before it throws. `name` is taken by value because it
// is used after the suspension.
QCoro::Task<int> step(std::vector<QString>* log, QString name, int delayMs, bool fail)
{
    log->push_back(name + QStringLiteral(" start"));
    auto sleeping = sleepMs(delayMs);
    co_await std::move(sleeping);
    log->push_back(name + QStringLiteral(" end"));
    if (fail)
        throw StateError(name);
    co_return delayMs;
}

// Queues three jobs at once, then awaits them in turn and notes how each ended.
QCoro::Task<QStringList> runSerial(SerialQueue* queue, std::vector<QString>* log)
{
    // The first is slowest: without the queue the others would overtake it.
    auto a = queue->run([log] { return step(log, QStringLiteral("a"), 30, false); });
    auto b = queue->run([log] { return step(log, QStringLiteral("b"), 1, true); });
    // Queued before b's failure is known, so c is already waiting when b throws.
    auto c = queue->run([log] { return step(log, QStringLiteral("c"), 5, false); });
    QStringList outcome;
    outcome << QString::number(co_await std::move(a));
    // Caught here so that c is still awaited and its result can show that the queue went on.
    try {
        co_await std::move(b);
        outcome << QStringLiteral("b succeeded");
    } catch (const StateError& e) {
        outcome << QStringLiteral("failed ") + e.message();
    }
    outcome << QString::number(co_await std::move(c));
    co_return outcome;
}

} // namespace

// The outcome shows that only b's caller sees the failure; the log shows that no step starts
// before the one ahead of it has ended.
TEST(SerialQueue, RunsInOrderOneAtATimeAndAFailureStaysWithItsCaller)
{
    SerialQueue queue;
    std::vector<QString> log;
    const auto outcome = runTask(runSerial(&queue, &log));
    EXPECT_EQ(outcome, QStringList({"30", "failed b", "5"}));
    EXPECT_EQ(log, (std::vector<QString>{"a start", "a end", "b start", "b end", "c start", "c end"}));
}

namespace {

// Turns the empty optional of a closed queue into a visible text. A timeout or a failure is not
// caught and reaches the caller of `runTask`.
QCoro::Task<QString> readOne(AsyncQueue<QString>* queue, std::chrono::milliseconds timeout)
{
    auto next = queue->next(timeout);
    auto item = co_await std::move(next);
    co_return item ? *item : QStringLiteral("<closed>");
}

// Reads until the queue reports its end. The one second limit applies to each read, not to the
// whole loop.
QCoro::Task<QStringList> readAll(AsyncQueue<QString>* queue)
{
    QStringList out;
    for (;;) {
        auto next = queue->next(1s);
        auto item = co_await std::move(next);
        if (!item)
            break;
        out << *item;
    }
    co_return out;
}

// Takes the items by value since they are used after the delay, when the caller's list may be
// gone. The pushes have no suspension between them, so they arrive as one burst.
QCoro::Task<void> pushLater(AsyncQueue<QString>* queue, QStringList items, int delayMs)
{
    auto sleeping = sleepMs(delayMs);
    co_await std::move(sleeping);
    for (const auto& i : items)
        queue->push(i);
}

} // namespace

// The reader that timed out must give up its place; otherwise the late item could go to it and be
// lost, or the second read be refused.
TEST(AsyncQueue, TimesOutWithoutLosingALaterItem)
{
    AsyncQueue<QString> queue;
    EXPECT_THROW(runTask(readOne(&queue, 10ms)), TimeoutError);
    queue.push(QStringLiteral("late"));
    EXPECT_EQ(runTask(readOne(&queue, 10ms)), QStringLiteral("late"));
}

// The close comes after 5 ms, far below the 5 s limit, so the reader is woken by it and not by its
// timeout. A push after the close is dropped, not stored.
TEST(AsyncQueue, CloseWakesAWaitingReader)
{
    AsyncQueue<QString> queue;
    QTimer::singleShot(5, [&queue] { queue.close(); });
    EXPECT_EQ(runTask(readOne(&queue, 5s)), QStringLiteral("<closed>"));
    queue.push(QStringLiteral("dropped"));
    EXPECT_EQ(queue.size(), 0u);
}

TEST(AsyncQueue, ItemsBufferedBeforeCloseAreStillRead)
{
    AsyncQueue<QString> queue;
    queue.push(QStringLiteral("a"));
    queue.push(QStringLiteral("b"));
    queue.close();
    EXPECT_EQ(runTask(readAll(&queue)), QStringList({"a", "b"}));
}

TEST(AsyncQueue, NoItemLostBetweenTwoReadersTurns)
{
    AsyncQueue<QString> queue;
    // Three items arrive in one burst while the first reader waits; the second reader,
    // which starts only after the first got its item, must see the other two in order.
    tarvo::fireAndForget(pushLater(&queue, {"1", "2", "3"}, 5), QStringLiteral("push"));
    EXPECT_EQ(runTask(readOne(&queue, 5s)), QStringLiteral("1"));
    EXPECT_EQ(runTask(readOne(&queue, 5s)), QStringLiteral("2"));
    EXPECT_EQ(runTask(readOne(&queue, 5s)), QStringLiteral("3"));
}

// A failure does not overtake what was already buffered: the first read still gets the item and
// only the next one throws.
TEST(AsyncQueue, FailureReachesTheReaderAfterBufferedItems)
{
    AsyncQueue<QString> queue;
    queue.push(QStringLiteral("kept"));
    queue.fail(FormatError(QStringLiteral("broken frame")));
    EXPECT_EQ(runTask(readOne(&queue, 1s)), QStringLiteral("kept"));
    EXPECT_THROW(runTask(readOne(&queue, 1s)), FormatError);
}

// A forwarded queue hands every item on at once and in order, those that waited before too
// (even in a queue already closed); its reader then sees only the end or the failure.
TEST(AsyncQueue, AForwardedQueueHandsItemsOnInOrderAndKeepsItsEndForTheReader)
{
    AsyncQueue<QString> queue;
    QStringList seen;
    queue.push(QStringLiteral("a"));
    queue.push(QStringLiteral("b"));
    queue.forwardTo([&seen](QString item) { seen << item; });
    EXPECT_EQ(seen, QStringList({"a", "b"}));
    // This reader is already waiting when "c" is pushed, yet the item goes to the forward
    // function. The read stays pending until the failure ends it.
    auto reading = queue.next(5s);
    queue.push(QStringLiteral("c"));
    EXPECT_EQ(seen, QStringList({"a", "b", "c"}));
    EXPECT_EQ(queue.size(), 0u);
    queue.fail(FormatError(QStringLiteral("broken frame")));
    EXPECT_THROW(runTask(std::move(reading)), FormatError);
    queue.push(QStringLiteral("dropped"));
    EXPECT_EQ(seen, QStringList({"a", "b", "c"}));

    AsyncQueue<QString> ended;
    ended.push(QStringLiteral("last"));
    ended.close();
    QStringList handed;
    ended.forwardTo([&handed](QString item) { handed << item; });
    EXPECT_EQ(handed, QStringList({"last"}));
    EXPECT_EQ(runTask(readOne(&ended, 1s)), QStringLiteral("<closed>"));
}

// A QCoro task starts when it is called, so `first` already holds the reader's place before anyone
// awaits it. The refused second read must leave it undisturbed, which the delivered "x" shows.
TEST(AsyncQueue, ASecondConcurrentReaderIsRefused)
{
    AsyncQueue<QString> queue;
    auto first = queue.next(5s);
    EXPECT_THROW(runTask(queue.next(5s)), StateError);
    queue.push(QStringLiteral("x"));
    EXPECT_EQ(runTask(std::move(first)), std::optional<QString>(QStringLiteral("x")));
}

namespace {
QCoro::Task<int> answerAfter(int ms, int value)
{
    auto sleeping = sleepMs(ms);
    co_await std::move(sleeping);
    co_return value;
}
} // namespace

TEST(WithTimeout, GivesTheResultInTimeOrRaises)
{
    EXPECT_EQ(runTask(withTimeout(answerAfter(1, 7), 2s)), 7);
    try {
        // The answer needs 200 ms and the limit is 10 ms, so the timeout comes first.
        runTask(withTimeout(answerAfter(200, 7), 10ms, QStringLiteral("too slow")));
        ADD_FAILURE();
    } catch (const TimeoutError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("too slow"));
    }
    runTask(sleepMs(300)); // the abandoned task still finishes and frees itself
}

// The object is deleted by hand because the guard has to be asked both before and after its end.
TEST(AliveGuard, TellsWhenTheObjectIsGone)
{
    auto* object = new QObject;
    AliveGuard alive(object);
    EXPECT_TRUE(alive);
    delete object;
    EXPECT_FALSE(alive);
}
