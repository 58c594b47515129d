#include "pos/record_text.h"
#include "pos/records.h"

#include <gtest/gtest.h>

using namespace tarvo::pos;
using namespace std::chrono_literals;

namespace {
PosProduct product(const char* name, std::optional<QString> sku = std::nullopt, std::optional<QString> barcode = std::nullopt)
{
    PosProduct p{QStringLiteral("id"), QString::fromUtf8(name), 1000, 1};
    p.sku = std::move(sku);
    p.barcode = std::move(barcode);
    return p;
}
} // namespace

TEST(Records, ProductMatchesNameThenSkuThenBarcodeInAnyCase)
{
    const PosProduct kopi = product("Kopi Susu", QStringLiteral("KS-01"), QStringLiteral("899ABC1"));
    struct Case {
        const char* query;
        bool matches;
    };
    for (const Case& c : {Case{"", true}, Case{"   ", true}, Case{"kopi", true}, Case{" SUSU ", true},
                          Case{"ks-0", true}, Case{"abc", true}, Case{"ABC", true}, Case{"teh", false},
                          Case{"kopi teh", false}}) {
        EXPECT_EQ(kopi.matches(QString::fromUtf8(c.query)), c.matches) << c.query;
    }
    // Absent sku and barcode match nothing.
    EXPECT_FALSE(product("Teh").matches(QStringLiteral("abc")));
}

TEST(Records, ProductImageAndStockKey)
{
    PosProduct p = product("Teh");
    EXPECT_FALSE(p.hasImage());
    p.imageUrl = QStringLiteral(" ");
    EXPECT_FALSE(p.hasImage());
    p.imageUrl = QStringLiteral("https://img/teh.png");
    EXPECT_TRUE(p.hasImage());
    EXPECT_EQ(p.stockKey(), QStringLiteral("id"));
    p.variantId = QStringLiteral("v-1");
    EXPECT_EQ(p.stockKey(), QStringLiteral("v-1"));
}

TEST(Records, TerminalIsStaleOnlyWithOpenShiftsAndNoRecentActivity)
{
    const QDateTime now(QDate(2025, 3, 1), QTime(20, 0), Qt::UTC);
    const TerminalOpenShift open{QStringLiteral("s"), QStringLiteral("c"), QStringLiteral("Ana"), now.addDays(-1)};
    struct Case {
        const char* name;
        bool hasOpenShift;
        std::optional<QDateTime> lastActive;
        bool stale;
    };
    for (const Case& c : {Case{"no open shifts, long idle", false, now.addDays(-3), false},
                          Case{"no open shifts, never active", false, std::nullopt, false},
                          Case{"open shift, never active", true, std::nullopt, true},
                          Case{"exactly 12 hours", true, now.addSecs(-12 * 3600), false},
                          Case{"a millisecond more", true, now.addMSecs(-12 * 3600 * 1000 - 1), true},
                          Case{"recent", true, now.addSecs(-60), false}}) {
        TerminalAvailability a{Terminal{}, {}, c.lastActive};
        if (c.hasOpenShift)
            a.openShifts << open;
        EXPECT_EQ(a.isStaleAt(now, 12h), c.stale) << c.name;
    }
}

TEST(Records, ShiftDurationFormatting)
{
    struct Case {
        std::chrono::milliseconds duration;
        const char* text;
    };
    for (const Case& c : {Case{59s, "0m"}, Case{-5min, "0m"}, Case{45min, "45m"}, Case{60min, "1j"}, Case{61min, "1j 1m"},
                          Case{2h, "2j"}, Case{9h + 5min + 59s, "9j 5m"}, Case{25h, "25j"}}) {
        EXPECT_EQ(formatShiftDuration(c.duration), QString::fromUtf8(c.text)) << c.duration.count();
    }
}

