// The till's start through the program's own start and composition: a device without an
// enrolment takes the code a local head left, enrols, opens and shows the PIN page; it sells, and
// a second start finds the same database without enrolling again. A company move offers
// "Re-enrol", whose page unlinks the till only once the head holds all of its records, and the
// till's screens always go before the container and the till they read from.
#include "tarvo_app/program_start.h"
#include "tarvo_app/till_composition.h"
#include "tarvo_app/person_composition.h"
#include "person/screens/welcome_page.h"
#include "head_link/shell_state.h"
#include "sync/enrolment/enrolment.h"
#include "testing/head_link/in_memory_vault.h"

#include "app_updater/till_updates.h"
#include "attendance/screens/kiosk_page.h"
#include "core/json.h"
#include "core/random.h"
#include "pos/money.h"
#include "pos/ports.h"
#include "pos/screens/cashier_pin_page.h"
#include "pos/screens/screen_ports.h"
#include "pos_till/screens/till_app.h"
#include "pos_till/screens/till_enrol_page.h"
#include "pos_till/screens/till_rejoin_page.h"
#include "pos_till/till_database.h"
#include "pos_till/till_schema.h"
#include "tarvo_app/start_pages.h"
#include "terms_ui/terms_page.h"
#include "testing/head/company_move.h"
#include "testing/device_keys/fake_platform.h"
#include "testing/pos/pos_test_support.h"
#include "testing/run_task.h"
#include "testing/till/test_till.h"
#include "testing/till/till_head.h"
#include "theme/theme_access.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/pin_pad.h"
#include "ui/app_text.h"
#include "ui/overlay_route.h"
#include "ui/paint.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::app;
using tarvo::testing::processEvents;
using tarvo::testing::runTask;
using namespace std::chrono_literals;

namespace {

QCoro::Task<bool> tillCompositionHoldsTillEnrolment(std::shared_ptr<tarvo::testing::InMemoryVault> vault)
{
    auto reading = vault->read(QStringLiteral("pos.local.enrolment"));
    const std::optional<QString> stored = co_await std::move(reading);
    co_return stored.has_value();
}

QCoro::Task<bool> answered(bool answer)
{
    co_return answer;
}

const pos::PosProduct kTea{QStringLiteral("item-tea"), QStringLiteral("Teh"), 5000, 0};

// What a piece of the till found of its run as it went: whether the run still held its container
// and its till, and whether the till's database was still open.
QString tillStateOf(const QPointer<TillRun>& run)
{
    if (!run)
        return QStringLiteral("no run");
    if (!run->till())
        return QStringLiteral("no till");
    return run->till()->store().isOpen() ? QStringLiteral("database open") : QStringLiteral("database closed");
}

QString stateOf(const QPointer<TillRun>& run)
{
    if (!run)
        return QStringLiteral("no run");
    return (run->container() ? QStringLiteral("container, ") : QStringLiteral("no container, ")) + tillStateOf(run);
}

// A widget placed inside one of the till's screens that notes, as it goes with that screen, what
// was left of the run the screen reads from.
class TeardownProbe : public QWidget {
public:
    TeardownProbe(QString name, QPointer<TillRun> run, QStringList* log, QWidget* screen)
        : QWidget(screen), m_name(std::move(name)), m_run(std::move(run)), m_log(log)
    {
    }
    ~TeardownProbe() override { m_log->append(m_name + QStringLiteral(": ") + stateOf(m_run)); }

private:
    QString m_name;
    QPointer<TillRun> m_run;
    QStringList* m_log;
};

class TillCompositionTest : public ::testing::Test {
protected:
    TillCompositionTest() : head(dir.path())
    {
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
        theme::applyAppTheme(&window, theme::BrandThemeMaterialX::light());
        platform.answer = FakePlatform::keepsNoKeys(true);
        window.resize(1280, 720);

        QDir(dir.path()).mkdir(QStringLiteral("app"));
        head.seedShop();
    }

