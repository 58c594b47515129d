/*
 * Takes a till through its life on a device: enrolment with a head, opening, selling, syncing,
 * leaving and enrolling again. The fixture keeps a running head, an in-memory vault and the till's
 * folder side by side, and its helpers build on each other: enrol() stores what open() reads, and
 * a shift must be open before sell(). Sync also runs by itself at an interval, so the tests either
 * run an attempt with syncNow() or wait for its effect on the head. The later tests look at how
 * failures are sorted and reported, and at what reaches the log.
 */
#include "pos_till/till_database.h"
#include "pos_till/till_device.h"
#include "pos_till/till_schema.h"
#include "testing/pos/pos_test_support.h"
#include "testing/run_task.h"
#include "testing/head_link/in_memory_vault.h"
#include "testing/till/till_head.h"
#include "testing/till/test_till.h"

#include "core/json.h"
#include "core/logging.h"
#include "core/random.h"
#include "pos/money.h"
#include "sync/enrolment/enrolment.h"
#include "sync/identity/certificates.h"
#include "sync/store/sqlite.h"
#include "sync/transport/frame_channel.h"
#include "sync/transport/secure_session.h"
#include "updates/release.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tarvo::till {
namespace {

using tarvo::testing::runTask;
using namespace std::chrono_literals;

// Short, so that periodic attempts happen within a test's waits. Tests that must not be disturbed
// by them set ten minutes instead.
constexpr std::chrono::milliseconds kPeriod{400};

const pos::PosProduct kTea{QStringLiteral("item-tea"), QStringLiteral("Teh"), 5000, 0};

// A head serving branch "b1" with a catalogue of one item in stock and one cashier, and a device
// that has never been a till: an empty secret store and a folder without files.
class TillDeviceTest : public ::testing::Test {
protected:
    TillDeviceTest() : head(dir.path()), secrets(vault, std::make_shared<const device_keys::SoftwareDeviceKeys>())
    {
        // The till gets a folder below the one given to the head, so databaseFiles() lists the
        // till's files apart from anything directly in the outer folder.
        QDir(dir.path()).mkdir(QStringLiteral("app"));
        settings.folder = dir.filePath(QStringLiteral("app"));
        settings.sync.interval = kPeriod;
        settings.sync.silenceLimit = 5s;
        settings.candidateTimeout = 500ms;

        head.seedShop();
    }

    // The sync is stopped while the head, the secrets and the settings still exist. There may be
    // no till, or a till without a sync when it is not enrolled or has left its company.
    ~TillDeviceTest() override
    {
        if (till && till->sync())
            runTask(till->sync()->stop());
    }

    head_link::DeviceEnrolment enrol(const QString& code)
    {
        // Enrolling takes two sides: the head must be serving while the device presents its code,
        // so the head's task is created first and both are then awaited in turn.
        auto serving = head.enrolment().serveNext(5s);
        auto enrolling = enrolTillOnDevice(code, kDevice, &secrets, settings);
        // A failure on the device's side is kept, not thrown at once, so that the head's task is
        // awaited too and does not outlast this call.
        std::exception_ptr failure;
        std::optional<head_link::DeviceEnrolment> enrolment;
        try {
            enrolment = runTask(std::move(enrolling));
        } catch (...) {
            failure = std::current_exception();
        }
        // An error on the head's side is dropped: the tests judge an enrolment by what the device
        // got, and that error, if there was one, is thrown next.
        try {
            runTask(std::move(serving));
        } catch (...) {
        }
        if (failure)
            std::rethrow_exception(failure);
        return *enrolment;
    }

    void open(std::optional<updates::DeviceVersion> version = std::nullopt)
    {
        // The new till is opened before the assignment destroys the old one, so a test that opens
        // again resets till first. TRM-101 comes back as the prefix of the sale numbers, as in
        // TRM-101-000001.
        till = runTask(openTillOnDevice(QStringLiteral("unused"), QStringLiteral("Pusat"), kDevice, &secrets,
                                        QStringLiteral("TRM-101"), kDevice, QStringLiteral("Kasir 101"), version,
                                        settings));
    }

