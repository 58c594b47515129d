/*
 * Runs the test head as a real child process and connects to it over TCP as a till would. The main
 * test waits for the ready line, reads the enrolment code from its file, enrols a till, exchanges
 * batches both ways and makes remote calls; then it stops the head and starts another over the
 * same folder. The till and its replica live through both runs, so the second exchange shows what
 * the head kept. A second test checks how the program ends when it cannot listen.
 */
#include "head_link/device_enrolment.h"
#include "pos_till/till_schema.h"
#include "sync/crypto/pin_hasher.h"
#include "sync/enrolment/enrolment.h"
#include "sync/replication/exchange.h"
#include "sync/transport/call_client.h"
#include "sync/transport/frame_channel.h"
#include "sync/transport/secure_session.h"
#include "testing/head_program/test_head_program.h"
#include "testing/replica/test_replica.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using tarvo::testing::runTask;
using tarvo::testing::SeededCompany;
using namespace tarvo;
using namespace std::chrono_literals;

// Listening on port 0 lets the system pick a free port. The probe closes on return, which frees
// the port for the head to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The test head as a child process on a free port, over a data folder and a code file.
class RunningHead {
public:
    // Starts the program without waiting for it; call `waitUntilReady` before connecting. The
    // output channels stay separate so that the ready line is looked for in standard output alone
    // and errors can be shown apart.
    RunningHead(const QString& dataFolder, const QString& codeFile, quint16 port)
    {
        m_process.setProgram(QStringLiteral(TARVO_TEST_HEAD_PATH));
        m_process.setArguments({QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"), dataFolder,
                                QStringLiteral("--code-file"), codeFile});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
    }
    // A failed assertion leaves the test before `terminate` is reached. The child is then killed
    // here, so that it does not keep running on its port and data folder.
    ~RunningHead()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Reads what the program prints until its ready line; false when it ends or stays silent.
    bool waitUntilReady()
    {
        // Output is gathered across reads because the ready line may arrive in pieces. An ended
        // process gives up only when no bytes are left to read, so its last output still counts.
        // Each wait may take up to 60 seconds, and the limit starts anew with every piece of
        // output.
        while (!m_output.contains("Ready.")) {
            if (m_process.state() == QProcess::NotRunning && !m_process.bytesAvailable())
                return false;
            if (!m_process.waitForReadyRead(60000) && !m_process.bytesAvailable())
                return false;
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }

    // SIGTERM, then the exit code (-1 when it did not end in time or crashed).
    int terminate()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(30000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        m_output += m_process.readAllStandardOutput();
        return m_process.exitCode();
    }

    QString output() const { return QString::fromUtf8(m_output); }
    // Reading takes the text out of the process, so a second call returns only what was printed
    // since. `output` differs: it returns all that was gathered so far.
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Returns an empty string when the file cannot be opened; the line end around the code is trimmed
// off.
QString readCode(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// A till enrolled with the running head: its key, enrolment and replica with the till's tables.
struct EnrolledTill {
    std::shared_ptr<sync::P256SoftwareKey> key;
    std::optional<head_link::DeviceEnrolment> enrolment;
    std::shared_ptr<sync::CertificateDirectory> directory;
    std::unique_ptr<tarvo::testing::TestReplica> replica;
};

// The enrolment has to come first: it gives the company, the branch and the certificate directory
// the replica is opened with. The code must be for a branch, as the branch id is read without a
// check. Replica and sessions share one directory and one key.
EnrolledTill enrol(const QString& code, const QString& replicaPath)
{
    EnrolledTill till;
    till.key = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("till-1")));
    till.enrolment = runTask(head_link::enrolWithHead(code, till.key, sync::DeviceRole::Staff, std::nullopt,
                                                      QStringLiteral("Front till")),
                             60s);
    till.directory = till.enrolment->directory();
    tarvo::testing::TestReplicaOptions options;
    options.company = till.enrolment->anchor.company;
    options.scopes = till::tillScopes(*till.enrolment->branchId());
    options.keys = till.directory;
    options.schema = till::tillSchema();
    options.manifest = till::tillManifest();
    till.replica = tarvo::testing::openTestReplica(replicaPath, till.key, options);
    return till;
}

// The till is passed by pointer and read again after the connection is made, so it must stay alive
// until the task has ended. Callers ensure this by running the task to its end at once.
QCoro::Task<std::shared_ptr<sync::SecureSession>> openSession(const EnrolledTill* till, quint16 port)
{
    auto connecting = sync::SocketFrameChannel::connect(QStringLiteral("127.0.0.1"), port, 10s);
    std::shared_ptr<sync::FrameChannel> channel = co_await std::move(connecting);
    // The till shows its certificate chain and key, and checks the head against the anchor and
    // directory from its enrolment. The enrolment's secret is part of the opening too.
    auto opening = sync::initiateSession(channel, till->enrolment->anchor, till->directory,
                                         sync::SessionIdentity(till->enrolment->chain, till->key), nullptr,
                                         till->enrolment->secret);
    co_return co_await std::move(opening);
}

// Each exchange connects and opens a session of its own, so it also works after the head has been
// restarted.
QCoro::Task<sync::SyncResult> exchangeWithHead(const EnrolledTill* till, quint16 port)
{
    auto opening = openSession(till, port);
    std::shared_ptr<sync::SecureSession> session = co_await std::move(opening);
    auto exchanging = sync::exchange(session, till->directory, till->replica->shared());
    co_return co_await std::move(exchanging);
}

class HeadProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The test creates neither this folder nor the one that holds the code file; the program has
    // to make both.
    QString dataFolder() const { return dir.filePath(QStringLiteral("head")); }
    QString codeFile() const { return dir.filePath(QStringLiteral("till/local-till.code")); }

