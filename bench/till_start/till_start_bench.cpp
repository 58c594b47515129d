// The till's start: an enrolled till whose encrypted database holds a 5,000-item catalogue with
// stock, started through the program's own start and till composition (read the enrolment,
// choose till mode, set the window up, open the till with its one awaited sync attempt, build the
// container, show the till's router behind the screen-lock gate) until the cashier PIN page shows
// its roster and has been painted. Three heads:
// - answers: the test head on loopback serves the session and the exchange;
// - refuses: its port is closed, so the connection is refused at once;
// - silent: its address takes no connection (SYNs dropped), so the attempt waits out the head
//   link's 3 s limit per address.
// Measured twice:
// - BM_TillStartInProcess: in this process, from making the host's window and running the start
//   (the toolkit, language and theme already up, so what only a first start pays is not in it);
// - BM_TillStartProcess: this program started again as a child that runs the same start on the
//   same folder and says when the PIN page is up, from the launch: process start and libraries,
//   QApplication, language and theme, the start; its counters split the time so.
// Beside them, the floor: opening the till's database with its key and reading the catalogue
// with the repository's product query into products, nothing else (BM_OpenDatabaseAndReadCatalogue);
// and the same read through the till's repository as it is opened at start
// (BM_OpenTillAndProductList: the database, the replica loaded, the repository's first product
// list). The PIN page itself reads the roster, not the catalogue: the product list is first read
// when the sale page is built. The start should take at most 1.5 times the floor, plus the head
// link's wait when no head answers.
//
// The set-up, once per process and not timed: the test head with the catalogue, its stock and
// three cashiers; the till enrols with a till code the head left, opens, syncs and stops. Its
// folder, preferences and secrets are kept for every timed start; the secrets sit in an
// in-memory vault (the program keeps them in the platform's secret store), and the screen-lock
// channel answers at once.

#include "core/json.h"
#include "pos/records.h"
#include "pos/repository.h"
#include "pos/screens/cashier_pin_page.h"
#include "pos_till/till_store.h"
#include "pos_till/till_database.h"
#include "pos_till/device_terminal.h"
#include "pos_till/till_device.h"
#include "pos_till/till_schema.h"
#include "pos_till/till_secrets.h"
#include "sync/data/access_rules.h"
#include "sync/data/revocations.h"
#include "tarvo_app/app_entry.h"
#include "tarvo_app/desktop_window.h"
#include "tarvo_app/language.h"
#include "tarvo_app/program_start.h"
#include "tarvo_app/tarvo_version.h"
#include "tarvo_app/till_composition.h"
#include "testing/device_keys/fake_platform.h"
#include "testing/run_task.h"
#include "testing/head_link/in_memory_vault.h"
#include "testing/till/test_till.h"
#include "testing/till/till_head.h"
#include "theme/app_theme.h"
#include "theme/theme_access.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using namespace tarvo;
using namespace std::chrono_literals;
using tarvo::testing::runTask;

constexpr int kItems = 5000;
// The head writes its catalogue in batches of this many rows, as an owner's edits arrive.
constexpr int kBatch = 500;
const QString kBranch = QStringLiteral("b1");
const char* const kChildFlag = "--till-start-child=";
const QString kVaultFile = QStringLiteral("vault.json");
constexpr std::chrono::milliseconds kGiveUp = 120s;

enum class Head { answers, refuses, silent };

const char* nameOf(Head head)
{
    switch (head) {
    case Head::answers:
        return "answers";
    case Head::refuses:
        return "refuses";
    case Head::silent:
        break;
    }
    return "silent";
}