    void enrolAndOpen()
    {
        enrol(head.issueCode());
        open();
    }

    // Needs a till that has synced: the cashier comes from the head's roster, and the PIN is
    // checked on the till's own data. That is why this also works with the head stopped.
    pos::Shift signInAndOpenShift()
    {
        LocalPosRepository& repo = till->repository();
        const pos::Cashier ana = runTask(repo.verifyTerminalPin(QStringLiteral("c-ana"), QStringLiteral("1111")));
        return runTask(repo.openShift(QStringLiteral("b1"), ana, std::nullopt, 100000, kDevice));
    }

    pos::Sale sell(const pos::Shift& shift)
    {
        // One tea at 5000, with a stock of 50 set on the cart's product. The computed total is
        // passed for both amounts of the cash payment, and each call gets a fresh id, so two calls
        // make two sales.
        const QList<pos::PosCartLine> lines{pos::testing::lineOf(kTea.withStock(50), 1)};
        const pos::CartTotals totals = pos::computeTotals(lines, pos::Discount::none(), 11);
        return runTask(till->repository().createSale(pos::SaleDraft{
            shift.branchId, shift.terminalId, shift.id, shift.cashierId, shift.cashierName, lines, totals,
            pos::PosPayment::settle(pos::PosPaymentMethod::cash, totals.total, totals.total), pos::Discount::none(),
            uuidV7()}));
    }

    // A sync attempt that reaches the head: on a loaded machine one attempt may miss it (its
    // connection waits at most half a second), so a few are allowed.
    auto syncReachingTheHead()
    {
        auto result = runTask(till->sync()->syncNow());
        // Ten attempts at most, the first included. If all of them miss the head the result is
        // empty, which callers must check.
        for (int attempt = 1; !result && attempt < 10; ++attempt)
            result = runTask(till->sync()->syncNow());
        return result;
    }

    qint64 tillCount(const QString& sql)
    {
        // The query must yield a row, since column 0 is read straight after step(). COUNT does so
        // even over an empty table.
        sync::SqliteStatement query = till->store().database().prepare(sql);
        query.step();
        return query.columnInt(0);
    }

    QStringList databaseFiles() const
    {
        return QDir(settings.folder).entryList(QDir::Files);
    }

    static inline const QString kDevice = QStringLiteral("pos-1a2b3c");

    // The order of these members matters. The folder comes first because the head and the till
    // keep files in it, the vault is set before the secrets that use it, and the till is last so
    // that it is destroyed first.
    QTemporaryDir dir;
    tarvo::testing::TillHead head;
    std::shared_ptr<tarvo::testing::InMemoryVault> vault = std::make_shared<tarvo::testing::InMemoryVault>();
    TillSecrets secrets;
    TillDeviceSettings settings;
    std::unique_ptr<LocalTill> till;
};

TEST_F(TillDeviceTest, AnEnrolledTillSellsOfflineAndItsSalesReachTheHeadWithinOnePeriodOfItsReturn)
{
    enrol(head.issueCode());
    ASSERT_TRUE(runTask(secrets.enrolment()).has_value());
    open();
    ASSERT_NE(till->sync(), nullptr);
    EXPECT_EQ(till->branchId(), QStringLiteral("b1"));
    // The file bears the company's id, acme, which the till learned by enrolling.
    EXPECT_TRUE(databaseFiles().contains(QStringLiteral("till-acme.db")));

    // The catalogue and the roster came down with the first attempt.
    EXPECT_EQ(tillCount(QStringLiteral("SELECT COUNT(*) FROM catalog_items")), 1);
    const QList<pos::Cashier> roster = runTask(till->repository().terminalCashiers());
    ASSERT_EQ(roster.size(), 1);
    EXPECT_EQ(roster.first().id, QStringLiteral("c-ana"));
    // The terminal row reached the head.
    ASSERT_TRUE(QTest::qWaitFor([&] { return head.count(QStringLiteral("pos_terminals")) == 1; }, 5000));

    // The shift is opened while the head still runs; the two sales come after it has stopped and
    // have to wait on the till.
    const pos::Shift shift = signInAndOpenShift();
    head.stop();
    // A periodic attempt may have been under way as the head stopped: let it end first, so the
    // attempt below is one that finds no head.
    runTask(till->sync()->syncNow());
    sell(shift);
    sell(shift);
    // An empty result is how an attempt without a head ends. It does not throw, and the till can
    // go on selling.
    EXPECT_EQ(runTask(till->sync()->syncNow()), std::nullopt);
    ASSERT_TRUE(till->sync()->unsent().has_value());
    EXPECT_GE(*till->sync()->unsent(), 3); // the shift and two sales at least
    EXPECT_EQ(head.count(QStringLiteral("pos_sales")), 0);

    // Back on the same port: the periodic sync delivers within one period, and the next attempt
    // hears from the head that it holds everything.
    head.start();
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return head.count(QStringLiteral("pos_sales")) == 2; }, 5000));
    // The limit is 400 + 1500 = 1900 ms: one period, plus time for connecting and for a slow
    // machine.
    EXPECT_LE(waited.elapsed(), kPeriod.count() + 1500);
    // An unknown count does not equal 0, so this waits until the head has really confirmed what it
    // holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return till->sync()->unsent() == 0; }, 5000));
}