    QTemporaryDir dir;
};

TEST_F(HeadProgramTest, ATillEnrolsAndReceivesTheSeededCompanyAndARestartServesTheSameCompany)
{
    // Both runs use this one port, because the till goes on connecting to it after the restart.
    // `till` and `root` are declared outside the block for the same reason: they are compared with
    // the second run.
    const quint16 port = freePort();
    EnrolledTill till;
    QByteArray root;
    {
        RunningHead head(dataFolder(), codeFile(), port);
        ASSERT_TRUE(head.waitUntilReady()) << head.output().toStdString() << head.errors().toStdString();
        EXPECT_TRUE(head.output().contains(QStringLiteral("Cashier: Sari, PIN 1234"))) << head.output().toStdString();
        EXPECT_TRUE(head.output().contains(QStringLiteral("127.0.0.1:%1").arg(port))) << head.output().toStdString();

        const QString code = readCode(codeFile());
        // The code is parsed before use to check that it is for a staff device and names this
        // head's port. Its root is kept to recognise the same company later.
        const sync::EnrolmentQr qr = sync::EnrolmentQr::parse(code);
        EXPECT_EQ(qr.role(), sync::DeviceRole::Staff);
        EXPECT_EQ(qr.sp(), port);
        root = qr.root();

        till = enrol(code, dir.filePath(QStringLiteral("till.db")));
        EXPECT_EQ(till.enrolment->branchId(), SeededCompany::kBranch);
        EXPECT_EQ(till.enrolment->companyName, SeededCompany::kCompanyName);
        EXPECT_EQ(till.enrolment->branchName, SeededCompany::kBranchName);
        // The hosts the till keeps reach this program's session port.
        ASSERT_EQ(till.enrolment->hosts.size(), 1);
        EXPECT_EQ(head_link::splitAddress(till.enrolment->hosts.first()).second, port);

        // The till's own row, as the till registers its terminal, goes to the head.
        runTask((*till.replica)->write(sync::SyncScope::branch(SeededCompany::kBranch),
                                       {{QStringLiteral("pos_terminals"), QStringLiteral("terminal-1"), sync::ChangeOp::Insert,
                                         Json{{"code", QStringLiteral("T1")}, {"branch_id", SeededCompany::kBranch}}}}));
        // One exchange works in both directions: the seeded rows arrive, and the single write
        // above leaves as exactly one batch. Nothing may be skipped, or the till's tables would
        // not fit what the head sends.
        const sync::SyncResult result = runTask(exchangeWithHead(&till, port), 60s);
        EXPECT_GT(result.appliedBatches, 0);
        EXPECT_EQ(result.sentBatches, 1);
        EXPECT_TRUE(result.skipped.isEmpty());

        const QStringList items = till.replica->tableRows(QStringLiteral("catalog_items"));
        ASSERT_EQ(items.size(), SeededCompany::items().size()) << items.join(u'\n').toStdString();
        for (const SeededCompany::Item& item : SeededCompany::items()) {
            EXPECT_TRUE(items.join(u'\n').contains(item.name)) << item.name.toStdString();
        }
        EXPECT_EQ(till.replica->tableRows(QStringLiteral("catalog_stock_movements")).size(), SeededCompany::items().size());
        // Opening stock under each item's stock key (its own id: the items have no variants), as
        // the till counts it.
        for (const SeededCompany::Item& item : SeededCompany::items()) {
            // The row id is built from the item's id, "opening-" followed by the id. Pointer and
            // type are asserted before each `std::get`, which would otherwise throw or read
            // through a null pointer when a column is missing.
            const auto movement = runTask((*till.replica)->read(QStringLiteral("catalog_stock_movements"),
                                                                QStringLiteral("opening-") + item.id));
            ASSERT_TRUE(movement) << item.id.toStdString();
            const sync::SyncValue* key = movement->find(u"variant_id");
            ASSERT_TRUE(key && std::holds_alternative<QString>(*key)) << item.id.toStdString();
            EXPECT_EQ(std::get<QString>(*key), item.id);
            const sync::SyncValue* delta = movement->find(u"delta");
            ASSERT_TRUE(delta && std::holds_alternative<qint64>(*delta)) << item.id.toStdString();
            EXPECT_EQ(std::get<qint64>(*delta), item.stock);
        }

        const auto cashier = runTask((*till.replica)->read(QStringLiteral("pos_cashiers"), SeededCompany::kCashierId));
        ASSERT_TRUE(cashier);
        const sync::SyncValue* name = cashier->find(u"name");
        ASSERT_TRUE(name && std::holds_alternative<QString>(*name));
        EXPECT_EQ(std::get<QString>(*name), SeededCompany::kCashierName);
        const sync::SyncValue* pinHash = cashier->find(u"pin_hash");
        ASSERT_TRUE(pinHash && std::holds_alternative<QString>(*pinHash));
        // The stored hash is the one the till checks a PIN against.
        sync::PinHasher hasher;
        EXPECT_TRUE(runTask(hasher.verify(SeededCompany::kCashierPin, std::get<QString>(*pinHash)), 60s));
        // The wrong PIN shows that the check does compare, and does not simply accept whatever it
        // is given.
        EXPECT_FALSE(runTask(hasher.verify(QStringLiteral("9999"), std::get<QString>(*pinHash)), 60s));
        EXPECT_EQ(till.replica->tableRows(QStringLiteral("attendance_kiosk_roster")).size(), 1);

        // Remote calls on a session of their own: what the head answers, and a refusal by name.
        auto calls = std::make_shared<sync::CallClient>(runTask(openSession(&till, port)), till.key);
        // The fallback values, an empty string and -1, make a missing field fail the comparison.
        // The `secret` field is the generation number of the secret, not the secret itself.
        const Json info = runTask(calls->call(QStringLiteral("head.info")));
        EXPECT_EQ(info.value("company", std::string()), "demo");
        EXPECT_EQ(info.value("secret", qint64(-1)), till.enrolment->secret.generation());
        EXPECT_EQ(runTask(calls->call(QStringLiteral("relay.tokens"), Json{{"count", 4}})), Json({{"tokens", Json::array()}}));
        EXPECT_THROW(runTask(calls->call(QStringLiteral("nothing.here"))), sync::CallFailed);
        // Closed before the head is asked to stop, so that no call session is still open then.
        runTask(calls->close());

        EXPECT_EQ(head.terminate(), 0) << head.errors().toStdString();
    }

    // Same data folder: the same company, so the till enrolled before still opens its sessions,
    // and the catalogue is not seeded twice.
    RunningHead again(dataFolder(), codeFile(), port);
    ASSERT_TRUE(again.waitUntilReady()) << again.output().toStdString() << again.errors().toStdString();
    EXPECT_EQ(sync::EnrolmentQr::parse(readCode(codeFile())).root(), root);
    // The till wrote nothing new and the head has nothing to add, so no batch moves either way.
    // The head's vector still has sequence 1 for this till, which is the terminal row sent in the
    // first run. A second seeding would show up as applied batches.
    const sync::SyncResult second = runTask(exchangeWithHead(&till, port), 60s);
    // The head kept the till's batch across the restart.
    ASSERT_TRUE(second.peerVector);
    EXPECT_EQ(second.peerVector->seqOf(sync::SyncScope::branch(SeededCompany::kBranch), till.key->deviceId()), 1);
    EXPECT_EQ(second.sentBatches, 0);
    EXPECT_EQ(second.appliedBatches, 0);
    EXPECT_EQ(till.replica->tableRows(QStringLiteral("catalog_items")).size(), SeededCompany::items().size());
    EXPECT_EQ(again.terminate(), 0) << again.errors().toStdString();
}

TEST_F(HeadProgramTest, APortInUseEndsTheProgramWithAClearError)
{
    // The socket stays open for the whole test and holds the port the program is told to use.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    QProcess process;
    process.start(QStringLiteral(TARVO_TEST_HEAD_PATH),
                  {QStringLiteral("--port"), QString::number(taken.serverPort()), QStringLiteral("--data"), dataFolder(),
                   QStringLiteral("--code-file"), codeFile()});
    // No signal is sent: the program has to end by itself within 60 seconds, with exit code 1.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("Cannot listen on 127.0.0.1")));
    // No code file may be left behind, since a till that read one would try to enrol with a head
    // that is not running.
    EXPECT_FALSE(QFile::exists(codeFile()));
}

} // namespace
