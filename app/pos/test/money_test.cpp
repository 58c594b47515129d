#include "pos/money.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarvo::pos;

TEST(Money, RupiahGroupsThousandsWithDots)
{
    struct Case {
        qint64 amount;
        const char* text;
    };
    for (const Case& c : {Case{0, "Rp0"}, Case{999, "Rp999"}, Case{1000, "Rp1.000"}, Case{1500, "Rp1.500"},
                          Case{-1500, "Rp-1.500"}, Case{-999, "Rp-999"}, Case{123456, "Rp123.456"},
                          Case{1234567, "Rp1.234.567"}, Case{100000000000, "Rp100.000.000.000"},
                          Case{std::numeric_limits<qint64>::min(), "Rp-9.223.372.036.854.775.808"}}) {
        EXPECT_EQ(rupiah(c.amount), QString::fromUtf8(c.text)) << c.amount;
        EXPECT_EQ(groupThousands(c.amount), QString::fromUtf8(c.text).mid(2)) << c.amount;
    }
    EXPECT_EQ(groupThousands(0), QStringLiteral("0"));
}

TEST(Money, ParseRupiahKeepsOnlyDigits)
{
    struct Case {
        const char* text;
        qint64 amount;
    };
    for (const Case& c : {Case{"", 0}, Case{"Rp", 0}, Case{"Rp1.500", 1500}, Case{"1,500", 1500}, Case{"-25", 25},
                          Case{" 12 000 ", 12000}, Case{"abc", 0}, Case{"9223372036854775807", 9223372036854775807},
                          Case{"9223372036854775808", 0}, Case{"123456789012345678901234567890", 0},
                          Case{"0001500", 1500}, Case{"Rp１２", 0}}) {
        EXPECT_EQ(parseRupiah(QString::fromUtf8(c.text)), c.amount) << c.text;
    }
    // What rupiah() writes reads back.
    for (qint64 a : {0LL, 7LL, 1500LL, 100000000000LL})
        EXPECT_EQ(parseRupiah(rupiah(a)), a);
}

TEST(Money, DiscountAmounts)
{
    struct Case {
        Discount discount;
        qint64 base;
        qint64 amount;
    };
    for (const Case& c : {
             Case{Discount::percent(10), 1005, 101}, // 100.5 rounds away from zero
             Case{Discount::percent(10), 1004, 100}, // 100.4
             Case{Discount::percent(10), 1000, 100},
             Case{Discount::percent(150), 2000, 2000}, // clamped to 100 %
             Case{Discount::percent(100), 2000, 2000},
             Case{Discount::percent(0), 2000, 0},
             Case{Discount::percent(-5), 2000, 0},
             Case{Discount::fixed(500), 2000, 500},
             Case{Discount::fixed(5000), 2000, 2000}, // never more than the base
             Case{Discount::fixed(-500), 2000, 0},
             Case{Discount::fixed(500), 0, 0},
             Case{Discount::percent(50), -100, 0},
             Case{Discount::none(), 5000, 0},
         }) {
        EXPECT_EQ(c.discount.amountOf(c.base), c.amount)
            << discountTypeName(c.discount.type).toStdString() << " " << c.discount.value << " of " << c.base;
    }
}

TEST(Money, LineNetSubtractsItsOwnDiscount)
{
    PosCartLine line{QStringLiteral("p"), QStringLiteral("Kopi"), 1000, 3, Discount::fixed(500), std::nullopt};
    EXPECT_EQ(line.gross(), 3000);
    EXPECT_EQ(line.net(), 2500);
    EXPECT_EQ(line.withDiscount(Discount::percent(50)).net(), 1500);
    EXPECT_EQ(line.withDiscount(Discount::fixed(9000)).net(), 0);
    EXPECT_EQ(line.stockKey(), QStringLiteral("p"));
    line.variantId = QStringLiteral("v");
    EXPECT_EQ(line.stockKey(), QStringLiteral("v"));
}

