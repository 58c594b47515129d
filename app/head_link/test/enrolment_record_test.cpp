/*
 * Checks how a device enrols with a head and what record it keeps. The record tests take a
 * DeviceEnrolment through JSON and back and probe which odd entries are forgiven and which throw.
 * The enrolment tests let a test head issue a code, sometimes rewrite that code, then run head and
 * device together and compare what both sides report. The failure tests dial loopback ports that
 * refuse or hang and check which error reaches the caller.
 */
#include "core/base64.h"
#include "head_link/device_enrolment.h"
#include "sync/identity/revocation_source.h"

#include "testing/enrol/enrol_head.h"
#include "testing/run_task.h"

#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::head_link;
using namespace std::chrono_literals;
using sync::DeviceRole;
using tarvo::testing::EnrolCompany;
using tarvo::testing::EnrolOffer;
using tarvo::testing::HeadOutcome;
using tarvo::testing::runTask;
using tarvo::testing::TestEnrolHead;

namespace {

// Json keeps its keys in the order they were written, so this list shows the order of the stored
// record and not an alphabetical one.
QStringList keysOf(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

// A port on which nothing listens.
quint16 closedPort()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port. The number has to be read before close(), as a
    // server that no longer listens reports 0.
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// A listener whose accept queue is full: new connections hang until they time out.
class FullListener {
public:
    FullListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the kernel picks one at bind; getsockname below then tells
        // which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 0);
        // Goes in as the size of the buffer and comes back as the size written, so it must be set
        // before the call.
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Even with a backlog of 0 Linux queues a connection, so several are opened to fill the
        // queue. None is ever accepted, which leaves later attempts without an answer.
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because a connect that finds the queue full would otherwise hang this
            // constructor.
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            // The sockets stay open until the destructor, so that they keep their places in the
            // queue.
            m_fillers.push_back(client);
        }
    }
    ~FullListener()
    {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};

// The same code with other addresses, service port or role (the one-time token stays).
sync::EnrolmentQr rewrite(const sync::EnrolmentQr& code, QStringList addrs, qint64 sp, std::optional<DeviceRole> role = {})
{
    // Without a role the code keeps its own. Only the code changes: the head still holds the offer
    // it issued, so a test can make the two disagree.
    return sync::EnrolmentQr(code.company(), code.root(), code.head(), std::move(addrs), code.token(),
                             role.value_or(code.role()), sp);
}

// What both sides report of one attempt. On the device side either the enrolment is set or failure
// holds the error text; an error thrown on the head side ends up in head.refusal.
struct Enrolled {
    HeadOutcome head;
    std::optional<DeviceEnrolment> enrolment;
    QString failure;
};

// Turns errors from either side into text, so a test can inspect both after one run. The strings
// are taken by value because a coroutine needs its parameters after it has suspended; the head is
// a bare pointer and must outlive the task.
QCoro::Task<Enrolled> enrolBoth(TestEnrolHead* head, QString code, std::shared_ptr<sync::DeviceSigner> signer,
                                DeviceRole role, std::optional<QByteArray> approvalKey = std::nullopt,
                                QString label = {})
{
    Enrolled result;
    // A QCoro task starts running when it is called, so the head gets going before the device
    // dials. Awaiting it here instead would wait for a device that has not started yet.
    auto serving = head->serveNext();
    try {
        auto enrolling = enrolWithHead(code, signer, role, approvalKey, label);
        result.enrolment = co_await std::move(enrolling);
    } catch (const Error& e) {
        result.failure = e.toString();
    }
    // A separate try block, so the head's outcome is collected even when the device has failed.
    try {
        result.head = co_await std::move(serving);
    } catch (const Error& e) {
        result.head.refusal = e.toString();
    }
    co_return result;
}

class EnrolWithHead : public ::testing::Test {
protected:
    EnrolCompany company;
    // Declared after the company because it takes its address: members are built in this order and
    // destroyed in reverse.
    TestEnrolHead head{&company};
    std::shared_ptr<sync::P256SoftwareKey> key =
        std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("till-1")));

    // Passes the code as text, so reading it is part of what is tested. The role is what the
    // device asks for and is given apart from the role inside the code.
    Enrolled enrol(const sync::EnrolmentQr& code, DeviceRole role)
    {
        return runTask(enrolBoth(&head, code.toString(), key, role));
    }
};