TEST_F(TillDeviceTest, ABatchTheHeadRefusesStaysUnsent)
{
    enrolAndOpen();
    const pos::Shift shift = signInAndOpenShift();
    // A periodic attempt that began before the shift opened may be the one the first sync joins:
    // sync until the head has told that it holds everything.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return syncReachingTheHead().has_value() && till->sync()->unsent() == 0; }, 20000));

    head.setRefuseBatches(true);
    sell(shift);
    // The count with the sale written but not delivered. It is the yardstick for the refusal: the
    // same number must stand after two exchanges.
    const std::optional<qint64> written = till->sync()->unsent();
    ASSERT_GE(written.value_or(0), 1);
    // The exchanges succeed; the head skips the batches and says so by what it holds.
    const auto refused = syncReachingTheHead();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->sentBatches, 1); // one batch numbers each of its changes
    ASSERT_TRUE(syncReachingTheHead().has_value());
    EXPECT_EQ(till->sync()->unsent(), written);
    // The head counts the batch as skipped in the latest exchange, so the till offered it again
    // the second time and did not take it as delivered.
    EXPECT_EQ(head.exchanges().last().moved.skippedCount(sync::ExchangeItem::Batch), 1);
    EXPECT_EQ(head.count(QStringLiteral("pos_sales")), 0);

    head.setRefuseBatches(false);
    // Two rounds: the first delivers the sale, and the second makes sure the till hears that the
    // head now holds it, which brings unsent to 0.
    ASSERT_TRUE(syncReachingTheHead().has_value());
    ASSERT_TRUE(syncReachingTheHead().has_value());
    EXPECT_EQ(head.count(QStringLiteral("pos_sales")), 1);
    EXPECT_EQ(till->sync()->unsent(), 0);
}

TEST_F(TillDeviceTest, AttemptsDuringARunningOneJoinIt)
{
    enrolAndOpen();
    // Taken after opening, so that sessions used up to here do not count against the single one
    // expected below.
    const int before = head.sessions();
    // The three calls are made before any of them is awaited, so the later two find an attempt
    // under way. Sharing it shows as equal peer vectors and one more session on the head.
    auto first = till->sync()->syncNow();
    auto second = till->sync()->syncNow();
    auto third = till->sync()->syncNow();
    const auto a = runTask(std::move(first));
    const auto b = runTask(std::move(second));
    const auto c = runTask(std::move(third));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->peerVector, b->peerVector);
    EXPECT_EQ(b->peerVector, c->peerVector);
    EXPECT_EQ(head.sessions(), before + 1);
}