// A vault that counts the reads of the one behind it: each is a round trip to the platform's
// secret store in the program.
class CountingVault final : public head_link::HeadVault {
public:
    explicit CountingVault(std::shared_ptr<head_link::HeadVault> vault) : m_vault(std::move(vault)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++m_reads;
        return m_vault->read(std::move(key));
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        return m_vault->write(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override { return m_vault->remove(std::move(key)); }
    int reads() const { return m_reads; }

private:
    std::shared_ptr<head_link::HeadVault> m_vault;
    int m_reads = 0;
};

// Runs the event loop until `done` holds or `timeout` passes; false on the time-out. Wakes at
// least every 20 ms to look.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The device's ports of the till start over a prepared folder: the device's own timings (20 s
// sync, 3 s per head address), the folder's preferences and database, the vault given.
app::TillStartPorts tillPorts(const QString& folder, std::shared_ptr<head_link::HeadVault> vault)
{
    app::TillStartPorts ports;
    ports.vault = [vault] { return vault; };
    ports.keys = [] { return std::make_shared<const device_keys::SoftwareDeviceKeys>(); };
    ports.preferencesFile = folder + QStringLiteral("/preferences.ini");
    ports.tillCodePath = folder + QStringLiteral("/local-till.code");
    ports.device.folder = folder + QStringLiteral("/app");
    return ports;
}

// The program's start ports over the folder: the entry's own reading of the stored enrolment,
// the program lying beside the head, the till composition and the desktop window set-up.
app::StartPorts startPorts(const QString& folder, std::shared_ptr<head_link::HeadVault> vault,
                           const FakePlatform& platform)
{
    app::StartPorts ports;
    ports.tillEnrolled = [vault] { return app::tillEnrolled(vault.get()); };
    ports.programPath = folder + QStringLiteral("/Tarvo Head/Tarvo Work/tarvo_app");
    ports.startTill = app::tillStarter([folder, vault] { return tillPorts(folder, vault); });
    ports.keys = platform.keys();
    ports.configureWindow = app::configureDesktopWindow;
    return ports;
}

// The main window as the host makes it.
std::unique_ptr<QMainWindow> hostWindow()
{
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QStringLiteral("Tarvo Work"));
    window->move(10, 10);
    window->resize(1280, 720);
    window->winId();
    return window;
}

enum class PinPage { pending, ready, failed };

// Whether the PIN page is up with its roster: the cashiers to choose from (three are on the
// roster); failed when it shows no cashiers or the roster's failure.
PinPage pinPage(const QWidget& window)
{
    auto* page = window.findChild<pos::CashierPinPage*>();
    if (!page || !page->isVisible())
        return PinPage::pending;
    auto shown = [page](const char* name) {
        auto* part = page->findChild<QWidget*>(QString::fromLatin1(name));
        return part && part->isVisible();
    };
    if (shown("pin-cashier-list"))
        return PinPage::ready;
    if (shown("pin-no-cashiers") || shown("pin-roster-error"))
        return PinPage::failed;
    return PinPage::pending;
}

// One start of the program over the folder; `ready` is called once the PIN page is up with its
// roster and painted (or with the failure). Afterwards the till is stopped and closed.
void startOnce(const QString& folder, std::shared_ptr<head_link::HeadVault> vault, const FakePlatform& platform,
               const std::function<void(const QString& failure)>& ready)
{
    std::unique_ptr<QMainWindow> window = hostWindow();
    QString failure;
    {
        app::ProgramStart start(window.get(), startPorts(folder, vault, platform));
        QObject::connect(&start, &app::ProgramStart::failed, [&failure](const app::StartFailure& why) {
            failure = QStringLiteral("The start failed: ") + why.detail;
        });
        auto running = start.run();
        PinPage state = PinPage::pending;
        const bool ended = pumpUntil(
            [&] {
                state = pinPage(*window);
                return state != PinPage::pending || !failure.isEmpty();
            },
            kGiveUp);
        if (failure.isEmpty() && !ended)
            failure = QStringLiteral("The PIN page did not come up in time");
        if (failure.isEmpty() && state == PinPage::failed)
            failure = QStringLiteral("The PIN page shows no cashiers");
        // The first frame of the page.
        if (failure.isEmpty())
            window->repaint();
        ready(failure);
        runTask(std::move(running), kGiveUp);
        if (app::ModeRun* run = start.keptRun())
            runTask(run->stop(), kGiveUp);
        start.endRun();
    }
    tarvo::testing::processEvents();
}

// An address on loopback where nothing answers: a port that listens with a full queue and
// accepts nothing, so the kernel drops every new connection's first packet, as it is for a
// head whose machine is off.
class SilentAddress {
public:
    explicit SilentAddress(quint16 port)
    {
        m_server.setListenBacklogSize(0);
        if (!m_server.listen(QHostAddress::LocalHost, port))
            throw StateError(QStringLiteral("Can't listen on %1").arg(port));
        m_server.pauseAccepting();
        m_filler.connectToHost(QHostAddress::LocalHost, port);
        if (!m_filler.waitForConnected(2000))
            throw StateError(QStringLiteral("Can't fill the queue of %1").arg(port));
    }
    ~SilentAddress()
    {
        m_filler.abort();
        m_server.close();
    }

private:
    QTcpServer m_server;
    QTcpSocket m_filler;
};

QList<pos::PosProduct> firstProductList(pos::PosRepository& repository);

// An enrolled till over a 5,000-item catalogue with stock and its head, prepared once.
class PreparedTill {
public:
    PreparedTill() : m_head(m_dir.path())
    {
        m_platform.answer = FakePlatform::keepsNoKeys(true);
        seedHead();
        const QString folder = this->folder();
        QDir(folder).mkpath(QStringLiteral("app"));
        QFile code(folder + QStringLiteral("/local-till.code"));
        if (!code.open(QIODevice::WriteOnly))
            throw StateError(QStringLiteral("Can't write the till code"));
        code.write(m_head.issueCode().toUtf8() + "\n");
        code.close();

        // The first start enrols with the code, opens the till and syncs the catalogue (and then
        // sends what linking its roster wrote). Further starts until one shows the roster and the
        // till lists the whole catalogue: the test head waits only 5 s for each frame of the till,
        // which a slow build's merge of the catalogue can exceed, so one exchange may not bring
        // everything there.
        auto serving = m_head.enrolment().serveNext(10s);
        QString failed;
        auto keep = [&failed](const QString& failure) { failed = failure; };
        startOnce(folder, m_vault, m_platform, keep);
        if (!runTask(std::move(serving)).enrolled())
            throw StateError(QStringLiteral("The till did not enrol"));
        QFile::remove(folder + QStringLiteral("/local-till.code"));
        readSecrets();
        for (int start = 0; start < 10; ++start) {
            startOnce(folder, m_vault, m_platform, keep);
            std::unique_ptr<till::LocalPosRepository> repository = openRepository();
            m_products = firstProductList(*repository);
            repository->dispose();
            if (failed.isEmpty() && m_products.size() == kItems)
                break;
        }
        if (!failed.isEmpty())
            throw StateError(failed);
        saveVault();
    }