TEST(Records, ShiftDurationAndSales)
{
    const QDateTime opened(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
    Shift shift;
    shift.id = QStringLiteral("s");
    shift.openedAt = opened;
    shift.openingCash = 100000;
    shift.cashSales = 20000;
    shift.qrisSales = 7000;
    EXPECT_EQ(shift.durationAt(opened.addSecs(3600)), 1h);
    EXPECT_EQ(shift.expectedCash(), 120000);

    const Shift after = shift.recordSale(PosPaymentMethod::card, 5000);
    EXPECT_EQ(after.totalTransactions, 1);
    EXPECT_EQ(after.totalSales, 5000);
    EXPECT_EQ(after.cardSales, 5000);
    EXPECT_EQ(after.cashSales, 20000);
    EXPECT_EQ(after.qrisSales, 7000);
    EXPECT_EQ(shift.totalTransactions, 0); // the original is unchanged

    Shift closed = shift;
    closed.status = ShiftStatus::closed;
    closed.closedAt = opened.addSecs(7200);
    EXPECT_EQ(closed.durationAt(opened.addDays(3)), 2h);
    EXPECT_EQ(closed.durationAt(opened.addSecs(60)), 2h);
}

TEST(Records, CashDifferenceAndNames)
{
    EXPECT_EQ(cashDifferenceStatus(100, 100), CashDifferenceStatus::balanced);
    EXPECT_EQ(cashDifferenceStatus(101, 100), CashDifferenceStatus::over);
    EXPECT_EQ(cashDifferenceStatus(99, 100), CashDifferenceStatus::short_);

    EXPECT_EQ(cashierRoleFromName(std::nullopt), CashierRole::cashier);
    EXPECT_EQ(cashierRoleFromName(QStringLiteral("manager")), CashierRole::manager);
    EXPECT_EQ(cashierRoleFromName(QStringLiteral("owner")), CashierRole::cashier);
    for (auto s : {PosDeviceState::unknown, PosDeviceState::provisioning, PosDeviceState::active,
                   PosDeviceState::inactive, PosDeviceState::retired, PosDeviceState::unbound})
        EXPECT_EQ(deviceStateFromName(deviceStateName(s)), s);
    EXPECT_EQ(shiftStatusFromName(QStringLiteral("closed")), ShiftStatus::closed);
    EXPECT_TRUE((Cashier{QStringLiteral("a"), QStringLiteral("A"), CashierRole::admin}.isSupervisor()));
    EXPECT_FALSE((Cashier{QStringLiteral("a"), QStringLiteral("A"), CashierRole::senior}.isSupervisor()));
}

TEST(Records, FailuresCarryTheirFields)
{
    const InsufficientStock stock(QStringLiteral("Kopi"), 2, 3);
    EXPECT_EQ(stock.toString(), QStringLiteral("InsufficientStock: Not enough stock of \"Kopi\": 2 available, 3 requested"));
    EXPECT_EQ(PosNotFound(QStringLiteral("shift")).whatMissing(), QStringLiteral("shift"));
    const QDateTime until(QDate(2025, 3, 1), QTime(8, 15), Qt::UTC);
    EXPECT_EQ(PinLocked(until).until(), until);
    // Every failure is a PosFailure and an Error.
    const PosFailure& f = stock;
    EXPECT_EQ(f.typeName(), QStringLiteral("InsufficientStock"));
    EXPECT_EQ(InvalidPin().typeName(), QStringLiteral("InvalidPin"));
}

TEST(Records, TextFormNamesEveryFieldInOrder)
{
    PosCartLine line{QStringLiteral("item-teh"), QStringLiteral("Teh"), 5000, 2, Discount::fixed(500), std::nullopt};
    EXPECT_EQ(toString(line), QStringLiteral("PosCartLine(productId: item-teh, name: Teh, unitPrice: 5000, qty: 2, "
                                             "discount: Discount(type: DiscountType.fixed, value: 500), variantId: null)"));
    EXPECT_EQ(toString(Cashier{QStringLiteral("c"), QStringLiteral("Ana"), CashierRole::senior}),
              QStringLiteral("Cashier(id: c, name: Ana, role: CashierRole.senior)"));
}