    ~TillCompositionTest() override
    {
        endProgram();
        processEvents();
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    TillStartPorts tillPorts() const
    {
        TillStartPorts ports;
        // Every start reaches the same store, as the device's secure store would be.
        ports.vault = [shared = vault] { return shared; };
        ports.keys = [] { return std::make_shared<const device_keys::SoftwareDeviceKeys>(); };
        ports.preferencesFile = dir.filePath(QStringLiteral("preferences.ini"));
        ports.tillCodePath = dir.filePath(QStringLiteral("local-till.code"));
        ports.device.folder = dir.filePath(QStringLiteral("app"));
        ports.device.sync.interval = 60s;
        ports.device.sync.silenceLimit = 5s;
        ports.device.candidateTimeout = 500ms;
        if (updater)
            ports.updater = updater;
        return ports;
    }

    // Person mode over an in-memory vault; a staff code makes the device a till of this test.
    PersonStartPorts personPorts() const
    {
        PersonStartPorts ports;
        ports.vault = [vault = personVault] { return vault; };
        ports.keys = [] { return std::make_shared<const device_keys::SoftwareDeviceKeys>(); };
        ports.controller.browseNetwork = false;
        ports.tillPorts = [this] { return tillPorts(); };
        return ports;
    }

    void leaveCode(const QString& code)
    {
        QFile file(dir.filePath(QStringLiteral("local-till.code")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(code.toUtf8() + "\n");
    }

    // One run of the program's start, as a till beside the head, with the head serving one
    // enrolment meanwhile when asked.
    void runStart(bool serveEnrolment)
    {
        StartPorts ports;
        ports.tillEnrolled = [this] { return tillCompositionHoldsTillEnrolment(vault); };
        ports.programPath = programPath;
        ports.startTill = tillStarter([this] { return tillPorts(); });
        ports.startPerson = personStarter([this] { return personPorts(); });
        ports.keys = platform.keys();
        ports.configureWindow = [](QWidget*, TarvoMode) {};
        endProgram();
        start = std::make_unique<ProgramStart>(&window, std::move(ports));
        QObject::connect(start.get(), &ProgramStart::failed, [](const StartFailure& failure) {
            ADD_FAILURE() << failure.detail.toStdString();
        });
        if (serveEnrolment) {
            auto serving = head.enrolment().serveNext(5s);
            auto running = start->run();
            runTask(std::move(running));
            const auto outcome = runTask(std::move(serving));
            EXPECT_TRUE(outcome.enrolled()) << outcome.refusal.toStdString();
        } else {
            runTask(start->run());
        }
        processEvents(10);
    }

    // The program ends as the entry ends it: the sync stopped while the screens show, then the
    // start goes, ending the screens and then what they read.
    void endProgram()
    {
        if (start && start->keptRun())
            runTask(start->keptRun()->stop());
        start.reset();
    }

    TillRun* tillRun() const { return start ? qobject_cast<TillRun*>(start->keptRun()) : nullptr; }

    // An updater that answers each question about going back with the next of `answers` (then
    // no), noting the versions asked about and whether the till was idle when its machinery was made.
    struct UpdaterProbe {
        QList<bool> answers;
        QStringList asked;
        std::optional<bool> idleWhenBuilt;
    };
    void useUpdater(std::shared_ptr<UpdaterProbe> probe)
    {
        updater = [probe]() -> std::optional<TillUpdater> {
            TillUpdater made;
            made.goBackIfFailed = [probe](updates::DeviceVersion running) -> QCoro::Task<bool> {
                probe->asked << running.version;
                return answered(probe->answers.isEmpty() ? false : probe->answers.takeFirst());
            };
            made.forTill = [probe](app_updater::TillUpdateSource*, updates::DeviceVersion, std::function<bool()> idle) {
                probe->idleWhenBuilt = idle();
                return std::unique_ptr<app_updater::TillUpdates>();
            };
            return made;
        };
    }
    bool goingBackShown() const
    {
        auto* page = window.findChild<TillGoingBackPage*>();
        return page && page->isVisible();
    }

    bool pinPageShown() const
    {
        return  QTest::qWaitFor(
            [this] {
                auto* page = window.findChild<pos::CashierPinPage*>();
                return page && page->isVisible();
            },
            5000);
    }

    // The PIN page on screen (a page being replaced may linger until the event loop deletes it).
    pos::CashierPinPage* pinPage() const
    {
        for (auto* page : window.findChildren<pos::CashierPinPage*>()) {
            if (page->isVisible())
                return page;
        }
        return nullptr;
    }

    // The labels of the PIN page's extra buttons as shown, in order.
    QStringList gateButtons() const
    {
        QStringList labels;
        pos::CashierPinPage* page = pinPage();
        for (int i = 0; page; ++i) {
            auto* button = page->findChild<ui::AppButton*>(QStringLiteral("pin-gate-action-%1").arg(i));
            if (!button)
                break;
            labels << button->label();
        }
        return labels;
    }

    void clickGateButton(int index)
    {
        pos::CashierPinPage* page = pinPage();
        ASSERT_NE(page, nullptr);
        auto* button = page->findChild<ui::AppButton*>(QStringLiteral("pin-gate-action-%1").arg(index));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        processEvents(10);
    }

    // One sync attempt of the till (joining one under way), and the statuses it reports.
    void syncTill()
    {
        runTask(tillRun()->till()->sync()->syncNow());
        processEvents(10);
    }

    // The head announces the company's move; the till's next attempt takes the notice in (an
    // attempt the opening started may still be under way: it ends first).
    void announceMove()
    {
        syncTill();
        const tarvo::testing::CompanyMoveNotice move = tarvo::testing::companyMoveNotice(QDateTime::currentDateTimeUtc());
        head.write(move.scope, move.writes);
        syncTill();
    }

    // The PIN page's "Re-enrol" opens the rejoin page.
    till::TillRejoinPage* openRejoin()
    {
        const QStringList buttons = gateButtons();
        const qsizetype index = buttons.indexOf(QStringLiteral("Re-enrol"));
        if (index < 0) {
            ADD_FAILURE() << "no Re-enrol on the PIN page: " << buttons.join(QStringLiteral(", ")).toStdString();
            return nullptr;
        }
        clickGateButton(int(index));
        till::TillRejoinPage* page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (page = window.findChild<till::TillRejoinPage*>()) != nullptr; }, 5000));
        return page;
    }

