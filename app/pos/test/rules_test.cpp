#include "pos/rules.h"

#include "testing/qt_printers.h"

#include <gtest/gtest.h>

using namespace tarvo::pos;

TEST(PosRules, SaleNumbersArePaddedToSixDigitsAndNeverCut)
{
    const struct {
        qint64 earlier;
        const char* number;
    } cases[] = {{0, "TRM-123-000001"}, {999, "TRM-123-001000"}, {999998, "TRM-123-999999"}, {999999, "TRM-123-1000000"}};
    for (const auto& c : cases)
        EXPECT_EQ(saleNumber(QStringLiteral("TRM-123"), c.earlier), QString::fromUtf8(c.number)) << c.earlier;
}

TEST(PosRules, TheCountOfANumberIsReadOnlyUnderItsOwnCode)
{
    const struct {
        const char* number;
        std::optional<qint64> count;
    } cases[] = {{"TRM-123-000042", 42},  {"TRM-123-1000000", 1000000}, {"TRM-1234-000042", std::nullopt},
                 {"TRM-12-000042", std::nullopt}, {"TRM-123-", std::nullopt}, {"TRM-123-00a042", std::nullopt},
                 {"TRM-123", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(saleCountOf(QString::fromUtf8(c.number), QStringLiteral("TRM-123")), c.count) << c.number;
}

TEST(PosRules, StockIsCheckedPerStockKeyWithSummedQuantitiesAndTheFirstFailingKeyDecides)
{
    PosProduct tea;
    tea.id = QStringLiteral("tea");
    tea.name = QStringLiteral("Teh");
    tea.stock = 3;
    PosProduct large = tea;
    large.variantId = QStringLiteral("tea-l");
    large.name = QStringLiteral("Teh besar");
    large.stock = 1;
    auto line = [](const PosProduct& p, int qty) {
        PosCartLine l;
        l.productId = p.id;
        l.variantId = p.variantId;
        l.name = p.name;
        l.qty = qty;
        return l;
    };

    // Two lines of one product (other discounts) count together; a variant is its own key.
    EXPECT_NO_THROW(checkStock({line(tea, 1), line(tea, 2), line(large, 1)}, {tea, large}));
    try {
        checkStock({line(tea, 2), line(large, 2), line(tea, 2)}, {tea, large});
        ADD_FAILURE() << "no failure";
    } catch (const InsufficientStock& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Teh"));
        EXPECT_EQ(e.available(), 3);
        EXPECT_EQ(e.requested(), 4);
    }
    EXPECT_THROW(checkStock({line(large, 1)}, {tea}), PosNotFound);
}

TEST(PosRules, TheFifthWrongPinInARowLocksAndTheCountStartsAgain)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    PinLockout lockout;
    for (int i = 1; i < kPinAttempts; ++i) {
        lockout = afterWrongPin(lockout, now);
        EXPECT_EQ(lockout, (PinLockout{i, std::nullopt}));
        EXPECT_FALSE(lockout.isLocked(now));
    }
    lockout = afterWrongPin(lockout, now);
    EXPECT_EQ(lockout.failedCount, 0);
    EXPECT_TRUE(lockout.isLocked(now));
    EXPECT_EQ(*lockout.lockedUntil, now.addSecs(900));
    EXPECT_FALSE(lockout.isLocked(now.addSecs(900)));
}
