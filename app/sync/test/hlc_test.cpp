/*
 * Pins down timestamps made of milliseconds, a counter and a node name, and the clock that issues
 * them. The first tests fix the text form, the range of each part and the order between stamps.
 * The clock tests then run HlcClock on a FakeClock that they move by hand, so the expected stamps
 * are exact. tick, receive and seed work on the same last stamp: the tests mix them to show that
 * it moves forward even when wall time does not, that it carries the clock's own node, and that a
 * refused call leaves it as it was.
 */
#include "sync/data/hlc.h"

#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

// Wall time, in milliseconds since the epoch, at which the clock tests begin; their expected
// stamps are offsets from it.
constexpr qint64 start = 1735689600000;

TEST(Hlc, TextFormRoundTrips)
{
    // The node contains a hyphen itself, so parsing has to take everything after the second hyphen
    // as the node.
    const Hlc stamp(42, 7, QStringLiteral("owner-9f"));
    EXPECT_EQ(stamp.toString(), QStringLiteral("000000000000042-00007-owner-9f"));
    EXPECT_EQ(Hlc::parse(stamp.toString()), stamp);
    // The largest values fill their fields of 15 and 5 digits exactly, which is why the limits lie
    // there.
    const Hlc big(Hlc::maxMillis, Hlc::maxCounter, QStringLiteral("n"));
    EXPECT_EQ(big.toString(), QStringLiteral("999999999999999-99999-n"));
    EXPECT_EQ(Hlc::parse(big.toString()), big);
}

TEST(Hlc, ParseRefusesOtherTexts)
{
    const QStringList texts = {
        QStringLiteral(""),
        QStringLiteral("0000000000042-00007-n"),    // 13 digits
        QStringLiteral("0000000000000042-00007-n"), // 16 digits
        QStringLiteral("000000000000042-0007-n"),
        QStringLiteral("000000000000042-00007-"),   // no node
        QStringLiteral("000000000000042-00007"),
        QStringLiteral("00000000000004x-00007-n"),
        QStringLiteral("000000000000042_00007-n"),
        QStringLiteral("000000000000042-00007-a\nb"),
        QStringLiteral("000000000000042-00007-a\r"),
        QString(QChar(0x0664)) + QStringLiteral("00000000000042-00007-n"), // a non-ASCII digit
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        try {
            Hlc::parse(text);
            ADD_FAILURE() << "parsed";
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Not an HLC timestamp"));
            // The error keeps the refused text unchanged, line breaks included.
            EXPECT_EQ(e.source(), text);
        }
    }
}

TEST(Hlc, ConstructionRefusesValuesTheTextFormCannotHold)
{
    // Each call puts one part just outside its range, and the last one leaves the node empty.
    EXPECT_THROW(Hlc(-1, 0, QStringLiteral("n")), ArgumentError);
    EXPECT_THROW(Hlc(Hlc::maxMillis + 1, 0, QStringLiteral("n")), ArgumentError);
    EXPECT_THROW(Hlc(0, -1, QStringLiteral("n")), ArgumentError);
    EXPECT_THROW(Hlc(0, Hlc::maxCounter + 1, QStringLiteral("n")), ArgumentError);
    EXPECT_THROW(Hlc(0, 0, QString()), ArgumentError);
}

TEST(Hlc, OrdersByMillisCounterThenNode)
{
    // Neighbours show which part decides: (1, 5) lies below (2, 0) because milliseconds outrank
    // the counter, "B" comes before "a" because case is not folded, and "a" comes before the
    // longer "aa".
    const QList<Hlc> ascending = {
        Hlc(1, 5, QStringLiteral("z")),
        Hlc(2, 0, QStringLiteral("z")),
        Hlc(2, 1, QStringLiteral("B")),
        Hlc(2, 1, QStringLiteral("a")),
        Hlc(2, 1, QStringLiteral("aa")),
        // UTF-16 code units: the surrogate pair of U+1F600 sorts below U+FFFD.
        Hlc(2, 1, QString::fromUtf8("\xf0\x9f\x98\x80")),
        Hlc(2, 1, QString::fromUtf8("\xef\xbf\xbd")),
    };
    for (qsizetype i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(ascending[i], ascending[i + 1]);
        EXPECT_GT(ascending[i + 1].compareTo(ascending[i]), 0);
        EXPECT_NE(ascending[i], ascending[i + 1]);
    }
    // For ASCII nodes the text forms sort the same way.
    for (qsizetype i = 0; i + 2 < ascending.size(); ++i)
        EXPECT_LT(ascending[i].toString(), ascending[i + 1].toString());
    EXPECT_EQ(Hlc(3, 4, QStringLiteral("n")), Hlc(3, 4, QStringLiteral("n")));
    // Equal stamps must hash alike, or a QHash or QSet would miss them.
    EXPECT_EQ(qHash(Hlc(3, 4, QStringLiteral("n"))), qHash(Hlc(3, 4, QStringLiteral("n"))));
}