    // The page's Sync, waited for until the page is idle again.
    static void syncFromPage(till::TillRejoinPage* page)
    {
        QTest::mouseClick(page->syncButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([page] { return !page->isBusy(); }, 10000));
        processEvents(5);
    }

    // Every file of the company's database on this device.
    QStringList companyDatabaseFiles() const
    {
        const QString path = till::tillDatabasePath(dir.filePath(QStringLiteral("app")),
                                                    till::tillDatabaseFileName(head.company().id()));
        QStringList present;
        for (const QString& file : sync::SqliteDatabase::fileSet(path)) {
            if (QFile::exists(file))
                present << file;
        }
        return present;
    }

    // Notes when the container's objects go (the move flag is one), with the screens of the till
    // still in the window and what was left of the run; and when the till's sync goes.
    void watchTeardown(QStringList* log)
    {
        const QPointer<TillRun> run = tillRun();
        QObject::connect(&run->container()->read(till::tillMoveFlagProvider), &QObject::destroyed, [this, run, log] {
            const bool screens = window.findChild<pos::CashierPinPage*>() || window.findChild<ui::OverlayRoute*>();
            log->append(QStringLiteral("container: ") +
                        (screens ? QStringLiteral("screens left") : QStringLiteral("no screens")) +
                        QStringLiteral(", ") + tillStateOf(run));
        });
        QObject::connect(run->till()->sync(), &QObject::destroyed,
                         [run, log] { log->append(QStringLiteral("sync: ") + stateOf(run)); });
    }

    qint64 tillCount(const QString& sql) const
    {
        sync::SqliteStatement query = tillRun()->till()->store().database().prepare(sql);
        query.step();
        return query.columnInt(0);
    }