    // The till's store (its database opened with its key, the replica loaded) and repository,
    // as the start opens them.
    std::unique_ptr<till::LocalPosRepository> openRepository() const
    {
        auto revocations = std::make_shared<sync::RevocationLedger>();
        std::shared_ptr<sync::CertificateDirectory> directory = m_enrolment->directory(revocations);
        till::TillStoreOptions options;
        options.keys = directory;
        options.policy = std::make_shared<sync::RolePolicy>(directory);
        options.revocations = revocations;
        std::shared_ptr<till::TillStore> store = runTask(till::TillStore::open(
            till::openTillDatabase(m_databasePath, m_databaseKey), m_enrolment->certificate().branch.value_or(QString()),
            m_enrolment->anchor.company, m_signer, options));
        return std::make_unique<till::LocalPosRepository>(store, m_terminalId);
    }

    QString folder() const { return m_dir.filePath(QStringLiteral("device")); }
    // The vault every start reads its secrets from.
    const std::shared_ptr<CountingVault>& vault() { return m_counting; }
    const FakePlatform& platform() const { return m_platform; }
    const QString& databasePath() const { return m_databasePath; }
    const QByteArray& databaseKey() const { return m_databaseKey; }
    // The products the repository lists after the set-up's sync.
    const QList<pos::PosProduct>& products() const { return m_products; }

