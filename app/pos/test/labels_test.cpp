#include "core/error.h"
#include "core/texts.h"
#include "pos/labels.h"

#include "testing/language/language_scope.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvo;
using namespace tarvo::pos;
using tarvo::testing::LanguageScope;

namespace {
QString messageOf(const std::function<void()>& thrower)
{
    try {
        thrower();
    } catch (...) {
        return posFailureMessage(std::current_exception());
    }
    return {};
}
} // namespace

TEST(PosLabels, FailuresReadAsTheCashiersText)
{
    LanguageScope english(Language::English);
    const QDateTime lockEnd = QDateTime(QDate(2025, 3, 1), QTime(14, 5), Qt::LocalTime).toUTC();
    struct Case {
        const char* what;
        std::function<void()> thrower;
        QString text;
    };
    const QString generic = QStringLiteral("Something went wrong. Please try again.");
    for (const auto& c : {
             Case{"forbidden", [] { throw PosForbidden(); },
                  QStringLiteral("Only an admin or manager can force close someone else's shift.")},
             Case{"stock with quotes", [] { throw InsufficientStock(QStringLiteral("Teh \"Manis\""), 2, 3); },
                  QStringLiteral("Not enough stock of \"Teh \"Manis\"\". Available: 2, requested: 3.")},
             Case{"terminal full", [] { throw TerminalFull(); },
                  QStringLiteral("This device has reached its shift limit. Close the shifts still open first.")},
             Case{"declined", [] { throw SignInDeclined(); }, QStringLiteral("Not signed in. Enter the PIN again to retry.")},
             Case{"locked until a UTC moment", [lockEnd] { throw PinLocked(lockEnd); },
                  QStringLiteral("Too many PIN attempts. Try again after 14.05.")},
             Case{"wrong PIN", [] { throw InvalidPin(); }, QStringLiteral("Wrong PIN. Please try again.")},
             Case{"not found", [] { throw PosNotFound(QStringLiteral("terminal")); }, generic},
             Case{"open elsewhere", [] { throw ShiftOpenElsewhere(); }, generic},
             Case{"state error", [] { throw StateError(QStringLiteral("no head")); }, generic},
             Case{"not even an exception", [] { throw 42; }, generic},
         }) {
        EXPECT_EQ(messageOf(c.thrower), c.text) << c.what;
    }
    LanguageScope indonesian(Language::Indonesian);
    EXPECT_EQ(messageOf([] { throw InvalidPin(); }), QStringLiteral("PIN salah. Silakan coba lagi."));
}

TEST(PosLabels, ClockTimesAndShiftStarts)
{
    EXPECT_EQ(formatClockTime(QDateTime(QDate(2025, 1, 1), QTime(9, 5), Qt::LocalTime)), QStringLiteral("09.05"));
    EXPECT_EQ(formatClockTime(QDateTime(QDate(2025, 1, 1), QTime(21, 30), Qt::LocalTime)), QStringLiteral("21.30"));

    const QDateTime now(QDate(2025, 12, 4), QTime(0, 1), Qt::LocalTime);
    const QDateTime lateYesterday(QDate(2025, 12, 3), QTime(23, 59), Qt::LocalTime);
    {
        LanguageScope english(Language::English);
        EXPECT_EQ(formatShiftStart(QDateTime(QDate(2025, 12, 4), QTime(0, 0), Qt::LocalTime), now),
                  QStringLiteral("Today, 00.00"));
        EXPECT_EQ(formatShiftStart(lateYesterday, now), QStringLiteral("3 Dec, 23.59"));
    }
    LanguageScope indonesian(Language::Indonesian);
    EXPECT_EQ(formatShiftStart(lateYesterday, now), QStringLiteral("3 Des, 23.59"));
    EXPECT_EQ(formatShiftStart(now, now), QStringLiteral("Hari ini, 00.01"));
}

TEST(PosLabels, RolesAndPaymentMethods)
{
    LanguageScope english(Language::English);
    EXPECT_EQ(roleLabel(CashierRole::senior), QStringLiteral("Senior cashier"));
    EXPECT_EQ(roleLabel(CashierRole::admin), QStringLiteral("Admin"));
    EXPECT_EQ(paymentMethodLabel(PosPaymentMethod::cash), QStringLiteral("Cash"));
    LanguageScope indonesian(Language::Indonesian);
    EXPECT_EQ(roleLabel(CashierRole::cashier), QStringLiteral("Kasir"));
    EXPECT_EQ(paymentMethodLabel(PosPaymentMethod::qris), QStringLiteral("QRIS"));
}