    QString programPath = QStringLiteral("/opt/Tarvo Head/Tarvo Work/tarvo_app");
    QTemporaryDir dir;
    tarvo::testing::TillHead head;
    std::shared_ptr<tarvo::testing::InMemoryVault> vault = std::make_shared<tarvo::testing::InMemoryVault>();
    std::shared_ptr<tarvo::testing::InMemoryVault> personVault = std::make_shared<tarvo::testing::InMemoryVault>();
    QMainWindow window;
    FakePlatform platform;
    std::unique_ptr<ProgramStart> start;
    std::function<std::optional<TillUpdater>()> updater;
};

TEST_F(TillCompositionTest, ATillEnrolsByTheLocalCodeSellsAndStartsAgainOnTheSameDatabase)
{
    leaveCode(head.issueCode());
    window.show();
    runStart(true);

    ASSERT_NE(tillRun(), nullptr);
    ASSERT_NE(tillRun()->till(), nullptr);
    ASSERT_TRUE(vault->values.contains(QStringLiteral("pos.local.enrolment")));
    const QString enrolment = vault->values.value(QStringLiteral("pos.local.enrolment"));
    EXPECT_TRUE(pinPageShown());

    const pos::PosConfig& config = tillRun()->config();
    EXPECT_EQ(config.branchId, QStringLiteral("b1"));
    EXPECT_EQ(config.terminalId, tillRun()->terminal().id);
    EXPECT_TRUE(config.terminalName.startsWith(QStringLiteral("Till ")));
    EXPECT_EQ(config.receiptFooter, QStringLiteral("Thank you for shopping with us"));

    // Sign in, open a shift, sell and close through the container's repository.
    pos::PosRepository& repo = tillRun()->container()->read(pos::posRepositoryProvider);
    const pos::Cashier ana = runTask(repo.verifyTerminalPin(QStringLiteral("c-ana"), QStringLiteral("1111")));
    const pos::Shift shift =
        runTask(repo.openShift(QStringLiteral("b1"), ana, std::nullopt, 100000, tillRun()->terminal().id));
    const QList<pos::PosCartLine> lines{pos::testing::lineOf(kTea.withStock(50), 1)};
    const pos::CartTotals totals = pos::computeTotals(lines, pos::Discount::none(), config.taxPercent);
    runTask(repo.createSale(pos::SaleDraft{
        shift.branchId, shift.terminalId, shift.id, shift.cashierId, shift.cashierName, lines, totals,
        pos::PosPayment::settle(pos::PosPaymentMethod::cash, totals.total, totals.total), pos::Discount::none(),
        uuidV7()}));
    runTask(repo.closeShift(shift.id, 100000 + totals.total, std::nullopt));
    const QStringList files = QDir(dir.filePath(QStringLiteral("app"))).entryList(QDir::Files);

    // The start again: the stored enrolment, the same database with the shift, no second enrolment.
    runStart(false);
    ASSERT_NE(tillRun(), nullptr);
    ASSERT_NE(tillRun()->till(), nullptr);
    EXPECT_TRUE(pinPageShown());
    EXPECT_EQ(vault->values.value(QStringLiteral("pos.local.enrolment")), enrolment);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("app"))).entryList(QDir::Files), files);
    EXPECT_EQ(tillCount(QStringLiteral("SELECT COUNT(*) FROM pos_shifts WHERE id = '%1' AND closed_at IS NOT NULL")
                            .arg(shift.id)),
              1);
    EXPECT_EQ(tillCount(QStringLiteral("SELECT COUNT(*) FROM pos_sales")), 1);
}

TEST_F(TillCompositionTest, ALocalCodeThatFailsLeadsToTheEnrolmentPageWhoseCodeEnrolsTheTill)
{
    leaveCode(QStringLiteral("not a till code"));
    window.show();
    StartPorts ports;
    ports.tillEnrolled = [] () -> QCoro::Task<bool> { co_return false; };
    ports.programPath = QStringLiteral("/opt/Tarvo Head/Tarvo Work/tarvo_app");
    ports.startTill = tillStarter([this] { return tillPorts(); });
    ports.keys = platform.keys();
    ports.configureWindow = [](QWidget*, TarvoMode) {};
    start = std::make_unique<ProgramStart>(&window, std::move(ports));
    auto running = start->run();

    till::TillEnrolPage* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = window.findChild<till::TillEnrolPage*>()) != nullptr; }, 5000));
    EXPECT_FALSE(vault->values.contains(QStringLiteral("pos.local.enrolment")));

    // A wrong code stays on the page with its error; the head's code enrols.
    runTask(page->connectWith(QStringLiteral("still not a code")));
    EXPECT_TRUE(page->errorText().has_value());
    auto serving = head.enrolment().serveNext(5s);
    runTask(page->connectWith(head.issueCode()));
    EXPECT_TRUE(runTask(std::move(serving)).enrolled());
    runTask(std::move(running));

    ASSERT_NE(tillRun(), nullptr);
    ASSERT_NE(tillRun()->till(), nullptr);
    EXPECT_TRUE(pinPageShown());
    EXPECT_TRUE(vault->values.contains(QStringLiteral("pos.local.enrolment")));

    // Without a company-move notice the PIN page offers the kiosk alone.
    const QList<pos::PosGateAction>& actions = tillRun()->container()->read(pos::posGateActionsProvider);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.first().label, QStringLiteral("Attendance by PIN"));
    EXPECT_FALSE(tillRun()->container()->read(till::tillMoveFlagProvider).value());

    // The kiosk opens as a full page over the till; its back arrow returns to the PIN page.
    window.resize(1280, 720);
    auto* pinPage = window.findChild<pos::CashierPinPage*>();
    auto opening = actions.first().onPressed(pinPage);
    QPointer<attendance::KioskPage> kiosk;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            kiosk = window.findChild<attendance::KioskPage*>();
            return kiosk && kiosk->isVisible();
        },
        5000));
    processEvents(10);
    EXPECT_EQ(QRect(kiosk->mapTo(&window, QPoint(0, 0)), kiosk->size()), window.rect());
    auto* back = kiosk->findChild<QWidget*>(QStringLiteral("kiosk-back"));
    ASSERT_TRUE(back && back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    runTask(std::move(opening));
    processEvents(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return kiosk.isNull(); }, 5000)) << "the page goes when it is left";
    EXPECT_TRUE(pinPageShown());
}

