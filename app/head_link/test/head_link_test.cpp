/*
 * Exercises how a device finds its head and opens a session with it. Enrolled hosts and locators
 * supply candidates, the link dials them in turn and checks who answered, and a relay is the other
 * route. A connect leaves state behind that the next one uses: the last good address, whether the
 * relay was used, and the tokens left in the wallet. The tests therefore make their connects in a
 * fixed order on one link and count connections at the far end to see which route was taken.
 */
#include "head_link/head_link.h"
#include "head_link/mdns_head_locator.h"

#include "link_fixture.h"
#include "testing/relay/fake_relay.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::head_link;
using namespace tarvo::head_link::test;
using namespace std::chrono_literals;
using tarvo::testing::runTask;

namespace {

// Gives either outcome as text, so one comparison covers success and failure. The session is a
// local and is released on return; tests that need it afterwards call connect themselves.
QString failureOf(HeadLink& link)
{
    try {
        auto session = runTask(link.connect());
        return QStringLiteral("connected to ") + session->peer().device;
    } catch (const Error& e) {
        return e.toString();
    }
}

class HeadLinkTest : public ::testing::Test {
protected:
    LinkCompany c;
    // Noon lies far from midnight, where meetingDays yields a single day. The relay test relies on
    // this when it counts one request for each connect.
    FakeClock clock{QDateTime(QDate(2025, 3, 4), QTime(12, 0), QTimeZone::utc())};

    HeadLinkOptions options(std::vector<std::shared_ptr<HeadLocator>> locators = {})
    {
        HeadLinkOptions o;
        o.locators = std::move(locators);
        // The options hold the address of the fixture's clock, so a link built from them must not
        // outlive the fixture.
        o.clock = &clock;
        return o;
    }

    void TearDown() override { settle(); }
};

} // namespace