    // What the head does; for a silent one, how long the till's one attempt may wait for it:
    // the head link's limit for each enrolled address.
    std::string headLabel(Head head) const
    {
        std::string label = std::string("head ") + nameOf(head);
        if (head == Head::silent) {
            const auto limit = till::TillDeviceSettings{}.candidateTimeout;
            label += ": " + std::to_string(m_enrolment->hosts.size()) + " address(es) x "
                + std::to_string(limit.count()) + " ms";
        }
        return label;
    }

    // Puts the head in the state asked for; the returned object keeps a silent address up.
    std::unique_ptr<SilentAddress> setHead(Head head)
    {
        m_head.stop();
        if (head == Head::answers) {
            m_head.start();
            return nullptr;
        }
        if (head == Head::silent)
            return std::make_unique<SilentAddress>(m_head.port());
        return nullptr;
    }

private:
    void seedHead()
    {
        const QString pinHash = tarvo::testing::TestTill::pinHash(QStringLiteral("1111"));
        QList<sync::LocalWrite> cashiers;
        const QStringList names{QStringLiteral("Ana"), QStringLiteral("Budi"), QStringLiteral("Citra")};
        for (const QString& name : names) {
            cashiers << sync::LocalWrite{QStringLiteral("pos_cashiers"), QStringLiteral("c-") + name.toLower(),
                                         sync::ChangeOp::Insert,
                                         Json{{"person_id", (QStringLiteral("person-") + name.toLower()).toStdString()},
                                              {"branch_id", kBranch.toStdString()},
                                              {"name", name.toStdString()},
                                              {"role", "cashier"},
                                              {"is_active", 1},
                                              {"pin_hash", pinHash.toStdString()}}};
        }
        m_head.write(sync::SyncScope::kiosk(kBranch), cashiers);

        for (int first = 0; first < kItems; first += kBatch) {
            QList<sync::LocalWrite> items;
            QList<sync::LocalWrite> stock;
            for (int n = first; n < first + kBatch && n < kItems; ++n) {
                const QString id = QStringLiteral("item-%1").arg(n, 5, 10, QLatin1Char('0'));
                items << sync::LocalWrite{QStringLiteral("catalog_items"), id, sync::ChangeOp::Insert,
                                          Json{{"name", QStringLiteral("Produk %1").arg(n).toStdString()},
                                               {"sku", QStringLiteral("SKU-%1").arg(n).toStdString()},
                                               {"price", 1000 + n},
                                               {"category", QStringLiteral("Kategori %1").arg(n % 12).toStdString()},
                                               {"unit", "pcs"},
                                               {"is_active", 1}}};
                stock << sync::LocalWrite{QStringLiteral("catalog_stock_movements"), QStringLiteral("open-") + id,
                                          sync::ChangeOp::Insert,
                                          Json{{"branch_id", kBranch.toStdString()},
                                               {"item_id", id.toStdString()},
                                               {"variant_id", id.toStdString()},
                                               {"delta", 50 + n % 100},
                                               {"reason", "opening"},
                                               {"created_at", "2025-01-01T00:00:00.000Z"}}};
            }
            m_head.write(sync::SyncScope::company(), items);
            m_head.write(sync::SyncScope::branch(kBranch), stock);
        }
    }

