/*
 * Checks DNS messages byte by byte, then runs the mDNS locator against an announcer in the same
 * process. A find returns what has been heard so far, so the first one starts the browsing and
 * comes back empty. The tests therefore repeat the find through waitUntil, which runs the event
 * loop between tries so that answers can arrive. The last test goes the whole way, from an
 * announcement to a session with the company's head.
 */
#include "head_link/dns_sd.h"
#include "head_link/head_link.h"
#include "head_link/mdns_head_locator.h"

#include "link_fixture.h"
#include "testing/head_link/mdns_announcer.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::head_link;
using namespace tarvo::head_link::test;
using tarvo::testing::MdnsAnnouncer;
using tarvo::testing::runTask;

namespace {

// Builds the 12-byte DNS header: id 0, the three given values as four hex digits each, and zero
// for the last two counts. The counts are not checked against what the caller appends, which lets
// a case claim a record that is cut short.
QByteArray mdnsHeader(quint16 flags, quint16 questions, quint16 answers)
{
    return QByteArray::fromHex(QStringLiteral("0000%1%2%3 0000 0000")
                                   .arg(flags, 4, 16, QLatin1Char('0'))
                                   .arg(questions, 4, 16, QLatin1Char('0'))
                                   .arg(answers, 4, 16, QLatin1Char('0'))
                                   .remove(QLatin1Char(' '))
                                   .toLatin1());
}

QList<Candidate> findNow(MdnsHeadLocator& locator)
{
    return runTask(locator.find());
}

} // namespace

TEST(DnsMessages, QueryWireForm)
{
    EXPECT_EQ(dns::query({{QStringLiteral("_tarvo-head._tcp.local"), dns::Ptr}}).toHex(),
              QByteArray("000000000001000000000000"
                         "0b5f746172766f2d68656164045f746370056c6f63616c00"
                         "000c0001"));
    // An escaped dot stays inside its label, so My.Head is one label of 7 bytes. The explicit
    // length 15 (1+7+1+5+1) keeps the closing zero byte in the comparison.
    EXPECT_EQ(dns::encodeName(QStringLiteral("My\\.Head.local")), QByteArray("\x07My.Head\x05local\x00", 15));
    // A DNS label holds at most 63 bytes, so one of 64 has no encoding.
    EXPECT_FALSE(dns::encodeName(QString(64, QLatin1Char('a')) + QStringLiteral(".local")));
}

TEST(DnsMessages, ReadsCompressedRecords)
{
    // A response: PTR _h._tcp.local -> "My.Head" + pointer, SRV of that name (pointer) -> host.local:7474,
    // A host.local (pointer) 192.168.1.4, and a TXT record that is skipped.
    QByteArray m = mdnsHeader(0x8400, 0, 4);
    // Compression pointers count from the start of the header, so offsets are noted while the
    // message grows; this one is 12. They must stay below 256, because the c0 byte written before
    // them leaves the high bits zero.
    const int typeAt = int(m.size());
    m += QByteArray("\x02_h\x04_tcp\x05local\x00", 15);
    m += QByteArray::fromHex("000c00010000007800");
    // The bytes just added end with the high byte of the rdlength. Its low byte comes next, so the
    // data starts at 36 + 1 = 37.
    const int ptrDataAt = int(m.size()) + 1;
    m += QByteArray("\x0a", 1); // rdlength 10: label (8) + pointer (2)
    m += QByteArray("\x07My.Head", 8) + QByteArray("\xc0", 1) + char(typeAt);
    m += QByteArray("\xc0", 1) + char(ptrDataAt);
    // The SRV data is 13 bytes (0d): priority, weight and port take 6, the label host 5 and the
    // pointer 2. Port 1d32 is 7474, and typeAt + 8 skips _h (3 bytes) and _tcp (5) to land on
    // local.
    m += QByteArray::fromHex("0021800100000078000d00000000" "1d32") + QByteArray("\x04host\xc0", 6) + char(typeAt + 8);
    const int hostAt = int(m.size()) - 7;
    m += QByteArray("\xc0", 1) + char(hostAt);
    m += QByteArray::fromHex("0001800100000078" "0004" "c0a80104");
    m += QByteArray("\xc0", 1) + char(hostAt);
    m += QByteArray::fromHex("0010800100000078" "0002" "0161");

    const auto message = dns::parse(m);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->response);
    ASSERT_EQ(message->records.size(), 3);
    EXPECT_EQ(message->records[0].name, QStringLiteral("_h._tcp.local"));
    EXPECT_EQ(message->records[0].target, QStringLiteral("My\\.Head._h._tcp.local"));
    EXPECT_EQ(message->records[1].type, dns::Srv);
    EXPECT_EQ(message->records[1].name, QStringLiteral("My\\.Head._h._tcp.local"));
    EXPECT_EQ(message->records[1].port, 7474);
    EXPECT_EQ(message->records[1].target, QStringLiteral("host.local"));
    EXPECT_EQ(message->records[2].address, QHostAddress(QStringLiteral("192.168.1.4")));
}