TEST(Money, TotalsApplyLineDiscountsThenOrderDiscountThenTaxOnce)
{
    auto line = [](qint64 price, int qty, Discount d = Discount::none()) {
        return PosCartLine{QStringLiteral("p%1").arg(price), QStringLiteral("x"), price, qty, d, std::nullopt};
    };
    struct Case {
        const char* name;
        QList<PosCartLine> lines;
        Discount order;
        int tax;
        CartTotals totals;
    };
    const QList<Case> cases{
        {"empty", {}, Discount::percent(10), 11, CartTotals{0, 0, 0, 0, 0, 0}},
        {"order percent", {line(5000, 2), line(5000, 1)}, Discount::percent(10), 11,
         CartTotals{15000, 1500, 13500, 1485, 14985, 3}},
        {"tax rounds half up", {line(50, 1)}, Discount::none(), 11, CartTotals{50, 0, 50, 6, 56, 1}},
        {"tax rounds down", {line(45, 1)}, Discount::none(), 11, CartTotals{45, 0, 45, 5, 50, 1}},
        {"tax on 1000", {line(1000, 1)}, Discount::none(), 11, CartTotals{1000, 0, 1000, 110, 1110, 1}},
        {"order discount above subtotal", {line(1000, 2)}, Discount::fixed(5000), 11, CartTotals{2000, 2000, 0, 0, 0, 2}},
        {"line discounts first", {line(1000, 3, Discount::fixed(500)), line(2000, 1, Discount::percent(50))},
         Discount::fixed(500), 10, CartTotals{3500, 500, 3000, 300, 3300, 4}},
        {"no tax", {line(1234, 1)}, Discount::none(), 0, CartTotals{1234, 0, 1234, 0, 1234, 1}},
        // Tax once on the order: 95 at 11 % is 10.45 -> 10, where taxing each line would give 5 + 6.
        {"tax once", {line(45, 1), line(50, 1)}, Discount::none(), 11, CartTotals{95, 0, 95, 10, 105, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(computeTotals(c.lines, c.order, c.tax), c.totals) << c.name;
}

TEST(Money, SettlingAPayment)
{
    struct Case {
        PosPaymentMethod method;
        qint64 tendered;
        qint64 total;
        PosPayment payment;
    };
    using M = PosPaymentMethod;
    for (const Case& c : {Case{M::cash, 50000, 14985, PosPayment{M::cash, 50000, 35015}},
                          Case{M::cash, 14985, 14985, PosPayment{M::cash, 14985, 0}},
                          Case{M::cash, 10000, 14985, PosPayment{M::cash, 10000, 0}}, // short is not refused here
                          Case{M::qris, 0, 14985, PosPayment{M::qris, 14985, 0}},
                          Case{M::card, 99999, 14985, PosPayment{M::card, 14985, 0}}}) {
        EXPECT_EQ(PosPayment::settle(c.method, c.tendered, c.total), c.payment)
            << paymentMethodName(c.method).toStdString() << " " << c.tendered;
    }
}

TEST(Money, SuggestedCashAmounts)
{
    struct Case {
        qint64 total;
        QList<qint64> amounts;
    };
    for (const Case& c : {Case{23500, {23500, 24000, 25000, 30000}}, Case{50000, {50000, 100000}},
                          Case{120000, {120000, 150000, 200000}}, Case{1000, {1000, 5000, 10000, 50000}},
                          Case{14985, {14985, 15000, 20000, 50000}}, Case{1, {1, 1000, 5000, 10000}},
                          Case{100000, {100000}}, Case{0, {}}, Case{-500, {}}}) {
        EXPECT_EQ(suggestCashAmounts(c.total), c.amounts) << c.total;
    }
}

TEST(Money, EnumerationNamesRoundTrip)
{
    for (auto m : {PosPaymentMethod::cash, PosPaymentMethod::card, PosPaymentMethod::qris})
        EXPECT_EQ(paymentMethodFromName(paymentMethodName(m)), m);
    EXPECT_EQ(paymentMethodName(PosPaymentMethod::qris), QStringLiteral("qris"));
    EXPECT_EQ(paymentMethodFromName(QStringLiteral("Cash")), std::nullopt);
    EXPECT_EQ(discountTypeFromName(QStringLiteral("fixed")), DiscountType::fixed);
    EXPECT_EQ(discountTypeFromName(QStringLiteral("amount")), std::nullopt);
}