TEST(EnrolledHostsTest, HostTexts)
{
    // Unlike splitAddress, this reader never throws on these texts: a port that is missing, not a
    // number or above 65535 falls back to 7474 and the host is still used. An address with several
    // colons and no brackets is taken whole as the host.
    const std::vector<std::pair<QString, Candidate>> cases{
        {QStringLiteral("10.0.0.5"), {QStringLiteral("10.0.0.5"), 7474}},
        {QStringLiteral("10.0.0.5:9000"), {QStringLiteral("10.0.0.5"), 9000}},
        {QStringLiteral("10.0.0.5:x"), {QStringLiteral("10.0.0.5"), 7474}},
        {QStringLiteral("[fe80::1]:9000"), {QStringLiteral("fe80::1"), 9000}},
        {QStringLiteral("[fe80::1]"), {QStringLiteral("fe80::1"), 7474}},
        {QStringLiteral("[fe80::1]x"), {QStringLiteral("fe80::1"), 7474}},
        {QStringLiteral("fe80::1"), {QStringLiteral("fe80::1"), 7474}},
        {QStringLiteral("head.local:99999"), {QStringLiteral("head.local"), 7474}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(EnrolledHosts::candidateOf(text), expected) << text.toStdString();

    // The second argument is the port for hosts that name none: "a" gets 8000, while "b:1" keeps
    // its own port.
    EnrolledHosts hosts({QStringLiteral("a"), QStringLiteral("b:1")}, 8000);
    EXPECT_EQ(runTask(hosts.find()), (QList<Candidate>{{QStringLiteral("a"), 8000}, {QStringLiteral("b"), 1}}));
}

TEST(MeetingDays, NearMidnightAlsoTheNeighbouringDay)
{
    const auto at = [](int h, int m) { return QDateTime(QDate(2025, 3, 4), QTime(h, m), QTimeZone::utc()); };
    // The device and the head may disagree about the date near midnight, so the neighbouring day
    // is added after the device's own. At 23:45 that is the next day, at 0:10 the previous one;
    // exactly 0:30 is already outside the window.
    EXPECT_EQ(HeadLink::meetingDays(at(23, 45)), (QList<QDateTime>{at(23, 45), at(23, 45).addDays(1)}));
    EXPECT_EQ(HeadLink::meetingDays(at(0, 10)), (QList<QDateTime>{at(0, 10), at(0, 10).addDays(-1)}));
    EXPECT_EQ(HeadLink::meetingDays(at(12, 0)), (QList<QDateTime>{at(12, 0)}));
    EXPECT_EQ(HeadLink::meetingDays(at(0, 30)), (QList<QDateTime>{at(0, 30)}));
}

TEST(MdnsCandidates, PrefersAnIpv4Address)
{
    // The IPv4 address wins although it is listed second; IPv6 is used only when there is nothing
    // else.
    EXPECT_EQ(MdnsHeadLocator::candidateOf({QStringLiteral("fe80::2"), QStringLiteral("192.168.1.4")}, 7474),
              (Candidate{QStringLiteral("192.168.1.4"), 7474}));
    EXPECT_EQ(MdnsHeadLocator::candidateOf({QStringLiteral("fe80::2")}, 7000), (Candidate{QStringLiteral("fe80::2"), 7000}));
    EXPECT_FALSE(MdnsHeadLocator::candidateOf({}, 7474));
}

TEST_F(HeadLinkTest, NoWayToTheHead)
{
    HeadLink link(c.tillKey, c.tillEnrolment(), options());
    // This message means that there was nothing to dial. Once a candidate has been tried, the
    // error from that attempt is reported instead.
    EXPECT_EQ(failureOf(link), QStringLiteral("SocketError: No head found"));
}

TEST_F(HeadLinkTest, EnrolledTillOpensItsLinkFromTheEnrolledHosts)
{
    // The till enrols by code; the code names the head's service port.
    tarvo::testing::TestEnrolHead enrolHead(&c.company);
    const auto issued = enrolHead.issue(tarvo::testing::EnrolOffer{sync::DeviceRole::Staff, QStringLiteral("branch-1")});
    // Rebuilt to carry the service port of the head that accepts links, which is a different
    // server from the one that enrols. Addresses and token stay, so enrolment still reaches the
    // issuing head.
    const sync::EnrolmentQr code(issued.company(), issued.root(), issued.head(), issued.addrs(), issued.token(),
                                 issued.role(), c.head.port());
    // Started before the device enrols, because the head has to be serving by the time it is
    // dialled.
    auto serving = enrolHead.serveNext();
    const DeviceEnrolment enrolment = runTask(enrolWithHead(code.toString(), c.tillKey, sync::DeviceRole::Staff));
    // Lets the head side finish, and brings out any error it threw.
    runTask(std::move(serving));
    EXPECT_EQ(enrolment.hosts, QStringList{QStringLiteral("127.0.0.1:%1").arg(c.head.port())});

    // Without a locator, the hosts kept by the enrolment are the only route.
    HeadLink link(c.tillKey, enrolment, options());
    const auto session = runTask(link.connect());
    EXPECT_EQ(session->peer().device, c.company.headKey().deviceId());
    EXPECT_FALSE(link.relayed());
    EXPECT_EQ(link.lastGood(), local(c.head.port()));
    // The head may count its session slightly after the device's connect returns, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return c.head.sessions() == 1; }));
}

TEST_F(HeadLinkTest, LastGoodAddressComesFirst)
{
    tarvo::testing::ClosingListener dead;
    // The dead address comes first, so the first connect has to go through it before it reaches
    // the head.
    auto locator = std::make_shared<FixedLocator>(QList<Candidate>{local(dead.port()), local(c.head.port())});
    HeadLink link(c.tillKey, c.tillEnrolment(), options({locator}));

    auto first = runTask(link.connect());
    EXPECT_EQ(dead.connections(), 1);
    EXPECT_EQ(link.lastGood(), local(c.head.port()));

    auto second = runTask(link.connect());
    // The locator's order has not changed; a count that stays at 1 shows that the remembered
    // address was put ahead of it.
    EXPECT_EQ(dead.connections(), 1) << "the last good address answered first";
    EXPECT_TRUE(waitUntil([&] { return c.head.sessions() == 2; }));
}

TEST_F(HeadLinkTest, DuplicatesAreTriedOnceAndFailingLocatorsAreSkipped)
{
    tarvo::testing::ClosingListener dead;
    auto failing = std::make_shared<FixedLocator>();
    failing->fail = true;
    auto first = std::make_shared<FixedLocator>(QList<Candidate>{local(dead.port())});
    auto second = std::make_shared<FixedLocator>(QList<Candidate>{local(dead.port())});
    // Two locators offer the same address, which must lead to one dial. The failing locator comes
    // first, to show that its error does not stop the others from being asked.
    HeadLink link(c.tillKey, c.tillEnrolment(), options({failing, first, second}));
    // The error comes from the dial and not from the locator that failed.
    EXPECT_TRUE(failureOf(link).startsWith(QStringLiteral("SessionRejected: ")));
    EXPECT_EQ(dead.connections(), 1);
    EXPECT_EQ(failing->finds, 1);
}

TEST_F(HeadLinkTest, HeadsThatAreNotItsOwnAreSkipped)
{
    // Another company's head (same secret, foreign certificate), then a branch head of this
    // company, then the till's own head.
    tarvo::testing::EnrolCompany other(QStringLiteral("other"));
    tarvo::testing::TestDevice foreignHead{std::make_shared<sync::P256SoftwareKey>(other.headKey()), other.headChain()};
    // The foreign head has the right secret, so only its certificate can give it away.
    tarvo::testing::LinkHead foreign(tarvo::testing::HeadSetup{foreignHead, c.company.secret(), other.anchor()});
    const auto branchHead = c.branchHead(QStringLiteral("head-b9"), QStringLiteral("branch-9"));
    tarvo::testing::LinkHead branch(tarvo::testing::HeadSetup{branchHead, c.company.secret(), c.company.anchor()});

    // The order matters for the message below: the error of the last candidate is reported, and
    // here that is the branch head.
    auto onlyStrangers = std::make_shared<FixedLocator>(QList<Candidate>{local(foreign.port()), local(branch.port())});
    HeadLink strangers(c.tillKey, c.tillEnrolment(), options({onlyStrangers}));
    EXPECT_EQ(failureOf(strangers), QStringLiteral("SessionRejected: head-b9 is not its head"));
    // The foreign head never got as far as an open session.
    EXPECT_EQ(foreign.sessions(), 0);

    auto all = std::make_shared<FixedLocator>(
        QList<Candidate>{local(foreign.port()), local(branch.port()), local(c.head.port())});
    HeadLink link(c.tillKey, c.tillEnrolment(), options({all}));
    EXPECT_EQ(failureOf(link), QStringLiteral("connected to ") + c.company.headKey().deviceId());
    EXPECT_EQ(link.lastGood(), local(c.head.port()));
}

TEST_F(HeadLinkTest, DeviceOfABranchHeadAcceptsOnlyThatHead)
{
    const auto branchHead = c.branchHead(QStringLiteral("head-b1"), QStringLiteral("branch-1"));
    tarvo::testing::LinkHead branch(tarvo::testing::HeadSetup{branchHead, c.company.secret(), c.company.anchor()});
    // A till certified by the branch head.
    auto key = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("till-b1")));
    // The issuer is the branch head and its key signs below. This link in the chain is what ties
    // the till to that head.
    sync::DeviceCertificate draft{c.company.id(), key->deviceId(), sync::DeviceRole::Staff, QStringLiteral("branch-1"),
                                  std::nullopt, key->publicKey(), branchHead.id(), 1735689600000, std::nullopt};
    const sync::CertificateChain chain{tarvo::testing::EnrolCompany::certify(draft, *branchHead.key),
                                       branchHead.chain.first(), branchHead.chain.at(1)};
    // The rest of the main till's record is kept, so only the chain decides which head is
    // accepted.
    DeviceEnrolment enrolment = c.tillEnrolment();
    enrolment.chain = chain;

    auto locator = std::make_shared<FixedLocator>(QList<Candidate>{local(c.head.port()), local(branch.port())});
    HeadLink link(key, enrolment, options({locator}));
    EXPECT_EQ(link.branchHeadId(), QStringLiteral("head-b1"));
    EXPECT_EQ(failureOf(link), QStringLiteral("connected to head-b1"));
    // The session with the main head did open, as its certificate is valid for the company; the
    // till refused it afterwards because it is not the head that certified it.
    EXPECT_EQ(c.head.sessions(), 1) << "the main head answered first and was refused";

    // A device without a branch-head issuer refuses every branch head.
    auto onlyBranch = std::make_shared<FixedLocator>(QList<Candidate>{local(branch.port())});
    HeadLink mainTill(c.tillKey, c.tillEnrolment(), options({onlyBranch}));
    EXPECT_FALSE(mainTill.branchHeadId());
    EXPECT_EQ(failureOf(mainTill), QStringLiteral("SessionRejected: head-b1 is not its head"));
}