TEST_F(TillCompositionTest, AKioskPunchAsksForTheTermsWithTheKiosksOwnIntroduction)
{
    head.write(sync::SyncScope::kiosk(QStringLiteral("b1")),
               {sync::LocalWrite{QStringLiteral("attendance_kiosk_roster"), QStringLiteral("b1:person-budi"),
                                 sync::ChangeOp::Insert,
                                 Json{{"person_id", "person-budi"}, {"branch_id", "b1"}, {"name", "Budi"},
                                      {"pin_hash", tarvo::testing::TestTill::pinHash(QStringLiteral("2222")).toStdString()},
                                      {"active", 1}}}});
    leaveCode(head.issueCode());
    window.show();
    runStart(true);
    ASSERT_TRUE(pinPageShown());

    clickGateButton(0);
    QWidget* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (row = window.findChild<QWidget*>(QStringLiteral("kiosk-person-person-budi"))) != nullptr; }, 5000));
    QTest::keyClick(row, Qt::Key_Return);
    ui::PinPad* pin = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (pin = window.findChild<ui::PinPad*>(QStringLiteral("kiosk-pin"))) != nullptr; }, 5000));
    QTest::keyClicks(pin, QStringLiteral("2222"));
    QTest::keyClick(pin, Qt::Key_Return);

    // Budi has accepted nothing yet: the terms page opens with the kiosk's introduction.
    terms::TermsPage* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = window.findChild<terms::TermsPage*>()) != nullptr; }, 5000));
    QStringList texts;
    for (const ui::AppText* text : page->findChildren<ui::AppText*>())
        texts << text->text();
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Before you continue, read the terms of use and privacy notice: what the company keeps about you, and your "
        "rights. You only need to do this once.")))
        << texts.join(QStringLiteral(" | ")).toStdString();
}

// This system gives the till no updater; through the hook a host's updater decides: a version that
// failed to start shows the roll-back screen alone; otherwise the till starts and gets the update
// machinery; a till that then does not open is asked about once more and, going back, ends quietly.
TEST_F(TillCompositionTest, TheRollBackScreenShowsWhenTheUpdaterSaysTheTillIsGoingBack)
{
    EXPECT_EQ(tillUpdater(), std::nullopt);
    const QString before = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.0"));

    auto probe = std::make_shared<UpdaterProbe>();
    probe->answers = {true};
    useUpdater(probe);
    leaveCode(head.issueCode());
    window.show();
    runStart(false);
    EXPECT_TRUE(goingBackShown());
    EXPECT_EQ(window.findChild<TillGoingBackPage*>()->text(),
              QStringLiteral("The new version of Tarvo Work can't run on this till. Tarvo Work is going back to the "
                             "previous version and will open again shortly."));
    EXPECT_EQ(probe->asked, QStringList{QStringLiteral("1.4.0")});
    EXPECT_EQ(window.findChild<pos::CashierPinPage*>(), nullptr);

    // Not going back: the till starts as always, and its update machinery is made while idle.
    probe->answers = {false};
    runStart(true);
    ASSERT_TRUE(pinPageShown());
    EXPECT_FALSE(goingBackShown());
    EXPECT_EQ(probe->idleWhenBuilt, true);
    endProgram();

    // A database that no longer opens: asked again, and going back, the start ends without an error.
    const QString database = dir.filePath(QStringLiteral("app/till-acme.db"));
    ASSERT_TRUE(QFile::exists(database));
    QFile file(database);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(4096, 'x'));
    file.close();
    probe->asked.clear();
    probe->answers = {false, true};
    runStart(false);
    EXPECT_EQ(probe->asked.size(), 2);
    EXPECT_TRUE(goingBackShown());
    QCoreApplication::setApplicationVersion(before);
}