TEST_F(TillDeviceTest, AFailedFirstAttemptStillOpensTheTill)
{
    enrol(head.issueCode());
    // Stopped between enrolling and opening, so the till has its enrolment but finds no head for
    // its first attempt.
    head.stop();
    QList<TillSyncStatus> statuses;
    open();
    ASSERT_NE(till->sync(), nullptr);
    // Unknown, not 0: without an answer from a head the till cannot tell what is still to be sent.
    EXPECT_EQ(till->sync()->unsent(), std::nullopt);
    QObject::connect(till->sync(), &TillSync::status, [&](const TillSyncReport& r) { statuses.append(r.status); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !statuses.isEmpty(); }, 5000));
    EXPECT_EQ(statuses.first(), TillSyncStatus::SyncFailed);
    EXPECT_EQ(till->sync()->unsent(), std::nullopt);

    // After stop nothing more is reported.
    runTask(till->sync()->stop());
    const qsizetype reported = statuses.size();
    // Two periods, 800 ms, leave room for further attempts to report if the timer were still
    // running.
    QTest::qWait(int(kPeriod.count()) * 2);
    EXPECT_EQ(statuses.size(), reported);
}

TEST_F(TillDeviceTest, TheVersionReportNamesThePlatformAndProcessorItRunsOn)
{
    enrol(head.issueCode());
    open(updates::DeviceVersion::running(QStringLiteral("1.4.0"), QStringLiteral("77")));
    const auto row = runTask(till->repository().terminalRow());
    ASSERT_TRUE(row.has_value());
    const sync::SyncValue* app = row->find(u"app");
    // Both halves are needed before the value is read: find() gives a null pointer for an absent
    // field, and std::get throws if the field is not text.
    ASSERT_TRUE(app && std::holds_alternative<QString>(*app));
    const Json report = json::parse(std::get<QString>(*app).toUtf8());
    EXPECT_EQ(report.at("version"), "1.4.0");
    // The names the releases use (as artifactFor chooses by them), not the toolkit's "x86_64".
    EXPECT_EQ(report.at("platform"), "linux");
    EXPECT_EQ(report.at("arch"), "x64");
    EXPECT_EQ(QString::fromStdString(report.at("arch").get<std::string>()), updates::hostArch());
    // The data versions are reported apart from the program's: here the program is 1.4.0 while
    // both data parts are at 1.2.0.
    EXPECT_EQ(report.at("data"), (Json{{"app", "1.2.0"}, {"kiosk", "1.2.0"}}));
}

TEST_F(TillDeviceTest, ANewerCompanySecretIsTakenOverAndStoredOnce)
{
    enrolAndOpen();
    const QByteArray newer(32, '\x42');
    // The secret travels as an ordinary row of the company scope, its 32 bytes written as 43
    // characters of URL-safe base64 without padding.
    head.write(sync::SyncScope::company(),
               {sync::LocalWrite{QStringLiteral("sync_secrets"), QStringLiteral("g3"), sync::ChangeOp::Insert,
                                 Json{{"secret", QString::fromLatin1(newer.toBase64(QByteArray::Base64UrlEncoding |
                                                                                     QByteArray::OmitTrailingEquals))
                                                     .toStdString()},
                                      {"generation", 3},
                                      {"at", 1735689600000}}}});
    runTask(till->sync()->syncNow());
    // The running link must use the new generation at once, and the secret store must hold it too,
    // so that a later opening does not start from the older secret.
    EXPECT_EQ(till->sync()->link().enrolment().secret.generation(), 3);
    const auto stored = runTask(secrets.enrolment());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->secret, sync::CompanySecret(newer, 3));
}