    // What the floor needs: the database's path and key, and what the till opens it with.
    void readSecrets()
    {
        till::TillSecrets secrets(m_vault, std::make_shared<const device_keys::SoftwareDeviceKeys>());
        m_enrolment = runTask(secrets.enrolment());
        if (!m_enrolment)
            throw StateError(QStringLiteral("No enrolment stored"));
        m_databaseKey = runTask(secrets.databaseKey());
        m_databasePath =
            till::tillDatabasePath(folder() + QStringLiteral("/app"),
                                   till::tillDatabaseFileName(m_enrolment->anchor.company));
        m_terminalId = till::tillTerminal(folder() + QStringLiteral("/preferences.ini")).id;
        m_signer = runTask(secrets.deviceKey(m_terminalId));
    }

    // The secrets as a file in the folder, for the child starts (test material, like the folder).
    void saveVault() const
    {
        Json values = Json::object();
        for (auto it = m_vault->values.cbegin(); it != m_vault->values.cend(); ++it)
            values[json::toUtf8Strict(it.key())] = json::toUtf8Strict(it.value());
        QFile file(folder() + QLatin1Char('/') + kVaultFile);
        if (!file.open(QIODevice::WriteOnly))
            throw StateError(QStringLiteral("Can't write the vault file"));
        file.write(json::dump(values));
    }

    QTemporaryDir m_dir;
    tarvo::testing::TillHead m_head;
    std::shared_ptr<tarvo::testing::InMemoryVault> m_vault = std::make_shared<tarvo::testing::InMemoryVault>();
    std::shared_ptr<CountingVault> m_counting = std::make_shared<CountingVault>(m_vault);
    FakePlatform m_platform;
    QString m_databasePath;
    QByteArray m_databaseKey;
    std::optional<head_link::DeviceEnrolment> m_enrolment;
    std::shared_ptr<sync::DeviceSigner> m_signer;
    QString m_terminalId;
    QList<pos::PosProduct> m_products;
};

std::unique_ptr<PreparedTill> g_prepared;
QString g_preparing;

// The prepared till, made on first use; none (and the run skipped) when its set-up failed.
PreparedTill* prepared(benchmark::State& state)
{
    if (!g_prepared && g_preparing.isEmpty()) {
        try {
            g_prepared = std::make_unique<PreparedTill>();
        } catch (const std::exception& failure) {
            g_preparing = QString::fromUtf8(failure.what());
        }
    }
    if (!g_prepared)
        state.SkipWithError(("the set-up failed: " + g_preparing.toStdString()).c_str());
    return g_prepared.get();
}

// The repository's product query, every column of every row read into a product as the
// repository reads it.
const QString kProductsSql = QStringLiteral(
    "SELECT i.id, i.name, i.sku, i.price, i.category, i.unit, i.image_url, i.is_active, v.id AS variant_id, "
    "v.name AS variant_name, v.sku AS variant_sku, v.barcode, v.price AS variant_price, "
    "v.is_active AS variant_active, (SELECT COALESCE(SUM(m.delta), 0) FROM catalog_stock_movements m "
    "WHERE m.branch_id = ? AND m.item_id = i.id AND m.variant_id IS COALESCE(v.id, i.id)) AS stock "
    "FROM catalog_items i LEFT JOIN catalog_item_variants v ON v.item_id = i.id "
    "WHERE i.is_active = 1 AND COALESCE(v.is_active, 1) = 1 ORDER BY i.name, v.name");

QList<pos::PosProduct> readCatalogue(sync::SqliteDatabase& database)
{
    sync::SqliteStatement query = database.prepare(kProductsSql);
    query.bind(1, kBranch);
    QList<pos::PosProduct> products;
    while (query.step()) {
        pos::PosProduct p;
        p.id = query.columnText(0);
        p.variantId = query.columnOptText(8);
        const QString itemName = query.columnOptText(1).value_or(QString());
        const QString variantName = query.columnOptText(9).value_or(QString());
        p.name = variantName.isEmpty() ? itemName : itemName + QLatin1Char(' ') + variantName;
        p.price = query.isNull(12) ? (query.isNull(3) ? 0 : query.columnInt(3)) : query.columnInt(12);
        p.stock = query.columnInt(14);
        const std::optional<QString> variantSku = query.columnOptText(10);
        p.sku = variantSku ? variantSku : query.columnOptText(2);
        p.barcode = query.columnOptText(11);
        p.category = query.columnOptText(4);
        p.unit = query.columnOptText(5);
        p.imageUrl = query.columnOptText(6);
        p.active = true;
        products << p;
    }
    return products;
}

// The till's first product list, as the sale page's feed receives it.
QList<pos::PosProduct> firstProductList(pos::PosRepository& repository)
{
    std::unique_ptr<pos::ProductWatch> watch = repository.watchProducts(kBranch);
    pumpUntil([&] { return watch->latest() != nullptr || watch->error(); }, kGiveUp);
    if (!watch->latest())
        throw StateError(QStringLiteral("No product list"));
    return *watch->latest();
}

// Fails the run unless the floor reads what the repository lists: every item, with its stock.
bool checkFloor(benchmark::State& state, const PreparedTill& setup, const QList<pos::PosProduct>& products)
{
    if (products.size() != kItems || products != setup.products()) {
        state.SkipWithError("the floor does not read the repository's product list");
        return false;
    }
    return true;
}

void BM_TillStartInProcess(benchmark::State& state)
{
    const Head head = static_cast<Head>(state.range(0));
    PreparedTill* setup = prepared(state);
    if (!setup)
        return;
    const std::unique_ptr<SilentAddress> silent = setup->setHead(head);
    const int readsBefore = setup->vault()->reads();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QString failed;
        startOnce(setup->folder(), setup->vault(), setup->platform(), [&](const QString& failure) {
            state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
            failed = failure;
        });
        if (!failed.isEmpty()) {
            state.SkipWithError(failed.toStdString().c_str());
            break;
        }
    }
    // Reads of the secret store a start waits for.
    state.counters["vault_reads"] =
        benchmark::Counter(setup->vault()->reads() - readsBefore, benchmark::Counter::kAvgIterations);
    state.SetLabel(setup->headLabel(head));
}