// A record without its optional settings, which tests add as they need them. Each call generates a
// new key, so two samples carry different certificates; a test that compares records has to hold
// on to one sample.
DeviceEnrolment sampleEnrolment(const EnrolCompany& company)
{
    const auto key = sync::P256SoftwareKey::generate(QStringLiteral("till-1"));
    return DeviceEnrolment{company.chainFor(QStringLiteral("till-1"), key.publicKey(), DeviceRole::Staff,
                                            QStringLiteral("branch-1")),
                           company.anchor(),
                           sync::CompanySecret(QByteArray(32, '\x05'), 0),
                           {QStringLiteral("10.0.0.5"), QStringLiteral("[fe80::1]:9000")},
                           std::nullopt,
                           std::nullopt,
                           std::nullopt,
                           std::nullopt};
}

} // namespace

TEST(DeviceEnrolmentJson, MinimalRecordWritesOnlyWhatIsSet)
{
    EnrolCompany company;
    const DeviceEnrolment enrolment = sampleEnrolment(company);
    const Json json = enrolment.toJson();
    // A secret of generation 0 writes no secretGen, and the unset options write no null entries.
    EXPECT_EQ(keysOf(json), (QStringList{"chain", "company", "root", "secret", "hosts"}));
    EXPECT_EQ(json::getString(json, "secret"), base64::encodeUrl(QByteArray(32, '\x05')));
    EXPECT_EQ(json::getString(json, "root"), base64::encodeUrl(company.anchor().rootKey));
    EXPECT_EQ(json.at("chain").at(0), enrolment.chain.first().toJson());
    EXPECT_TRUE(json.at("chain").at(0).contains("sig"));

    // Goes through text and not just the Json tree, so the written form itself is tested. The
    // missing secretGen reads back as generation 0.
    const DeviceEnrolment back = DeviceEnrolment::fromJson(json::parse(json::dump(json)));
    EXPECT_EQ(back, enrolment);
    EXPECT_EQ(back.secret.generation(), 0);
    EXPECT_EQ(back.branchId(), QStringLiteral("branch-1"));
}

TEST(DeviceEnrolmentJson, FullRecordMixesKeyStylesInOrder)
{
    EnrolCompany company;
    const auto approvalKey = sync::P256SoftwareKey::generate(QStringLiteral("a"));
    // Each with-call returns a changed record, so the calls can be chained. The two names are set
    // directly, on a copy, because this record is const.
    const DeviceEnrolment enrolment = sampleEnrolment(company)
                                          .withSecret(sync::CompanySecret(QByteArray(32, '\x09'), 3))
                                          .withRelay(QUrl(QStringLiteral("wss://relay.example/base")))
                                          .withApproval(company.approvalFor(QStringLiteral("till-1"), approvalKey.publicKey()));
    DeviceEnrolment named = enrolment;
    named.companyName = QStringLiteral("Toko Maju");
    named.branchName = QStringLiteral("Cabang Satu");
    const Json json = named.toJson();
    // The stored format mixes secretGen with company_name. Both spellings and their order are part
    // of it, so making them uniform would break this check.
    EXPECT_EQ(keysOf(json), (QStringList{"chain", "company", "root", "secret", "secretGen", "hosts", "relay", "approval",
                                         "company_name", "branch_name"}));
    EXPECT_EQ(json.at("secretGen"), 3);
    EXPECT_EQ(json.at("relay"), "wss://relay.example/base");
    EXPECT_EQ(DeviceEnrolment::fromJson(json), named);
}

