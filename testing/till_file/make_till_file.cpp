// Writes a small till database as a release of the program writes it, for the migration tests
// that open a file of an earlier release. scripts/make-till-file builds this program from the
// release's own sources and runs it; see that script for how the kept files were made.
//
// What the file holds: a till of branch "b1" of company "acme", enrolled with a test head (which
// sent one item, "Teh" at 5000 rupiah with 50 in stock, and the cashier Ana, PIN "1111"), whose
// terminal "TRM-101" has had one shift opened by Ana with 100000 opening cash and three cash
// sales of 1, 2 and 3 teas, all sent to the head. Beside it goes "<file>.json": the secure-store
// entries the till keeps (its database key, device key and enrolment, all of a test company made
// for this file) and what the file is known to hold.
//
// Usage: tarvo_make_till_file <output folder>

#include "pos_till/till_device.h"
#include "pos_till/till_schema.h"
#include "pos_till/till_secrets.h"
#include "testing/head_link/in_memory_vault.h"
#include "testing/run_task.h"
#include "testing/till/till_head.h"

#include "core/json.h"
#include "core/random.h"
#include "pos/money.h"
#include "pos/records.h"
#include "sync/store/sqlite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace tarvo;
using tarvo::testing::runTask;
using namespace std::chrono_literals;

namespace {

const QString kDevice = QStringLiteral("pos-1a2b3c");

int fail(const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return fail(QStringLiteral("Usage: tarvo_make_till_file <output folder>"));
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out))
        return fail(QStringLiteral("Can't make ") + out);

    QTemporaryDir work;
    tarvo::testing::TillHead head(work.path());
    head.seedShop();
    auto vault = std::make_shared<tarvo::testing::InMemoryVault>();
    till::TillSecrets secrets(vault, std::make_shared<const device_keys::SoftwareDeviceKeys>());
    till::TillDeviceSettings settings;
    settings.folder = out;
    settings.candidateTimeout = 2s;

    auto serving = head.enrolment().serveNext(10s);
    runTask(till::enrolTillOnDevice(head.issueCode(), kDevice, &secrets, settings));
    runTask(std::move(serving));
    std::unique_ptr<till::LocalTill> opened =
        runTask(till::openTillOnDevice(QStringLiteral("unused"), QStringLiteral("Pusat"), kDevice, &secrets,
                                       QStringLiteral("TRM-101"), kDevice, QStringLiteral("Kasir 101"), std::nullopt,
                                       settings));
    till::LocalPosRepository& repository = opened->repository();

    const pos::Cashier ana = runTask(repository.verifyTerminalPin(QStringLiteral("c-ana"), QStringLiteral("1111")));
    const pos::Shift shift = runTask(repository.openShift(QStringLiteral("b1"), ana, std::nullopt, 100000, kDevice));
    Json sales = Json::array();
    for (int qty = 1; qty <= 3; ++qty) {
        const QList<pos::PosCartLine> lines{pos::PosCartLine{QStringLiteral("item-tea"), QStringLiteral("Teh"), 5000,
                                                             qty, pos::Discount::none(), std::nullopt}};
        const pos::CartTotals totals = pos::computeTotals(lines, pos::Discount::none(), 11);
        const pos::Sale sale = runTask(repository.createSale(pos::SaleDraft{
            shift.branchId, shift.terminalId, shift.id, shift.cashierId, shift.cashierName, lines, totals,
            pos::PosPayment::settle(pos::PosPaymentMethod::cash, totals.total, totals.total), pos::Discount::none(),
            uuidV7()}));
        sales.push_back(Json{{"id", sale.id}, {"number", sale.number}, {"total", sale.totals.total}});
    }
    // Everything reaches the head; the head's own batches are already in the file.
    for (int attempt = 0; attempt < 20; ++attempt) {
        runTask(opened->sync()->syncNow());
        if (opened->sync()->unsent() == 0)
            break;
    }
    if (opened->sync()->unsent() != 0)
        return fail(QStringLiteral("The sales did not reach the head"));
    runTask(opened->sync()->stop());
    opened->close();
    opened.reset();
    const QString company = runTask(secrets.enrolment())->anchor.company;
    const QString fileName = till::tillDatabaseFileName(company);

    Json entries = Json::object();
    for (auto it = vault->values.cbegin(); it != vault->values.cend(); ++it)
        entries[it.key().toStdString()] = it.value();
    const Json record{
        {"file", fileName},     {"device", kDevice}, {"branch", "b1"}, {"company", company},
        {"terminalCode", "TRM-101"}, {"shift", shift.id}, {"sales", sales},        {"stock", 50 - 1 - 2 - 3},
        {"secrets", entries},
    };
    QFile json(QDir(out).filePath(fileName + QStringLiteral(".json")));
    if (!json.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("Can't write ") + json.fileName());
    json.write(QByteArray::fromStdString(record.dump(2)));
    json.write("\n");
    std::printf("%s\n", qPrintable(QDir(out).filePath(fileName)));
    return 0;
}
