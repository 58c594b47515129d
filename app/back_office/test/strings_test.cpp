/*
 * Checks that the back office string table reports no problems and that a failed call to the head
 * becomes the right sentence for its code. The second test describes the same failure under
 * English and then Indonesian, so the text has to follow the language set at the moment of the
 * call.
 */
#include "back_office/back_office_strings.h"
#include "testing/qt_printers.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::back_office;

TEST(BackOfficeStrings, EveryTextHasBothLanguages)
{
    EXPECT_EQ(BackOfficeStrings::instance().problems(), QStringList());
}

TEST(BackOfficeStrings, DescribesFailuresOfTheHeadInTheLanguageInForce)
{
    const Language before = currentLanguage();
    // Each case is given the same message, yet it shows only for "forbidden" and "invalid";
    // "closed" and "conflict" share the out-of-reach text.
    const struct {
        const char* code;
        const char* english;
        const char* indonesian;
    } cases[] = {
        {"unknown", "This head doesn't serve a back office.", "Kepala toko ini tidak menyediakan back office."},
        {"unavailable", "The back office on the head isn't running yet. Try again in a moment.",
         "Back office di kepala toko belum berjalan. Coba lagi sebentar lagi."},
        {"forbidden", "The head refused: Owners only", "Kepala toko menolak: Owners only"},
        {"invalid", "The head refused: Owners only", "Kepala toko menolak: Owners only"},
        {"closed", "Can't reach the head. Try again when this PC is connected to the head.",
         "Kepala toko tidak terjangkau. Coba lagi saat PC terhubung ke kepala toko."},
        {"conflict", "Can't reach the head. Try again when this PC is connected to the head.",
         "Kepala toko tidak terjangkau. Coba lagi saat PC terhubung ke kepala toko."},
    };
    for (const auto& c : cases) {
        const sync::CallFailed failure(QString::fromLatin1(c.code), QStringLiteral("Owners only"));
        setLanguage(Language::English);
        EXPECT_EQ(describeConsoleFailure(failure), QString::fromUtf8(c.english)) << c.code;
        setLanguage(Language::Indonesian);
        EXPECT_EQ(describeConsoleFailure(failure), QString::fromUtf8(c.indonesian)) << c.code;
    }
    // The language setting outlives this test, so it is put back; EXPECT_EQ, unlike ASSERT_EQ,
    // lets a failing case still reach this line.
    setLanguage(before);
}