TEST(DeviceEnrolmentJson, LenientAndStrictEntries)
{
    EnrolCompany company;
    const Json good = sampleEnrolment(company).toJson();

    // A relay or approval of the wrong type reads as absent, and null counts as not given. One bad
    // optional entry thus does not cost the device its whole record.
    Json odd = good;
    odd["relay"] = 5;
    odd["approval"] = "not a map";
    odd["secretGen"] = nullptr;
    odd["company_name"] = nullptr;
    const DeviceEnrolment read = DeviceEnrolment::fromJson(odd);
    EXPECT_FALSE(read.relay);
    EXPECT_FALSE(read.approval);
    EXPECT_FALSE(read.companyName);

    // Each function spoils one entry of a fresh copy. Note the contrast with the lenient cases: a
    // null secretGen is accepted, but the string "1" throws.
    const std::vector<std::function<void(Json&)>> typeErrors{
        [](Json& j) { j.erase("company"); },
        [](Json& j) { j.erase("chain"); },
        [](Json& j) { j["chain"] = Json::array({"x"}); },
        [](Json& j) { j["secretGen"] = "1"; },
        [](Json& j) { j["hosts"] = "10.0.0.5"; },
        [](Json& j) { j["hosts"] = Json::array({5}); },
        [](Json& j) { j["company_name"] = 5; },
    };
    // The index goes into the failure message, since a lambda has no name to print.
    for (std::size_t i = 0; i < typeErrors.size(); ++i) {
        Json broken = good;
        typeErrors[i](broken);
        EXPECT_THROW(DeviceEnrolment::fromJson(broken), TypeError) << i;
    }
    // The entry has the right type but holds 31 bytes where 32 are needed, hence a FormatError and
    // not a TypeError.
    Json shortSecret = good;
    shortSecret["secret"] = base64::encodeUrl(QByteArray(31, 'x'));
    EXPECT_THROW(DeviceEnrolment::fromJson(shortSecret), FormatError);
    EXPECT_THROW(DeviceEnrolment::fromJson(Json::array()), TypeError);
}

TEST(DeviceEnrolmentJson, DirectoryHoldsTheOwnChain)
{
    EnrolCompany company;
    const DeviceEnrolment enrolment = sampleEnrolment(company);
    const auto directory = enrolment.directory();
    // The device can look itself up, because the directory is filled from the record's own chain.
    EXPECT_EQ(directory->publicKeyOf(QStringLiteral("till-1")), enrolment.certificate().key);
    EXPECT_TRUE(directory->certificateOf(QStringLiteral("till-1")));
    // With a revocation source that lists the device, the same chain no longer yields its
    // certificate.
    const auto revoking = enrolment.directory(
        std::make_shared<sync::RevokedDeviceSet>(QSet<QString>{QStringLiteral("till-1")}));
    EXPECT_FALSE(revoking->certificateOf(QStringLiteral("till-1")));
}

TEST(SplitAddress, Table)
{
    EXPECT_EQ(splitAddress(QStringLiteral("10.0.0.5:7475")), std::make_pair(QStringLiteral("10.0.0.5"), quint16(7475)));
    // The brackets only separate the colons of an IPv6 address from the port and are not part of
    // the returned host.
    EXPECT_EQ(splitAddress(QStringLiteral("[fe80::1]:7475")), std::make_pair(QStringLiteral("fe80::1"), quint16(7475)));
    EXPECT_EQ(splitAddress(QStringLiteral("head.local:1")), std::make_pair(QStringLiteral("head.local"), quint16(1)));
    // The port is required and must fit 16 bits, so a bare host and 70000 are both refused. The
    // error carries the whole text as its source, which lets a caller show what was wrong.
    for (const char* bad : {"10.0.0.5", "10.0.0.5:", "10.0.0.5:x", "10.0.0.5:70000", "10.0.0.5:-1"}) {
        try {
            splitAddress(QString::fromLatin1(bad));
            ADD_FAILURE() << bad;
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Not host:port"));
            EXPECT_EQ(e.source(), QString::fromLatin1(bad));
        }
    }
}

