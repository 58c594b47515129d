// Merging a received batch into the replica's row states: 1,000 changes of a busy branch
// (new sales lines, stock movements and updates of existing catalogue rows) folded into
// in-memory row states, as the replica does before it commits. Reported as changes per second.

#include "sync/data/merge.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tarvo;
using namespace tarvo::sync;

const TableSpec recordSpec{MergeKind::Record, ScopeLevel::Branch, {}, std::nullopt, {}};
const TableSpec eventSpec{MergeKind::Event, ScopeLevel::Branch, {}, std::nullopt, {}};

struct Fixture {
    QList<Change> changes;
    RowStates held;

    Fixture()
    {
        const QString node = QStringLiteral("pos-a1b2c3");
        // 200 catalogue rows already held, each with eight columns.
        for (int i = 0; i < 200; ++i) {
            ColumnValues columns;
            // All held rows share one wall time and differ in the counter, and a row's eight
            // columns carry the same stamp.
            const Hlc at(1735689600000, i, QStringLiteral("head"));
            for (const char* name : {"name", "sku", "price", "category", "unit", "active", "stock_min", "note"})
                columns.set(QString::fromLatin1(name), ColumnValue{qint64(i), at});
            held.insert({QStringLiteral("catalog_items"), QStringLiteral("item-%1").arg(i)}, RowState(columns, std::nullopt));
        }
        for (int i = 0; i < 1000; ++i) {
            // Ten changes share each millisecond and the counter tells them apart, so stamps rise
            // strictly: i = 257 gives 25 ms and counter 7. They start 100 seconds after the held
            // rows' stamps, so each update is newer than the columns it meets.
            const Hlc at(1735689700000 + i / 10, i % 10, node);
            switch (i % 4) {
            case 0:
                // Multiples of 4 taken modulo 200 reach 50 items, each five times: item-4 is
                // updated at i = 4, 204, 404, 604 and 804. The default case reaches 50 other
                // items, so half of the held rows are touched.
                changes << Change(at, QStringLiteral("catalog_items"), QStringLiteral("item-%1").arg(i % 200),
                                  ChangeOp::Update, Json{{"price", 18000 + i}, {"stock_min", i % 7}});
                break;
            case 1:
                // The row id contains i, so it is new each time and the merge finds no current
                // state for it.
                changes << Change(at, QStringLiteral("pos_sale_lines"), QStringLiteral("sale-%1-1").arg(i),
                                  ChangeOp::Insert,
                                  Json{{"sale_id", "sale-" + std::to_string(i)}, {"item_id", "item-7"},
                                       {"name", "Kopi susu gula aren"}, {"unit_price", 18000}, {"qty", 2},
                                       {"discount_type", nullptr}, {"discount_value", 0}});
                break;
            case 2:
                changes << Change(at, QStringLiteral("catalog_stock_movements"), QStringLiteral("sale-%1-1").arg(i),
                                  ChangeOp::Insert,
                                  Json{{"branch_id", "b1"}, {"item_id", "item-7"}, {"variant_id", "item-7"},
                                       {"delta", -2}, {"reason", "pos_sale"}, {"reference_id", "sale-1"}});
                break;
            default:
                changes << Change(at, QStringLiteral("catalog_items"), QStringLiteral("item-%1").arg(i % 200),
                                  ChangeOp::Update, Json{{"active", i % 2 == 0}, {"note", "checked"}});
                break;
            }
        }
    }
};

// Built once on first use and then shared read-only, which keeps the setup out of the timed loop
// if it is called before it.
const Fixture& fixture()
{
    static const Fixture f;
    return f;
}

void BM_MergeReceivedBatch(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        // Starts empty in each iteration, so every pass repeats the same merges and the held rows
        // stay unchanged.
        RowStates merged;
        for (const Change& change : f.changes) {
            const TableSpec& spec = change.table() == QStringLiteral("catalog_items") ? recordSpec : eventSpec;
            const RowKey key{change.table(), change.row()};
            std::optional<RowState> current;
            // Rows already merged in this batch come before the held ones, since a later change
            // must build on the earlier result. Item-0 comes from the held rows at i = 0, but from
            // merged at i = 200; reading the held row again would drop the first update.
            if (const auto it = merged.constFind(key); it != merged.constEnd())
                current = *it;
            else if (const auto held = f.held.constFind(key); held != f.held.constEnd())
                current = *held;
            // Inserting under an existing key replaces its state, so merged ends with one entry
            // per touched row: 500 inserted rows and 100 catalogue rows.
            merged.insert(key, mergeChange(spec, current, change));
        }
        benchmark::DoNotOptimize(merged);
    }
    state.SetItemsProcessed(state.iterations() * f.changes.size());
}
BENCHMARK(BM_MergeReceivedBatch)->Unit(benchmark::kMicrosecond);

} // namespace