TEST_F(HeadLinkTest, RelayWhenTheNetworkHasNoHeadAndRelayFirstAfterwards)
{
    tarvo::testing::FakeRelay relay;
    const sync::RelayToken token(QStringLiteral("kid-1"), QByteArray("m"), QByteArray("s"));
    // A single token, so that the second dial finds the wallet empty.
    auto wallet = std::make_shared<sync::TokenWallet>(std::vector<sync::RelayToken>{token});
    // Finds nothing at first, which leaves the relay as the only route.
    auto locator = std::make_shared<FixedLocator>();
    HeadLinkOptions o = options({locator});
    o.tokens = wallet;
    HeadLink link(c.tillKey, c.tillEnrolment({}, relay.baseUrl()), o);
    // Both ends derive the point from the company secret and the time, so the test can work out
    // where the link will dial.
    const QString point = c.company.secret().meetingPoint(clock.now());

    // The head's end has to be waiting before the device dials, as a relay with nobody at the
    // point fails.
    c.head.serve(relay.host(point));
    auto first = runTask(link.connect());
    EXPECT_TRUE(link.relayed());
    ASSERT_EQ(relay.requests.size(), 1);
    EXPECT_EQ(relay.requests[0].path, QStringLiteral("/v1/dial/") + point);
    EXPECT_EQ(relay.requests[0].authorization, token.header().toUtf8());
    // Dialling the relay takes the token out of the wallet.
    EXPECT_TRUE(wallet->tokens().empty());
    first.reset();

    // The relay is dialled first now, even with the head on the network.
    locator->candidates = {local(c.head.port())};
    // The earlier wait was used up by the first pairing, so the head has to wait again.
    c.head.serve(relay.host(point));
    runTask(link.connect());
    EXPECT_TRUE(link.relayed());
    EXPECT_EQ(c.head.connections(), 0);
    EXPECT_EQ(relay.requests.size(), 2);
    // With the wallet empty the relay is still dialled, just without an authorization header.
    EXPECT_TRUE(relay.requests[1].authorization.isEmpty());

    // Nobody waits at the meeting point: the network route answers, and is first again.
    runTask(link.connect());
    EXPECT_FALSE(link.relayed());
    EXPECT_EQ(c.head.connections(), 1);
}

TEST_F(HeadLinkTest, RelayReplacedWhileTheLinkLives)
{
    tarvo::testing::FakeRelay relay;
    // The record names no relay and the locator finds nothing, so the first connect has no route
    // at all.
    HeadLink link(c.tillKey, c.tillEnrolment(), options({std::make_shared<FixedLocator>()}));
    EXPECT_EQ(failureOf(link), QStringLiteral("SocketError: No head found"));
    // Takes effect at the next connect, without building a new link.
    link.setRelay(relay.baseUrl());
    c.head.serve(relay.host(c.company.secret().meetingPoint(clock.now())));
    EXPECT_EQ(failureOf(link), QStringLiteral("connected to ") + c.company.headKey().deviceId());

    // A relay that pairs nobody reports its own failure.
    EXPECT_TRUE(failureOf(link).startsWith(QStringLiteral("RelayUnavailable: ")));
}