// Milliseconds between two readings of the monotonic clock, which this process and its child share.
double msBetween(qint64 fromNs, qint64 toNs)
{
    return double(toNs - fromNs) / 1e6;
}

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BM_TillStartProcess(benchmark::State& state)
{
    const Head head = static_cast<Head>(state.range(0));
    PreparedTill* setup = prepared(state);
    if (!setup)
        return;
    const std::unique_ptr<SilentAddress> silent = setup->setHead(head);
    // Where the time goes, summed over the runs: to the child's main (process start and its
    // libraries), from there to the start's run (QApplication, language, theme, the vault read
    // in), and from there to the PIN page.
    double toMain = 0;
    double toStart = 0;
    double toPinPage = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QByteArray said;
        QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] { said += child.readAllStandardOutput(); });
        const qint64 launched = monotonicNs();
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag) + setup->folder()});
        // The head (in this process) serves the child while it starts.
        const bool answered =
            pumpUntil([&] { return said.contains('\n') || child.state() == QProcess::NotRunning; }, kGiveUp);
        const qint64 ended = monotonicNs();
        pumpUntil([&] { return child.state() == QProcess::NotRunning; }, kGiveUp);
        said += child.readAllStandardOutput();
        // "ready <main> <start>": the child's clock readings at its main and at its start's run.
        const QList<QByteArray> words = said.left(said.indexOf('\n')).split(' ');
        if (!answered || words.size() != 3 || words[0] != "ready" || child.exitCode() != 0) {
            state.SkipWithError(("the child's start failed: " + said.trimmed().toStdString()).c_str());
            break;
        }
        const qint64 atMain = words[1].toLongLong();
        const qint64 started = words[2].toLongLong();
        toMain += msBetween(launched, atMain);
        toStart += msBetween(atMain, started);
        toPinPage += msBetween(started, ended);
        state.SetIterationTime(double(ended - launched) / 1e9);
    }
    state.counters["to_main_ms"] = benchmark::Counter(toMain, benchmark::Counter::kAvgIterations);
    state.counters["to_start_ms"] = benchmark::Counter(toStart, benchmark::Counter::kAvgIterations);
    state.counters["to_pin_page_ms"] = benchmark::Counter(toPinPage, benchmark::Counter::kAvgIterations);
    state.SetLabel(setup->headLabel(head));
}