// The clock keeps using wall after construction, as advancing wall changes later ticks. wall is
// therefore declared first, so that it is built before the clock and destroyed after it.
class HlcClockTest : public ::testing::Test {
protected:
    FakeClock wall{QDateTime::fromMSecsSinceEpoch(start, Qt::UTC)};
    HlcClock clock{QStringLiteral("dev"), wall};
};

TEST_F(HlcClockTest, TicksCountWithinAMillisecond)
{
    EXPECT_EQ(clock.tick(), Hlc(start, 0, QStringLiteral("dev")));
    EXPECT_EQ(clock.tick(), Hlc(start, 1, QStringLiteral("dev")));
    wall.advanceMs(1);
    // A new millisecond starts the counter at 0 again.
    EXPECT_EQ(clock.tick(), Hlc(start + 1, 0, QStringLiteral("dev")));
}

TEST_F(HlcClockTest, KeepsCountingWhenTheWallClockGoesBack)
{
    clock.tick();
    wall.advanceMs(-60000);
    // Wall time is now a minute behind the last stamp, so the clock keeps that stamp's millisecond
    // and raises only the counter.
    EXPECT_EQ(clock.tick(), Hlc(start, 1, QStringLiteral("dev")));
    EXPECT_EQ(clock.tick(), Hlc(start, 2, QStringLiteral("dev")));
}

TEST_F(HlcClockTest, AFullCounterMovesOnToTheNextMillisecond)
{
    // A peer's batch stamped far ahead with a counter near its top: the till keeps stamping.
    clock.receive(Hlc(start + 300000, Hlc::maxCounter - 1, QStringLiteral("peer")));
    // Receiving adds one to the larger counter: 99998 becomes 99999, which is still allowed but
    // leaves no room for another stamp in that millisecond.
    EXPECT_EQ(clock.last(), Hlc(start + 300000, Hlc::maxCounter, QStringLiteral("dev")));
    Hlc previous = clock.last();
    for (int i = 0; i < 3; ++i) {
        const Hlc next = clock.tick();
        EXPECT_GT(next, previous);
        previous = next;
    }
    // The three ticks gave counters 0, 1 and 2 in the borrowed millisecond start + 300001, though
    // wall time was still at start.
    EXPECT_EQ(previous, Hlc(start + 300001, 2, QStringLiteral("dev")));
    wall.advanceMs(300002);
    // Wall time has passed the borrowed millisecond and leads again.
    EXPECT_EQ(clock.tick(), Hlc(start + 300002, 0, QStringLiteral("dev")));
}

TEST(HlcClock, OnlyTheLastMillisecondCanOverflow)
{
    FakeClock wall{QDateTime::fromMSecsSinceEpoch(start, Qt::UTC)};
    HlcClock clock(QStringLiteral("dev"), wall);
    // With both parts at their maximum there is no next millisecond to move on to, so the tick has
    // to fail.
    clock.seed(Hlc(Hlc::maxMillis, Hlc::maxCounter, QStringLiteral("x")));
    try {
        clock.tick();
        FAIL() << "ticked";
    } catch (const HlcException& e) {
        EXPECT_EQ(e.toString(), QStringLiteral("HlcException: Counter overflow within one millisecond"));
    }
    EXPECT_EQ(clock.last(), Hlc(Hlc::maxMillis, Hlc::maxCounter, QStringLiteral("dev")));
}

TEST_F(HlcClockTest, RefusesRemoteStampsTooFarAhead)
{
    // Exactly 300000 ms ahead is still accepted with the default limit.
    clock.receive(Hlc(start + 300000, 3, QStringLiteral("peer")));
    const Hlc next = clock.tick();
    EXPECT_GT(next, Hlc(start + 300000, 3, QStringLiteral("peer")));

    const Hlc before = clock.last();
    try {
        // The distance is measured from wall time, not from the last stamp, which is already at
        // start + 300000 and so only 1 ms behind this one.
        clock.receive(Hlc(start + 300001, 0, QStringLiteral("peer-2")));
        FAIL() << "received";
    } catch (const HlcException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Timestamp from peer-2 is 300001 ms ahead of this clock"));
    }
    EXPECT_EQ(clock.last(), before);
}

