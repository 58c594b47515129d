/*
 * Pins down how form text becomes a number or an error message, for whole numbers and for rupiah
 * amounts. A reading carries a value or an error, and for empty whole-number text neither. The
 * messages follow the current language, so the tests set it before they compare texts.
 */
#include "person_ui/form_numbers.h"

#include "core/texts.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::person_ui;

TEST(FormNumbers, WholeNumbersAreLimitedToWhatAFrameCarriesWithAMessage)
{
    setLanguage(Language::English);
    struct Case {
        const char* text;
        // Without a limit the general bound of 9007199254740991 applies, in both directions.
        std::optional<qint64> limit;
        std::optional<qint64> value;
        const char* error;
    };
    // The largest number passes and the next one up fails, so the bound itself is allowed. The
    // 26-digit text does not fit a qint64, yet it must be reported as too large and not as
    // something other than a whole number. Blanks around the digits are ignored.
    const Case cases[] = {
        {"", std::nullopt, std::nullopt, ""},
        {"  42 ", std::nullopt, 42, ""},
        {"-7", std::nullopt, -7, ""},
        {"9007199254740991", std::nullopt, 9007199254740991, ""},
        {"-9007199254740991", std::nullopt, -9007199254740991, ""},
        {"9007199254740992", std::nullopt, std::nullopt, "The number is too large: 9,007,199,254,740,991 at most."},
        {"99999999999999999999999999", std::nullopt, std::nullopt, "The number is too large: 9,007,199,254,740,991 at most."},
        {"366", 365, std::nullopt, "The number is too large: 365 at most."},
        {"1.5", std::nullopt, std::nullopt, "Enter a whole number."},
        {"-", std::nullopt, std::nullopt, "Enter a whole number."},
        {"12a", std::nullopt, std::nullopt, "Enter a whole number."},
    };
    for (const Case& c : cases) {
        const FormNumber read = readFormInteger(QString::fromUtf8(c.text), c.limit);
        EXPECT_EQ(read.value, c.value) << c.text;
        EXPECT_EQ(read.error, QString::fromUtf8(c.error)) << c.text;
    }
}

TEST(FormNumbers, AmountsAreLimitedToTheLargestAmount)
{
    setLanguage(Language::English);
    // Dots group thousands here, so "150.000" is 150000 and not 150.
    EXPECT_EQ(readFormAmount(QStringLiteral("150.000")).value, 150000);
    EXPECT_EQ(readFormAmount(QStringLiteral("100.000.000.000")).value, kMaxAmount);
    EXPECT_EQ(readFormAmount(QStringLiteral("100000000001")).error,
              QStringLiteral("The amount is too large: Rp100.000.000.000 at most."));
    // A negative amount gets the same message as a word, not the one about the limit.
    EXPECT_EQ(readFormAmount(QStringLiteral("-5")).error, QStringLiteral("Enter an amount in rupiah."));
    EXPECT_EQ(readFormAmount(QStringLiteral("lima")).error, QStringLiteral("Enter an amount in rupiah."));
    setLanguage(Language::Indonesian);
    EXPECT_EQ(readFormAmount(QStringLiteral("100000000001")).error,
              QStringLiteral("Jumlah terlalu besar: paling banyak Rp100.000.000.000."));
    setLanguage(Language::English);
}