TEST(DnsMessages, RefusesMalformedMessages)
{
    // With a 12-byte header, pointer 0c names its own position and would loop if followed, while
    // 20 is offset 32 in a message of 18 bytes. The four zero bytes after a bad name fill the
    // place of type and class, so the name alone is at fault.
    const std::vector<QByteArray> cases{
        QByteArray("\x00\x00", 2),                                              // short header
        mdnsHeader(0x8400, 1, 0) + QByteArray("\x05lo", 3),                          // cut label
        mdnsHeader(0x8400, 1, 0) + QByteArray("\xc0\x0c", 2) + QByteArray(4, '\0'),  // pointer to itself
        mdnsHeader(0x8400, 1, 0) + QByteArray("\xc0\x20", 2) + QByteArray(4, '\0'),  // pointer forward
        mdnsHeader(0x8400, 1, 0) + QByteArray("\x40", 1) + QByteArray(4, '\0'),      // reserved label kind
        mdnsHeader(0x8400, 0, 1) + QByteArray("\x00", 1) + QByteArray::fromHex("0001000100000078000500"), // A of 5 bytes
        mdnsHeader(0x8400, 0, 1) + QByteArray("\x00", 1) + QByteArray::fromHex("000100010000007800ff"),   // data past the end
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_FALSE(dns::parse(cases[i])) << i;
}

TEST(MdnsLocator, FindsAHeadAnnouncedOnTheLoopbackAndForgetsItOnGoodbye)
{
    MdnsAnnouncer announcer(MdnsHeadLocator::kServiceType, QStringLiteral("Head of Toko Maju"),
                            QStringLiteral("toko-head.local"), 7474,
                            {QHostAddress(QStringLiteral("fe80::2")), QHostAddress(QStringLiteral("127.0.0.1"))});
    ASSERT_TRUE(announcer.isListening());
    MdnsHeadLocator locator;
    EXPECT_TRUE(findNow(locator).isEmpty()) << "the first find starts browsing";
    EXPECT_TRUE(locator.isBrowsing());
    ASSERT_TRUE(waitUntil([&] { return !findNow(locator).isEmpty(); }));
    EXPECT_GE(announcer.queries(), 1);
    // The link-local fe80::2 was announced too but gives no candidate; such an address cannot be
    // reached without naming a network interface.
    EXPECT_EQ(findNow(locator), (QList<Candidate>{{QStringLiteral("127.0.0.1"), 7474}}));

    announcer.goodbye();
    EXPECT_TRUE(waitUntil([&] { return findNow(locator).isEmpty(); }));
    runTask(locator.stop());
    EXPECT_FALSE(locator.isBrowsing());
}

TEST(MdnsLocator, NothingAnswersAndTheLocatorStopsCleanly)
{
    MdnsAnnouncer silent(MdnsHeadLocator::kServiceType, QStringLiteral("Quiet"), QStringLiteral("quiet.local"), 7474,
                         {QHostAddress(QStringLiteral("127.0.0.1"))});
    // Queries are still counted, which tells a locator that asked in vain from one that did not
    // ask.
    silent.answering = false;
    MdnsHeadLocator locator;
    EXPECT_TRUE(findNow(locator).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return silent.queries() >= 1; })) << "the locator asked";
    settle();
    EXPECT_TRUE(findNow(locator).isEmpty());
    runTask(locator.stop());
    EXPECT_FALSE(locator.isBrowsing());
    // A stopped locator starts afresh on the next find.
    EXPECT_TRUE(findNow(locator).isEmpty());
    EXPECT_TRUE(locator.isBrowsing());
    runTask(locator.stop());
}

TEST(MdnsLocator, HeadLinkReachesAHeadFoundOnTheNetwork)
{
    LinkCompany c;
    MdnsAnnouncer announcer(MdnsHeadLocator::kServiceType, QStringLiteral("Main head"), QStringLiteral("main.local"),
                            c.head.port(), {QHostAddress(QStringLiteral("127.0.0.1"))});
    HeadLinkOptions options;
    options.locators = {std::make_shared<MdnsHeadLocator>()};
    HeadLink link(c.tillKey, c.tillEnrolment(), options);
    EXPECT_THROW(runTask(link.connect()), sync::SocketError) << "nothing is known at the first search";
    std::shared_ptr<sync::SecureSession> session;
    // Each try searches again with whatever the locator has heard by then, so early failures are
    // expected and dropped.
    ASSERT_TRUE(waitUntil([&] {
        try {
            session = runTask(link.connect());
        } catch (const Error&) {
        }
        return session != nullptr;
    }));
    EXPECT_EQ(session->peer().device, c.company.headKey().deviceId());
    runTask(link.close());
    session.reset();
    settle();
}