TEST(HlcClock, DriftLimitIsAParameter)
{
    FakeClock wall{QDateTime::fromMSecsSinceEpoch(start, Qt::UTC)};
    HlcClock clock(QStringLiteral("dev"), wall, 1000);
    EXPECT_NO_THROW(clock.receive(Hlc(start + 1000, 0, QStringLiteral("p"))));
    EXPECT_THROW(clock.receive(Hlc(start + 1001, 0, QStringLiteral("p"))), HlcException);
}

// The largest of wall, own and remote milliseconds wins. The counter is then one more than the
// largest counter held at that millisecond, or 0 if only wall time is there. With own (start + 20,
// 4) and remote (start + 10, 8) the result is counter 5, as the remote 8 belongs to an older
// millisecond.
TEST_F(HlcClockTest, ReceiveTakesTheLargestTimeAndCounter)
{
    struct Case {
        const char* name;
        Hlc seed;
        Hlc remote;
        Hlc expected;
    };
    const QString p = QStringLiteral("peer");
    const QString d = QStringLiteral("dev");
    const std::vector<Case> cases = {
        {"same millis, remote counter larger", Hlc(start + 10, 2, d), Hlc(start + 10, 8, p), Hlc(start + 10, 9, d)},
        {"same millis, own counter larger", Hlc(start + 10, 8, d), Hlc(start + 10, 2, p), Hlc(start + 10, 9, d)},
        {"own clock ahead", Hlc(start + 20, 4, d), Hlc(start + 10, 8, p), Hlc(start + 20, 5, d)},
        {"remote ahead", Hlc(start + 10, 4, d), Hlc(start + 20, 8, p), Hlc(start + 20, 9, d)},
        {"wall time ahead of both", Hlc(start - 20, 4, d), Hlc(start - 10, 8, p), Hlc(start, 0, d)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock wallClock{QDateTime::fromMSecsSinceEpoch(start, Qt::UTC)};
        // A new clock for each case, because seeding cannot lower one that is already ahead.
        HlcClock fresh(d, wallClock);
        fresh.seed(c.seed);
        fresh.receive(c.remote);
        EXPECT_EQ(fresh.last(), c.expected);
    }
}

TEST_F(HlcClockTest, ReceiveRefusesAStampWithAFullCounter)
{
    clock.seed(Hlc(start + 5, 1, QStringLiteral("x")));
    // One stamp behind wall time, one level with the clock and one ahead of both: a full counter
    // is refused wherever the stamp lies.
    for (const qint64 millis : {start - 10, start + 5, start + 9}) {
        try {
            clock.receive(Hlc(millis, Hlc::maxCounter, QStringLiteral("p")));
            ADD_FAILURE() << millis << ": received";
        } catch (const HlcException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Timestamp from p has its counter at the limit"));
        }
    }
    EXPECT_EQ(clock.last(), Hlc(start + 5, 1, QStringLiteral("dev")));
}

TEST_F(HlcClockTest, ReceiveOnAFullOwnCounterMovesOnToTheNextMillisecond)
{
    clock.seed(Hlc(start + 5, Hlc::maxCounter, QStringLiteral("x")));
    clock.receive(Hlc(start + 5, 3, QStringLiteral("p")));
    // The larger counter is the clock's own 99999; one more does not fit, so the millisecond goes
    // up by one and the counter restarts at 0.
    EXPECT_EQ(clock.last(), Hlc(start + 6, 0, QStringLiteral("dev")));
}

TEST_F(HlcClockTest, SeedOnlyRaisesTheClock)
{
    clock.seed(Hlc(start + 100, 5, QStringLiteral("x")));
    EXPECT_EQ(clock.last(), Hlc(start + 100, 5, QStringLiteral("dev")));
    // A counter of 50 does not help, since its millisecond is lower; the next seed has the same
    // millisecond but a lower counter.
    clock.seed(Hlc(start + 99, 50, QStringLiteral("x")));
    clock.seed(Hlc(start + 100, 4, QStringLiteral("x")));
    EXPECT_EQ(clock.last(), Hlc(start + 100, 5, QStringLiteral("dev")));
    clock.seed(Hlc(start + 100, 6, QStringLiteral("x")));
    EXPECT_EQ(clock.last(), Hlc(start + 100, 6, QStringLiteral("dev")));
    // Wall time is still at start, so ticking goes on from the seeded stamp.
    EXPECT_EQ(clock.tick(), Hlc(start + 100, 7, QStringLiteral("dev")));
}

} // namespace
} // namespace tarvo::sync