TEST_F(EnrolWithHead, StaffTillTakesItsChainSecretAndSettings)
{
    Json names = Json::object();
    names["company"] = "Toko Maju";
    names["branch"] = "Cabang Satu";
    const auto code = head.issue(EnrolOffer{DeviceRole::Staff, QStringLiteral("branch-1"), std::nullopt, false, names,
                                            {sync::RelayToken(QStringLiteral("k"), "m", "s")},
                                            QStringLiteral("wss://relay.example/")});
    const Enrolled result = enrol(code, DeviceRole::Staff);
    ASSERT_TRUE(result.enrolment) << result.failure.toStdString();
    // Checked apart from the device's result, since the head reaches its own verdict.
    EXPECT_TRUE(result.head.enrolled()) << result.head.refusal.toStdString();
    const DeviceEnrolment& e = *result.enrolment;
    EXPECT_EQ(e.certificate().device, QStringLiteral("till-1"));
    EXPECT_EQ(e.branchId(), QStringLiteral("branch-1"));
    EXPECT_EQ(e.anchor, company.anchor());
    EXPECT_EQ(e.secret, company.secret());
    // The port dialled for enrolment is not kept. The bare host stands for the default service
    // port, 7474.
    EXPECT_EQ(e.hosts, QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(e.relay, QUrl(QStringLiteral("wss://relay.example/")));
    EXPECT_EQ(e.companyName, QStringLiteral("Toko Maju"));
    EXPECT_EQ(e.branchName, QStringLiteral("Cabang Satu"));
    // The fixture passes no label, and the head sees that as an empty string.
    EXPECT_EQ(result.head.label, QString());
}

TEST_F(EnrolWithHead, TriesTheNextAddressWhenOneRefuses)
{
    const auto issued = head.issue(EnrolOffer{DeviceRole::Staff, QStringLiteral("branch-1")});
    // The first address refuses the connection and the second is the head. The service port 9000
    // is never dialled here; it only shapes the hosts that are kept.
    const auto code = rewrite(issued,
                              {QStringLiteral("127.0.0.1:%1").arg(closedPort()), QStringLiteral("127.0.0.1:%1").arg(head.port())},
                              9000);
    const Enrolled result = enrol(code, DeviceRole::Staff);
    ASSERT_TRUE(result.enrolment) << result.failure.toStdString();
    EXPECT_EQ(result.enrolment->hosts, (QStringList{QStringLiteral("127.0.0.1:9000"), QStringLiteral("127.0.0.1:9000")}));
}

TEST(EnrolOverHosts, KeptHostsFollowTheServicePort)
{
    EnrolCompany company;
    TestEnrolHead head(&company);
    const auto key = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("m-1")));
    for (const qint64 sp : {qint64(7474), qint64(9000)}) {
        // Issued inside the loop because the token in a code works once, so each round needs its
        // own.
        const auto issued = head.issue(EnrolOffer{DeviceRole::Member, std::nullopt, QStringLiteral("person-1")});
        // The second address is never dialled: the first one answers.
        const auto code = rewrite(issued, {QStringLiteral("127.0.0.1:%1").arg(head.port()), QStringLiteral("[fe80::1]:7475")}, sp);
        const Enrolled result = runTask(enrolBoth(&head, code.toString(), key, DeviceRole::Member));
        ASSERT_TRUE(result.enrolment) << result.failure.toStdString();
        // At 7474 the port is left out and an IPv6 address also loses its brackets. For another
        // port they come back, as in [fe80::1]:9000, so that the last colon clearly starts the
        // port.
        const QStringList expected = sp == 7474
            ? QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("fe80::1")}
            : QStringList{QStringLiteral("127.0.0.1:9000"), QStringLiteral("[fe80::1]:9000")};
        EXPECT_EQ(result.enrolment->hosts, expected);
    }
}