TEST_F(TillCompositionTest, OnExitTheScreensGoFirstThenTheContainerThenTheTill)
{
    leaveCode(head.issueCode());
    window.show();
    runStart(true);
    ASSERT_TRUE(pinPageShown());

    // The kiosk over the PIN page: an overlay whose page reads a scope of the till's container.
    clickGateButton(0);
    attendance::KioskPage* kiosk = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (kiosk = window.findChild<attendance::KioskPage*>()) != nullptr; }, 5000));

    QStringList log;
    new TeardownProbe(QStringLiteral("kiosk page"), tillRun(), &log, kiosk);
    new TeardownProbe(QStringLiteral("PIN page"), tillRun(), &log, pinPage());
    watchTeardown(&log);

    endProgram();

    EXPECT_EQ(log, QStringList({
                       QStringLiteral("kiosk page: container, database open"),
                       QStringLiteral("PIN page: container, database open"),
                       QStringLiteral("container: no screens, database open"),
                       QStringLiteral("sync: no container, database open"),
                   }));
    EXPECT_TRUE(window.findChildren<ui::OverlayRoute*>().isEmpty());
    // Ending the program keeps the till's data and enrolment.
    EXPECT_FALSE(companyDatabaseFiles().isEmpty());
    EXPECT_TRUE(vault->values.contains(QStringLiteral("pos.local.enrolment")));
}

TEST_F(TillCompositionTest, ACompanyMoveOffersReEnrolButUnlinkingWaitsUntilTheHeadHoldsTheTillsRecords)
{
    leaveCode(head.issueCode());
    window.show();
    runStart(true);
    ASSERT_TRUE(pinPageShown());
    EXPECT_EQ(gateButtons(), QStringList({QStringLiteral("Attendance by PIN")}));

    // The head announces the move; the sync that brings it turns the flag on and the PIN page on
    // screen offers "Re-enrol" second.
    announceMove();
    EXPECT_TRUE(tillRun()->container()->read(till::tillMoveFlagProvider).value());
    ASSERT_TRUE(QTest::qWaitFor([this] { return gateButtons().size() == 2; }, 5000));
    EXPECT_EQ(gateButtons(), QStringList({QStringLiteral("Attendance by PIN"), QStringLiteral("Re-enrol")}));

    // A shift opened while the head refuses the till's batches: records the head lacks.
    head.setRefuseBatches(true);
    pos::PosRepository& repo = tillRun()->container()->read(pos::posRepositoryProvider);
    const pos::Cashier ana = runTask(repo.verifyTerminalPin(QStringLiteral("c-ana"), QStringLiteral("1111")));
    runTask(repo.openShift(QStringLiteral("b1"), ana, std::nullopt, 100000, tillRun()->terminal().id));
    syncTill();

    till::TillRejoinPage* page = openRejoin();
    ASSERT_NE(page, nullptr);
    const auto unsentLine = [](qint64 count) {
        return QStringLiteral("Records not sent yet: %1. Sync first; anything not sent will be lost.").arg(count);
    };
    const std::optional<qint64> unsent = page->unsent();
    ASSERT_TRUE(unsent.has_value());
    EXPECT_GT(*unsent, 0);
    EXPECT_EQ(page->statusLine()->text(), unsentLine(*unsent));
    EXPECT_FALSE(page->leaveButton()->isEnabled());

    // Unlinking is refused: no confirmation, the till stays enrolled with its data.
    runTask(page->leave());
    processEvents(5);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("app-dialog")), nullptr);
    EXPECT_TRUE(vault->values.contains(QStringLiteral("pos.local.enrolment")));
    EXPECT_FALSE(companyDatabaseFiles().isEmpty());
    EXPECT_NE(tillRun()->till(), nullptr);

    // A sync the head still refuses leaves the records unsent.
    syncFromPage(page);
    ASSERT_TRUE(page->unsent().has_value());
    EXPECT_GT(*page->unsent(), 0);
    EXPECT_FALSE(page->leaveButton()->isEnabled());

    // Once the head takes them (and says so in the next exchange), nothing is left to send.
    head.setRefuseBatches(false);
    for (int attempt = 0; attempt < 3 && page->unsent() != 0; ++attempt)
        syncFromPage(page);
    EXPECT_EQ(page->unsent(), 0);
    EXPECT_EQ(page->statusLine()->text(), QStringLiteral("Everything on this till has been sent to the head."));
    EXPECT_TRUE(page->leaveButton()->isEnabled());
    EXPECT_GT(head.count(QStringLiteral("pos_shifts")), 0);
    EXPECT_TRUE(vault->values.contains(QStringLiteral("pos.local.enrolment")));
}