void BM_OpenDatabaseAndReadCatalogue(benchmark::State& state)
{
    const PreparedTill* setup = prepared(state);
    if (!setup)
        return;
    QList<pos::PosProduct> products;
    for (auto _ : state) {
        sync::SqliteDatabase database = till::openTillDatabase(setup->databasePath(), setup->databaseKey());
        products = readCatalogue(database);
    }
    if (checkFloor(state, *setup, products))
        state.counters["products"] = double(products.size());
}

void BM_OpenTillAndProductList(benchmark::State& state)
{
    const PreparedTill* setup = prepared(state);
    if (!setup)
        return;
    QList<pos::PosProduct> products;
    for (auto _ : state) {
        std::unique_ptr<till::LocalPosRepository> repository = setup->openRepository();
        products = firstProductList(*repository);
        repository->dispose();
    }
    if (checkFloor(state, *setup, products))
        state.counters["products"] = double(products.size());
}

// The program's process-wide set-up, as its entry does it: names, version, language and theme.
void setUpProgram()
{
    QApplication::setApplicationName(QStringLiteral("Tarvo Work"));
    QApplication::setOrganizationName(QStringLiteral("Tarvo"));
    QApplication::setApplicationVersion(app::builtVersionText());
    app::speak(Language::English);
    theme::applyAppTheme(theme::BrandThemeMaterialX::light());
}

// The child: one start over the prepared folder with the secrets of its vault file; says
// "ready" on its output once the PIN page is up, then stops the till and ends.
int runChild(int argc, char** argv, const QString& folder)
{
    const qint64 atMain = monotonicNs();
    QApplication application(argc, argv);
    setUpProgram();
    auto vault = std::make_shared<tarvo::testing::InMemoryVault>();
    QFile file(folder + QLatin1Char('/') + kVaultFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("no vault file\n");
        return 1;
    }
    const Json values = json::parse(file.readAll());
    for (auto it = values.begin(); it != values.end(); ++it)
        vault->values.insert(json::fromUtf8(it.key()), json::asString(it.value()));
    FakePlatform platform;
    platform.answer = FakePlatform::keepsNoKeys(true);
    const qint64 started = monotonicNs();
    QString failed;
    startOnce(folder, vault, platform, [&](const QString& failure) {
        failed = failure;
        if (failure.isEmpty())
            std::printf("ready %lld %lld\n", static_cast<long long>(atMain), static_cast<long long>(started));
        else
            std::printf("%s\n", qPrintable(failure));
        std::fflush(stdout);
    });
    return failed.isEmpty() ? 0 : 1;
}

} // namespace

BENCHMARK(BM_OpenDatabaseAndReadCatalogue)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenTillAndProductList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TillStartInProcess)
    ->Arg(int(Head::answers))
    ->Arg(int(Head::refuses))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK(BM_TillStartInProcess)->Arg(int(Head::silent))->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_TillStartProcess)
    ->Arg(int(Head::answers))
    ->Arg(int(Head::refuses))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_TillStartProcess)->Arg(int(Head::silent))->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith(kChildFlag))
            return runChild(argc, argv, QString::fromUtf8(argument.mid(qsizetype(qstrlen(kChildFlag)))));
    }
    QApplication application(argc, argv);
    setUpProgram();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_prepared.reset();
    return 0;
}