TEST(EnrolWithHeadFailures, AddressesAndConnections)
{
    EnrolCompany company;
    TestEnrolHead head(&company);
    const auto key = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("t")));
    // One code serves all the cases below, because none of them gets as far as spending its token
    // at the head.
    const auto issued = head.issue(EnrolOffer{DeviceRole::Staff, QStringLiteral("b")});
    // Runs only the device side. The head's serveNext is not called, as each case has to fail
    // before or while connecting. "enrolled" matches none of the expected errors, so an unexpected
    // success shows up.
    const auto failureOf = [&](const sync::EnrolmentQr& code, EnrolTimings timings = {}) {
        try {
            runTask(enrolWithHead(code.toString(), key, DeviceRole::Staff, std::nullopt, {}, timings));
        } catch (const Error& e) {
            return e.toString();
        }
        return QStringLiteral("enrolled");
    };

    // A malformed address fails before any connection, even behind a good one.
    EXPECT_EQ(failureOf(rewrite(issued, {QStringLiteral("127.0.0.1:%1").arg(head.port()), QStringLiteral("10.0.0.5")}, 7474)),
              QStringLiteral("FormatError: Not host:port"));
    EXPECT_EQ(failureOf(rewrite(issued, {}, 7474)), QStringLiteral("SocketError: The code names no address"));

    const quint16 closed = closedPort();
    // Only the start is compared.
    EXPECT_TRUE(failureOf(rewrite(issued, {QStringLiteral("127.0.0.1:%1").arg(closed)}, 7474))
                    .startsWith(QStringLiteral("SocketError: Connection refused")));

    // Addresses that never answer: each waits its connect limit, the last time-out is reported.
    FullListener first;
    // Two listeners, so that the port in the message shows which of the time-outs was reported.
    FullListener second;
    QThread::msleep(50); // lets the kernel queue the fillers
    EnrolTimings quick;
    quick.connect = 150ms;
    QElapsedTimer elapsed;
    elapsed.start();
    const QString timedOut = failureOf(rewrite(issued,
                                               {QStringLiteral("127.0.0.1:%1").arg(first.port()),
                                                QStringLiteral("127.0.0.1:%1").arg(second.port())},
                                               7474),
                                       quick);
    EXPECT_EQ(timedOut.toStdString(),
              QStringLiteral("SocketError: Connection timed out (127.0.0.1:%1)").arg(second.port()).toStdString());
    // Two waits of 150 ms in a row make 300; 290 leaves a little room for timer rounding. Dialling
    // both at once, or stopping after the first, would take only about 150 and fail here.
    EXPECT_GE(elapsed.elapsed(), 290);
}

TEST_F(EnrolWithHead, CertificateMustBeOfTheRoleAskedFor)
{
    struct Case {
        EnrolOffer offer;
        DeviceRole codeRole; // the role the code claims (and the device asks for)
        QString failure;
    };
    // A staff certificate needs a branch and an owner certificate must not have one. In the last
    // case the code claims a member while the head certifies an admin; the message names the role
    // in the certificate, not the one asked for.
    const std::vector<Case> cases{
        {EnrolOffer{DeviceRole::Staff}, DeviceRole::Staff, QStringLiteral("EnrolmentRejected: The code enrols a staff")},
        {EnrolOffer{DeviceRole::Owner, QStringLiteral("branch-1")}, DeviceRole::Owner,
         QStringLiteral("EnrolmentRejected: The code enrols a owner")},
        {EnrolOffer{DeviceRole::Admin}, DeviceRole::Member, QStringLiteral("EnrolmentRejected: The code enrols a admin")},
    };
    for (const Case& c : cases) {
        // A fresh code for each case, since the head takes part and a token is good for one
        // attempt.
        const auto issued = head.issue(c.offer);
        const auto code = rewrite(issued, issued.addrs(), 7474, c.codeRole);
        const Enrolled result = enrol(code, c.codeRole);
        EXPECT_FALSE(result.enrolment);
        EXPECT_EQ(result.failure.toStdString(), c.failure.toStdString());
    }
}