// Unlinking after a company move, with the program beside the head and elsewhere.
TEST_F(TillCompositionTest, AStaffCodeOnTheWelcomePageMakesAFreshDeviceATillAndARefusedOneChangesNothing)
{
    programPath = QStringLiteral("/home/kasir/Tarvo Work/tarvo_app");
    window.show();
    runStart(false);
    person::WelcomePage* found = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (found = window.findChild<person::WelcomePage*>()) != nullptr; }, 5000));
    const QPointer<person::WelcomePage> welcome = found;
    EXPECT_EQ(start->mode(), TarvoMode::person);

    // A staff code whose head cannot be reached: the page says so and the device stays as it was.
    const QString unreachable =
        sync::EnrolmentQr(QStringLiteral("acme"), QByteArray(65, '\x04'), QString(64, QLatin1Char('a')),
                          {QStringLiteral("127.0.0.1:1")}, QByteArray(32, '\x01'), sync::DeviceRole::Staff)
            .toString();
    runTask(welcome->connectWith(unreachable));
    ASSERT_FALSE(welcome.isNull());
    EXPECT_TRUE(welcome->errorText().has_value());
    EXPECT_FALSE(welcome->isBusy());
    EXPECT_EQ(start->mode(), TarvoMode::person);
    EXPECT_EQ(tillRun(), nullptr);
    EXPECT_FALSE(vault->values.contains(QStringLiteral("pos.local.enrolment")));

    // The head's staff code, typed and sent with Connect: the till's enrolment, then the start
    // again, which now opens the till from its head.
    welcome->codeField()->setText(head.issueCode());
    auto serving = head.enrolment().serveNext(5s);
    QTest::mouseClick(welcome->connectButton(), Qt::LeftButton);
    EXPECT_TRUE(runTask(std::move(serving)).enrolled());
    ASSERT_TRUE(pinPageShown());
    EXPECT_EQ(start->mode(), TarvoMode::till);
    ASSERT_NE(tillRun(), nullptr);
    ASSERT_NE(tillRun()->till(), nullptr);
    EXPECT_EQ(tillRun()->config().branchId, QStringLiteral("b1"));
    EXPECT_TRUE(vault->values.contains(QStringLiteral("pos.local.enrolment")));
    EXPECT_FALSE(personVault->values.contains(head_link::ShellState::kVaultKey));
}

class TillMoveTest : public TillCompositionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TillMoveTest, UnlinkingStopsTheTillDeletesItsDataAndStartsAgain)
{
    const bool besideTheHead = GetParam();
    leaveCode(head.issueCode());
    window.show();
    runStart(true);
    ASSERT_TRUE(pinPageShown());
    // The head's code was used; a program elsewhere starts as a till by its stored enrolment.
    QFile::remove(dir.filePath(QStringLiteral("local-till.code")));
    if (!besideTheHead) {
        programPath = QStringLiteral("/home/kasir/Tarvo Work/tarvo_app");
        runStart(false);
        ASSERT_TRUE(pinPageShown());
    }

    announceMove();
    till::TillRejoinPage* page = openRejoin();
    ASSERT_NE(page, nullptr);
    if (page->unsent() != 0)
        syncFromPage(page);
    ASSERT_EQ(page->unsent(), 0);

