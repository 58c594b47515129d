#pragma once

// A till for the benchmarks: its own encrypted file in a temporary folder, a catalogue seeded
// straight into the tables as the head would send it, an open shift, and sale drafts over the
// catalogue. Sales of the past can be piled up through the replica's own write path.

#include "core/iso_time.h"
#include "core/random.h"
#include "pos/money.h"
#include "pos/records.h"
#include "pos_till/sale_rows.h"
#include "sync/data/scope.h"
#include "testing/run_task.h"
#include "testing/till/test_till.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace tarvo::bench {

class BenchTill {
public:
    static constexpr int kSaleLines = 7;

    // A till selling from `items` products (every fifth one with two variants), each with a
    // large stock at the branch, and an open shift.
    explicit BenchTill(int items, tarvo::testing::TestTill::Options options = {})
    {
        till = std::make_unique<tarvo::testing::TestTill>(dir.filePath(QStringLiteral("till.db")), std::move(options));
        auto& db = till->database();
        db.execute(QStringLiteral("BEGIN"));
        till->addTerminal(pos::Terminal{QStringLiteral("till-1"), QStringLiteral("K01"), QStringLiteral("Depan"),
                                        QStringLiteral("branch-1"), QStringLiteral("Pusat"), 1});
        auto item = db.prepare(QStringLiteral(
            "INSERT INTO catalog_items (id, name, sku, price, category, unit, is_active) VALUES (?, ?, ?, ?, ?, 'pcs', 1)"));
        auto variant = db.prepare(QStringLiteral(
            "INSERT INTO catalog_item_variants (id, item_id, name, sku, barcode, price, is_active) VALUES (?, ?, ?, ?, ?, ?, 1)"));
        auto stock = db.prepare(QStringLiteral(
            "INSERT INTO catalog_stock_movements (id, branch_id, item_id, variant_id, delta, reason, created_at) "
            "VALUES (?, 'branch-1', ?, ?, 1000000000, 'opening', '2025-01-01T00:00:00.000Z')"));
        auto addStock = [&](const QString& itemId, const QString& key) {
            stock.bind(1, QStringLiteral("open-") + key);
            stock.bind(2, itemId);
            stock.bind(3, key);
            stock.run();
            stock.reset();
        };
        for (int i = 0; i < items; ++i) {
            const QString id = QStringLiteral("item-%1").arg(i, 5, 10, QLatin1Char('0'));
            item.bind(1, id);
            item.bind(2, QStringLiteral("Produk %1").arg(i));
            item.bind(3, QStringLiteral("SKU-%1").arg(i));
            item.bind(4, qint64(1000 + i));
            item.bind(5, QStringLiteral("Kategori %1").arg(i % 12));
            item.run();
            item.reset();
            if (i % 5 == 0) {
                for (const char* size : {"S", "L"}) {
                    const QString v = id + QLatin1Char('-') + QLatin1String(size);
                    variant.bind(1, v);
                    variant.bind(2, id);
                    variant.bind(3, QString::fromLatin1(size));
                    variant.bind(4, v);
                    variant.bind(5, QStringLiteral("899%1").arg(i));
                    variant.bind(6, qint64(2000 + i));
                    variant.run();
                    variant.reset();
                    addStock(id, v);
                }
            } else {
                addStock(id, id);
            }
        }
        db.execute(QStringLiteral("COMMIT"));
        auto& repo = till->repository();
        const pos::Cashier ana{QStringLiteral("c-ana"), QStringLiteral("Ana")};
        shift = tarvo::testing::runTask(
            repo.openShift(QStringLiteral("branch-1"), ana, std::nullopt, 0, QStringLiteral("till-1")));
        auto watch = repo.watchProducts(QStringLiteral("branch-1"));
        while (!watch->latest())
            QCoreApplication::processEvents();
        sellable = *watch->latest();
    }

    // A draft of kSaleLines lines; `seed` picks which products.
    pos::SaleDraft draft(int seed = 0) const
    {
        QList<pos::PosCartLine> lines;
        for (int i = 0; i < kSaleLines; ++i) {
            const pos::PosProduct& p = sellable[(seed * 3 + i * 7) % sellable.size()];
            lines << pos::PosCartLine{p.id, p.name, p.price, 1 + i % 3, pos::Discount::none(), p.variantId};
        }
        const pos::CartTotals totals = pos::computeTotals(lines, pos::Discount::none(), 11);
        return pos::SaleDraft{shift.branchId, shift.terminalId, shift.id, shift.cashierId, shift.cashierName, lines, totals,
                              pos::PosPayment::settle(pos::PosPaymentMethod::cash, totals.total + 5000, totals.total),
                              pos::Discount::none(), uuidV7()};
    }

    // `count` sales of the past (numbered on from the terminal's code, a hundred to a closed
    // shift of their own), each written as the repository writes a sale: one batch of the
    // replica with the sale, its lines and its stock movements. The disk is not waited for
    // while they go in.
    void pileUpSales(int count)
    {
        auto& db = till->database();
        qint64 synchronous = 2;
        {
            auto read = db.prepare(QStringLiteral("PRAGMA synchronous"));
            if (read.step())
                synchronous = read.columnInt(0);
        }
        db.execute(QStringLiteral("PRAGMA synchronous = OFF"));
        sync::Replica& replica = till->store().replica();
        for (int n = 1; n <= count; ++n) {
            pos::SaleDraft sale = draft(n);
            sale.shiftId = QStringLiteral("past-shift-%1").arg(n / 100);
            const QString number = QStringLiteral("K01-%1").arg(n, 6, 10, QLatin1Char('0'));
            tarvo::testing::runTask(replica.write(sync::SyncScope::branch(QStringLiteral("branch-1")),
                                                  till::saleWrites(sale, number, QStringLiteral("2025-02-01T08:00:00.000Z"))),
                                    std::chrono::minutes(1));
        }
        db.execute(QStringLiteral("PRAGMA synchronous = ") + QString::number(synchronous));
    }

    QTemporaryDir dir;
    std::unique_ptr<tarvo::testing::TestTill> till;
    pos::Shift shift;
    QList<pos::PosProduct> sellable;
};

} // namespace tarvo::bench