TEST_F(TillDeviceTest, LeavingDeletesEveryFileOfTheDatabaseAndKeepsTheDeviceKey)
{
    enrolAndOpen();
    // Both keys are copied before leaving, as there would be nothing to compare with afterwards.
    const QString deviceKey = vault->values.value(QStringLiteral("pos.local.device_key"));
    const QString databaseKey = vault->values.value(QStringLiteral("pos.local.db_key"));
    ASSERT_FALSE(deviceKey.isEmpty());
    // A journal left by a write that did not finish belongs to the database too.
    QFile journal(settings.folder + QStringLiteral("/till-acme.db-journal"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.close();

    runTask(leaveCompany(till.get(), &secrets, settings.folder));
    EXPECT_EQ(till->sync(), nullptr);
    // The list is empty, so the journal went together with the database file.
    EXPECT_EQ(databaseFiles(), QStringList());
    EXPECT_EQ(runTask(secrets.enrolment()), std::nullopt);
    EXPECT_FALSE(vault->values.contains(QStringLiteral("pos.local.company_id")));
    // Leaving forgets the enrolment and the company, but the device key and the database key keep
    // their exact values.
    EXPECT_EQ(vault->values.value(QStringLiteral("pos.local.device_key")), deviceKey);
    EXPECT_EQ(vault->values.value(QStringLiteral("pos.local.db_key")), databaseKey);
    // The same device key signs again after a new enrolment.
    EXPECT_EQ(runTask(secrets.deviceKey(kDevice))->publicKey(), enrol(head.issueCode()).certificate().key);
}

// Its sales come back with the branch's data, so a till that enrols again under its code goes on
// numbering after the highest number it gave before.
TEST_F(TillDeviceTest, ATillThatEnrolsAgainGoesOnFromItsHighestSaleNumber)
{
    enrolAndOpen();
    const pos::Shift shift = signInAndOpenShift();
    EXPECT_EQ(sell(shift).number, QStringLiteral("TRM-101-000001"));
    EXPECT_EQ(sell(shift).number, QStringLiteral("TRM-101-000002"));
    // Closed before leaving, so the branch's data does not bring an open shift back to this
    // terminal when the next one is to be opened.
    runTask(till->repository().closeShift(shift.id, 0, std::nullopt));
    ASSERT_TRUE(syncReachingTheHead().has_value());
    // Both sales must be on the head before the till's files are deleted, as the numbering can
    // then be recovered from nowhere else.
    ASSERT_TRUE(QTest::qWaitFor([&] { return head.count(QStringLiteral("pos_sales")) == 2; }, 5000));

    runTask(leaveCompany(till.get(), &secrets, settings.folder));
    till.reset();
    enrolAndOpen();
    // The new database starts empty and gets the two sales from the head, so the next number is 3
    // and not 1 again.
    EXPECT_EQ(sell(signInAndOpenShift()).number, QStringLiteral("TRM-101-000003"));
}

TEST_F(TillDeviceTest, ATillWithoutEnrolmentRunsOnItsOwnFile)
{
    open();
    EXPECT_EQ(till->sync(), nullptr);
    EXPECT_EQ(databaseFiles(), QStringList{QStringLiteral("till.db")});
    // Opening writes no terminal row here, whereas an enrolled till's row reaches the head.
    EXPECT_EQ(tillCount(QStringLiteral("SELECT COUNT(*) FROM pos_terminals")), 0);
    EXPECT_EQ(head.sessions(), 0);
}

TEST_F(TillDeviceTest, CodesOfOtherRolesAreRefusedBeforeAnythingIsStored)
{
    // Opening and closing once leaves a till.db behind, so the last check can show that a refused
    // code does not delete it.
    open();
    till.reset();
    for (const sync::DeviceRole role : {sync::DeviceRole::Member, sync::DeviceRole::Owner}) {
        SCOPED_TRACE(sync::deviceRoleName(role).toStdString());
        const QString code = head.issueCode(role);
        try {
            runTask(enrolTillOnDevice(code, kDevice, &secrets, settings));
            ADD_FAILURE() << "enrolled";
        } catch (const NotATillCode& e) {
            EXPECT_EQ(e.role(), role);
            EXPECT_EQ(e.toString(), QStringLiteral("NotATillCode: a code for a %1, not a till")
                                        .arg(sync::deviceRoleName(role)));
        }
    }
    // Text that is no code at all is a FormatError, distinct from a well-formed code for another
    // role. Spaces and line breaks around a valid code are accepted, as a pasted code may carry
    // them.
    EXPECT_THROW(checkTillCode(QStringLiteral("hello")), FormatError);
    EXPECT_EQ(checkTillCode(QStringLiteral("  ") + head.issueCode() + QStringLiteral("\n")).role(),
              sync::DeviceRole::Staff);
    EXPECT_EQ(runTask(secrets.enrolment()), std::nullopt);
    EXPECT_EQ(databaseFiles(), QStringList{QStringLiteral("till.db")});
}

TEST_F(TillDeviceTest, EnrollingDeletesTheDatabaseOfTheTimeBefore)
{
    open();
    till.reset();
    QFile journal(settings.folder + QStringLiteral("/till.db-journal"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.close();
    enrol(head.issueCode());
    // The local database and its journal go at enrolment, and no new file appears until the till
    // is opened.
    EXPECT_EQ(databaseFiles(), QStringList());
}

} // namespace
} // namespace tarvo::till

namespace tarvo::till {
namespace {

TEST_F(TillDeviceTest, AnAcceptanceOnAnEnrolledTillStartsASyncThatCarriesItToTheHead)
{
    enrolAndOpen();
    // Longer than the test waits, so only the acceptance's own attempt can carry the row.
    runTask(till->sync()->stop());
    // The interval is handed over on opening, so the till has to be opened anew for ten minutes to
    // take effect.
    till.reset();
    settings.sync.interval = std::chrono::minutes(10);
    open();
    // The attempt that start() began is over before the acceptance is written.
    runTask(till->sync()->syncNow());
    TillTerms& terms = *till->terms();
    ASSERT_TRUE(terms.needs(QStringLiteral("person-ana")));
    runTask(terms.accept(QStringLiteral("person-ana"), terms::TermsLanguage::id));
    // The acceptance counts on the till as soon as accept() has finished, without waiting for the
    // head to have the row.
    EXPECT_FALSE(terms.needs(QStringLiteral("person-ana")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return head.count(QStringLiteral("terms_till_accepted")) == 1; }, 5000));
}

} // namespace
} // namespace tarvo::till

namespace tarvo::till {
namespace {

TEST_F(TillDeviceTest, ASyncThatGoesAwayDuringAnAttemptLeavesTheAttemptNothingToTouch)
{
    enrolAndOpen();
    // Lets an attempt finish first, so that the next call begins with the opening's attempt out of
    // the way.
    runTask(till->sync()->syncNow());
    auto attempt = till->sync()->syncNow();
    std::unique_ptr<TillSync> gone = till->takeSync();
    // Destroys the sync while its attempt may be suspended. The attempt must then end with an
    // empty result and not go on with members that are gone.
    gone.reset();
    EXPECT_EQ(runTask(std::move(attempt)), std::nullopt);
    // The till goes on selling on its own data.
    sell(signInAndOpenShift());
}

} // namespace
} // namespace tarvo::till

namespace tarvo::till {
namespace {

QStringList logLines(const QString& path, const QString& containing)
{
    QFile file(path);
    // An unreadable file gives an empty list, which the callers' checks on the number of lines
    // then catch.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.contains(containing))
            lines << line;
    }
    return lines;
}

// A round against a head out of reach, one the head refuses and one that succeeds each say so,
// with the time of the last success, and leave one line of the till's log each.
TEST_F(TillDeviceTest, EachRoundReportsWhyItFailedAndTheLastSuccess)
{
    // With ten minutes between periodic attempts, the reports counted below come from the three
    // calls made here.
    settings.sync.interval = std::chrono::minutes(10);
    enrolAndOpen();
    // The attempt that start() began is over before the rounds below.
    ASSERT_TRUE(runTask(till->sync()->syncNow()).has_value());
    const std::optional<TillSyncReport> opened = till->sync()->lastReport();
    ASSERT_TRUE(opened && opened->lastSuccess);
    EXPECT_EQ(opened->status, TillSyncStatus::Synced);
    EXPECT_EQ(opened->reason, std::nullopt);
    EXPECT_EQ(opened->lastSuccess, opened->at);

    const QString log = dir.filePath(QStringLiteral("till.log"));
    // Installed after the opening, so the log holds these three rounds and not the earlier
    // successful ones.
    installLogFile({log});
    QList<TillSyncReport> reports;
    QObject::connect(till->sync(), &TillSync::status, [&](const TillSyncReport& r) { reports.append(r); });

    // Each round is awaited before the head changes state: first stopped, then running but
    // refusing sessions, then accepting them.
    head.stop();
    EXPECT_EQ(runTask(till->sync()->syncNow()), std::nullopt);
    head.start();
    head.setRefuseSessions(true);
    EXPECT_EQ(runTask(till->sync()->syncNow()), std::nullopt);
    head.setRefuseSessions(false);
    EXPECT_TRUE(runTask(till->sync()->syncNow()).has_value());
    // The log is removed after the third report has arrived, so that the last round is not cut off
    // from it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 3; }, 5000));
    removeLogFile();

    EXPECT_EQ(reports[0].status, TillSyncStatus::SyncFailed);
    EXPECT_EQ(reports[0].reason, SyncFailureReason::NoHeadFound);
    EXPECT_TRUE(reports[0].message.startsWith(QStringLiteral("SocketError: "))) << reports[0].message.toStdString();
    // A failed round carries the earlier success forward unchanged, so the till can still tell how
    // old its data is.
    EXPECT_EQ(reports[0].lastSuccess, opened->lastSuccess);
    EXPECT_EQ(reports[1].reason, SyncFailureReason::RefusedByHead);
    EXPECT_EQ(reports[1].message, QStringLiteral("SessionRejected: Channel closed"));
    EXPECT_EQ(reports[1].lastSuccess, opened->lastSuccess);
    EXPECT_EQ(reports[2].status, TillSyncStatus::Synced);
    EXPECT_EQ(reports[2].reason, std::nullopt);
    ASSERT_TRUE(reports[2].lastSuccess.has_value());
    // The third round sets a new time, no earlier than the moment the second one failed.
    EXPECT_GE(*reports[2].lastSuccess, reports[1].at);
    EXPECT_EQ(till->sync()->lastReport(), reports[2]);

    const QStringList failed = logLines(log, QStringLiteral("tarvo.till: Sync failed: "));
    ASSERT_EQ(failed.size(), 2) << failed.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failed[0].contains(QStringLiteral("Sync failed: no head found: SocketError: ")));
    EXPECT_TRUE(failed[1].contains(QStringLiteral("Sync failed: refused by the head: SessionRejected: Channel closed")));
    EXPECT_TRUE(failed[0].contains(QStringLiteral(" warning ")));
    EXPECT_EQ(logLines(log, QStringLiteral("tarvo.till: Synced with the head: ")).size(), 1);
}

TEST(TillSyncReasons, FailuresAreSortedByWhereTheyHappenedAndWhatFailed)
{
    // The error is taken by value with its own type, since make_exception_ptr stores the static
    // type; a base class parameter would cut off what the sorting goes by.
    const auto reasonOf = [](auto error, bool connecting, bool afterExchange) {
        return syncFailureReason(std::make_exception_ptr(error), connecting, afterExchange);
    };
    EXPECT_EQ(reasonOf(sync::SocketError(QStringLiteral("No head found")), true, false), SyncFailureReason::NoHeadFound);
    EXPECT_EQ(reasonOf(TimeoutError(QStringLiteral("connect")), true, false), SyncFailureReason::NoHeadFound);
    EXPECT_EQ(reasonOf(sync::SessionRejected(QStringLiteral("x is not its head")), true, false),
              SyncFailureReason::RefusedByHead);
    EXPECT_EQ(reasonOf(sync::CertificateRejected(QStringLiteral("revoked")), true, false),
              SyncFailureReason::RefusedByHead);
    // The same type sorts differently by phase: SessionRejected while connecting means that the
    // head refused, later that the exchange broke. A timeout likewise changes from no head found
    // to a broken exchange.
    EXPECT_EQ(reasonOf(sync::SessionRejected(QStringLiteral("The peer closed the session before done")), false, false),
              SyncFailureReason::ExchangeBroken);
    EXPECT_EQ(reasonOf(TimeoutError(QStringLiteral("No frame")), false, false), SyncFailureReason::ExchangeBroken);
    // A database error is the store's failure even without the third flag, whereas the StateError
    // below is given with that flag set.
    EXPECT_EQ(reasonOf(sync::SqliteError(QStringLiteral("disk I/O error"), 10), false, false),
              SyncFailureReason::StoreFailed);
    EXPECT_EQ(reasonOf(StateError(QStringLiteral("The database is closed")), false, true),
              SyncFailureReason::StoreFailed);
}

// Enrolling, signing in, selling and syncing leave the log without the database key, the device
// key, the company secret, the till code (or its token) and the cashier's PIN.
TEST_F(TillDeviceTest, AFullRunLeavesNoSecretInTheLog)
{
    const QString log = dir.filePath(QStringLiteral("till.log"));
    installLogFile({log});
    // Six digits, so that a match in the log is unlikely to be chance; a short PIN could turn up
    // inside a time or a count.
    const QString pin = QStringLiteral("480713");
    // Written on the head before the till enrols, so the cashier comes down with the till's data
    // and can sign in.
    head.write(sync::SyncScope::kiosk(QStringLiteral("b1")),
               {sync::LocalWrite{QStringLiteral("pos_cashiers"), QStringLiteral("c-budi"), sync::ChangeOp::Insert,
                                 Json{{"person_id", "person-budi"},
                                      {"branch_id", "b1"},
                                      {"name", "Budi"},
                                      {"role", "cashier"},
                                      {"is_active", 1},
                                      {"pin_hash", tarvo::testing::TestTill::pinHash(pin)}}}});
    const QString code = head.issueCode();
    enrol(code);
    open();
    LocalPosRepository& repo = till->repository();
    // A wrong PIN first: the failure is logged by nothing with the PIN in it either.
    EXPECT_THROW(runTask(repo.verifyTerminalPin(QStringLiteral("c-budi"), QStringLiteral("000000"))), pos::InvalidPin);
    const pos::Cashier budi = runTask(repo.verifyTerminalPin(QStringLiteral("c-budi"), pin));
    const pos::Shift shift = runTask(repo.openShift(QStringLiteral("b1"), budi, std::nullopt, 100000, kDevice));
    sell(shift);
    ASSERT_TRUE(runTask(till->sync()->syncNow()).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return head.count(QStringLiteral("pos_sales")) == 1; }, 5000));
    // Stopped before the log is removed, so the file is complete and no attempt is still writing
    // to it.
    runTask(till->sync()->stop());
    removeLogFile();

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The run was logged, so the check below looks at something.
    EXPECT_TRUE(text.contains(QStringLiteral("tarvo.till: Synced with the head")));
    EXPECT_TRUE(text.contains(QStringLiteral("tarvo.link: Enrolled with the head")));

    // Bytes can show up in a log in several spellings, so each secret is searched as plain base64,
    // as hex and as URL-safe base64. For 32 bytes these are 44, 64 and 43 characters long.
    const auto forms = [](const QByteArray& bytes) {
        const QByteArray url = bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        return QStringList{QString::fromLatin1(bytes.toBase64()), QString::fromLatin1(bytes.toHex()),
                           QString::fromLatin1(url)};
    };
    QStringList hidden;
    // The vault keeps keys as base64 text, so they are decoded to raw bytes before the three
    // spellings are made.
    hidden << forms(QByteArray::fromBase64(vault->values.value(QStringLiteral("pos.local.db_key")).toLatin1()));
    hidden << forms(QByteArray::fromBase64(vault->values.value(QStringLiteral("pos.local.device_key")).toLatin1()));
    const std::optional<head_link::DeviceEnrolment> enrolment = runTask(secrets.enrolment());
    ASSERT_TRUE(enrolment.has_value());
    hidden << forms(enrolment->secret.secret());
    hidden << forms(sync::EnrolmentQr::parse(code).token());
    hidden << code << pin;
    for (const QString& secret : hidden) {
        // Guards the search itself: a missing vault value would give an empty string, which every
        // text contains, and very short strings could match by accident.
        ASSERT_GE(secret.size(), 6);
        EXPECT_FALSE(text.contains(secret)) << "the log holds " << secret.toStdString();
    }
}

} // namespace
} // namespace tarvo::till