    const QPointer<TillRun> run = tillRun();
    const QPointer<till::TillSync> sync = run->till()->sync();
    const QString company = head.company().id();
    QStringList log;
    new TeardownProbe(QStringLiteral("rejoin page"), run, &log, page);
    new TeardownProbe(QStringLiteral("PIN page"), run, &log, pinPage());
    watchTeardown(&log);

    // "Cancel" in the confirmation changes nothing.
    QTest::mouseClick(page->leaveButton(), Qt::LeftButton);
    processEvents(5);
    QWidget* cancel = window.findChild<QWidget*>(QStringLiteral("app-dialog-cancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    processEvents(5);
    EXPECT_FALSE(page->isBusy());
    EXPECT_TRUE(vault->values.contains(QStringLiteral("pos.local.enrolment")));
    EXPECT_TRUE(log.isEmpty());

    // Confirmed: the sync stops, the database is closed and deleted and the enrolment forgotten;
    // then the screens go, then the container, then the till, and the start runs again.
    QTest::mouseClick(page->leaveButton(), Qt::LeftButton);
    processEvents(5);
    QWidget* confirm = window.findChild<QWidget*>(QStringLiteral("app-dialog-confirm"));
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.isNull(); }, 10000));
    processEvents(10);

    EXPECT_EQ(log, QStringList({
                       QStringLiteral("sync: container, database open"),
                       QStringLiteral("rejoin page: container, database closed"),
                       QStringLiteral("PIN page: container, database closed"),
                       QStringLiteral("container: no screens, database closed"),
                   }));
    EXPECT_TRUE(sync.isNull());
    EXPECT_TRUE(companyDatabaseFiles().isEmpty()) << companyDatabaseFiles().join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(vault->values.contains(QStringLiteral("pos.local.enrolment")));
    EXPECT_EQ(window.findChild<till::TillRejoinPage*>(), nullptr);
    EXPECT_EQ(window.findChild<pos::CashierPinPage*>(), nullptr);
    EXPECT_TRUE(window.findChildren<ui::OverlayRoute*>().isEmpty());

    if (!besideTheHead) {
        // Elsewhere the start lands in person mode, on the welcome page; a staff code there makes
        // the device a till again, which opens a fresh database from the head.
        person::WelcomePage* welcome = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (welcome = window.findChild<person::WelcomePage*>()) != nullptr; }, 5000));
        EXPECT_EQ(start->mode(), TarvoMode::person);
        EXPECT_EQ(tillRun(), nullptr);
        welcome->codeField()->setText(head.issueCode());
        auto serving = head.enrolment().serveNext(5s);
        QTest::mouseClick(welcome->connectButton(), Qt::LeftButton);
        EXPECT_TRUE(runTask(std::move(serving)).enrolled());
        ASSERT_TRUE(pinPageShown());
        EXPECT_EQ(start->mode(), TarvoMode::till);
        ASSERT_NE(tillRun(), nullptr);
        ASSERT_NE(tillRun()->till(), nullptr);
        EXPECT_EQ(tillRun()->config().branchId, QStringLiteral("b1"));
        EXPECT_TRUE(vault->values.contains(QStringLiteral("pos.local.enrolment")));
        EXPECT_TRUE(personVault->values.isEmpty());
        return;
    }

    // Beside the head it starts as an unenrolled till again and asks for an enrolment, with
    // which it opens a fresh database from the head.
    till::TillEnrolPage* enrol = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (enrol = window.findChild<till::TillEnrolPage*>()) != nullptr; }, 10000));
    EXPECT_EQ(start->mode(), TarvoMode::till);
    ASSERT_NE(tillRun(), nullptr);
    EXPECT_EQ(tillRun()->till(), nullptr);
    auto serving = head.enrolment().serveNext(5s);
    runTask(enrol->connectWith(head.issueCode()));
    EXPECT_TRUE(runTask(std::move(serving)).enrolled());
    ASSERT_TRUE(pinPageShown());
    ASSERT_NE(tillRun()->till(), nullptr);
    EXPECT_EQ(tillRun()->config().branchId, QStringLiteral("b1"));
    EXPECT_EQ(head.company().id(), company);
    EXPECT_TRUE(vault->values.contains(QStringLiteral("pos.local.enrolment")));
}

INSTANTIATE_TEST_SUITE_P(WhereTheProgramLies, TillMoveTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("BesideTheHead") : std::string("Elsewhere");
                         });

} // namespace
