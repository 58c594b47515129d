#include "pos/pos_strings.h"

#include "testing/language/language_scope.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::pos;
using tarvo::testing::LanguageScope;

TEST(PosStrings, EveryKeyHasBothTexts)
{
    const auto& table = PosStrings::instance();
    EXPECT_TRUE(table.problems().isEmpty()) << table.problems().join(QStringLiteral("\n")).toStdString();
    // The seventeen groups, each with its keys.
    QStringList groups;
    for (const auto& key : table.keys()) {
        const QString group = key.section(QLatin1Char('.'), 0, 0);
        if (!groups.contains(group))
            groups << group;
    }
    EXPECT_EQ(groups, (QStringList{"common", "role", "terminal", "pin", "session", "header", "reminder", "products",
                                   "cart", "gate", "device", "payment", "processing", "failed", "receipt", "close",
                                   "exit"}));
    // The 177 of the selling screens' texts, and five of their own: the refusal of too large an
    // amount, the item discount's "Apply", a line's remove button, the key that pays and the short
    // prompt of the force close's supervisor choice (its whole hint shows under it).
    EXPECT_EQ(table.keys().size(), 182);
}

TEST(PosStrings, TextsWithValuesKeepEachLanguagesWordOrder)
{
    const auto& t = PosStrings::instance();
    struct Case {
        const char* what;
        std::function<QString()> text;
        const char* id;
        const char* en;
    };
    const QList<Case> cases{
        {"transactions", [&] { return t.transactionCount(3); }, "3 transaksi", "3"},
        {"short", [&] { return t.paymentShort(1500); }, "Kurang Rp1.500", "Rp1.500 short"},
        {"stock limit", [&] { return t.stockLimit(QStringLiteral("Kopi"), 2); }, "Stok Kopi hanya 2", "Only 2 of Kopi in stock"},
        {"tax", [&] { return t.tax(11); }, "Pajak (11%)", "Tax (11%)"},
        {"tax 12", [&] { return t.tax(12); }, "Pajak (12%)", "Tax (12%)"},
        {"pay", [&] { return t.payAmount(14985); }, "Bayar Rp14.985", "Pay Rp14.985"},
        {"pin of", [&] { return t.pinOf(QStringLiteral("Ana")); }, "PIN Ana", "Ana's PIN"},
        {"difference +", [&] { return t.sessionDifference(2000); }, "Selisih: +Rp2.000", "Difference: +Rp2.000"},
        {"difference -", [&] { return t.sessionDifference(-2000); }, "Selisih: Rp-2.000", "Difference: Rp-2.000"},
        {"insufficient", [&] { return t.insufficientStock(QStringLiteral("Teh"), 1, 3); },
         "Stok \"Teh\" tidak cukup. Tersedia: 1, diminta: 3.", "Not enough stock of \"Teh\". Available: 1, requested: 3."},
        {"force close body", [&] { return t.forceCloseBody(QStringLiteral("Ana"), QStringLiteral("K01"), QStringLiteral("08.00")); },
         "Sesi Ana di K01 dibuka 08.00. Hitung kas di laci lalu tutup sesi ini.",
         "Ana's shift on K01 was opened 08.00. Count the cash in the drawer, then close this shift."},
        {"orders", [&] { return t.headerOrders(4); }, "4 order", "Orders: 4"},
        {"left", [&] { return t.stockLeft(7); }, "Sisa 7", "7 left"},
        // A value that looks like a parameter is inserted as it is.
        {"code", [&] { return t.codeNotFound(QStringLiteral("%2")); }, "Kode %2 tidak ditemukan", "Code %2 not found"},
    };
    for (const auto& c : cases) {
        {
            LanguageScope scope(Language::Indonesian);
            EXPECT_EQ(c.text(), QString::fromUtf8(c.id)) << c.what;
        }
        {
            LanguageScope scope(Language::English);
            EXPECT_EQ(c.text(), QString::fromUtf8(c.en)) << c.what;
        }
    }
}

TEST(PosStrings, SomeTextsReadTheSameInBothLanguages)
{
    const auto& t = PosStrings::instance();
    for (const char* key : {"role.manager", "role.admin", "cart.subtotal", "cart.total", "payment.qris"})
        EXPECT_EQ(t.text(Language::Indonesian, QString::fromUtf8(key)), t.text(Language::English, QString::fromUtf8(key))) << key;
    EXPECT_EQ(t.text(Language::English, QStringLiteral("pin.subtitle"), {"K01", "Pusat"}), QStringLiteral("K01 · Pusat"));
    EXPECT_EQ(t.text(Language::Indonesian, QStringLiteral("receipt.number"), {"K01-000001"}), QStringLiteral("No. K01-000001"));
    LanguageScope scope(Language::English);
    EXPECT_EQ(tPos(QStringLiteral("exit.exitOnly")), QStringLiteral("Just exit (shift stays open)"));
    EXPECT_EQ(t.headerRunning(QStringLiteral("9j 5m")), QStringLiteral("Shift 9j 5m"));
}
