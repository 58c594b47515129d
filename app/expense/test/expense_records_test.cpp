/*
 * Pins how expense claims behave between the head's JSON and the screen: amounts to and from text,
 * claims read from answers, their status and detail lines, the arguments sent for a new claim, and
 * receipt bytes. Cases often sit in small tables that a loop walks, with the input streamed into
 * the failure message so a broken row can be found. The language is state shared by the text
 * functions, so tests switch it before asking for a text and the fixture puts English back. The
 * last test uses an empty container to pin what the ports give before a host overrides them.
 */
#include "expense/expense_backend.h"
#include "expense/expense_records.h"
#include "expense/expense_strings.h"

#include "core/base64.h"
#include "core/container.h"
#include "testing/record_reads.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarvo;
using namespace tarvo::expense;

namespace {

Json parsed(const char* text)
{
    // The view takes its length from the terminating null, so an answer written here can't hold a
    // null byte.
    return json::parse(std::string_view(text));
}

class ExpenseRecordsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so a test starts in English whatever
    // ran before it, and the destructor restores English even when a test returns early.
    ExpenseRecordsTest() { setLanguage(Language::English); }
    ~ExpenseRecordsTest() override { setLanguage(Language::English); }
};

TEST_F(ExpenseRecordsTest, MoneyText)
{
    // The separator first appears at 1000, and the minus goes before "Rp", not before the digits.
    // The last row is the one value whose magnitude doesn't fit in qint64:
    // 9.223.372.036.854.775.808 is one more than the maximum, so code that negates the amount
    // before printing it would overflow.
    const struct {
        qint64 amount;
        const char* text;
    } cases[] = {{0, "Rp 0"},           {999, "Rp 999"},           {1000, "Rp 1.000"},
                 {1500, "Rp 1.500"},    {100000, "Rp 100.000"},    {1234567, "Rp 1.234.567"},
                 {-1500, "-Rp 1.500"},  {-25000, "-Rp 25.000"},
                 {std::numeric_limits<qint64>::min(), "-Rp 9.223.372.036.854.775.808"}};
    for (const auto& c : cases)
        EXPECT_EQ(rupiah(c.amount), QString::fromUtf8(c.text)) << c.amount;
}

TEST_F(ExpenseRecordsTest, TypedAmounts)
{
    // The minus is dropped along with "Rp" and the dots, so "-1.500" reads as 1500 and no typed
    // text here gives a negative amount. A text without digits gives none, which stays distinct
    // from a typed 0. The limit itself, 2^53 - 1, is accepted and the next number is refused.
    const struct {
        const char* typed;
        std::optional<qint64> amount;
    } cases[] = {{"Rp 12.500", 12500},
                 {"0", 0},
                 {"", std::nullopt},
                 {"abc", std::nullopt},
                 {"-1.500", 1500},
                 {"9007199254740991", kMaxSendableAmount},
                 // Beyond what a signed command carries exactly, and beyond 64 bits.
                 {"9007199254740992", std::nullopt},
                 {"9223372036854775808", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(parseAmount(QString::fromUtf8(c.typed)), c.amount) << c.typed;
}

TEST_F(ExpenseRecordsTest, ClaimStatusesInBothLanguages)
{
    // A payment date outranks the status: a rejected claim with "paid_at" still reads as paid,
    // while a null date counts as unpaid. A claim without a status falls back to the text of a
    // failed one.
    const struct {
        const char* claim;
        const char* id;
        const char* en;
    } cases[] = {
        {R"({"status": "approved", "paid_at": "2025-05-05"})", "Sudah dibayar", "Paid"},
        {R"({"status": "rejected", "paid_at": "2025-05-05"})", "Sudah dibayar", "Paid"},
        {R"({"status": "approved", "paid_at": null})", "Disetujui, belum dibayar", "Approved, not paid yet"},
        {R"({"status": "pending"})", "Menunggu persetujuan", "Waiting for approval"},
        {R"({"status": "in_progress"})", "Menunggu persetujuan", "Waiting for approval"},
        {R"({"status": "rejected"})", "Ditolak", "Rejected"},
        {R"({"status": "cancelled"})", "Dibatalkan", "Cancelled"},
        {R"({"status": "expired"})", "Kedaluwarsa", "Expired"},
        {R"({"status": "failed"})", "Tidak bisa diajukan", "Couldn't be submitted"},
        {R"({})", "Tidak bisa diajukan", "Couldn't be submitted"},
    };
    // A claim can't be read without an id and an amount, so both are added here and the table rows
    // carry just the fields that decide the status.
    const auto claim = [](const char* text) {
        Json map = parsed(text);
        map["id"] = "c1";
        map["amount"] = 1000;
        return ExpenseClaim::fromJson(map);
    };
    for (const auto& c : cases) {
        setLanguage(Language::Indonesian);
        EXPECT_EQ(claimStatus(claim(c.claim)), QString::fromUtf8(c.id)) << c.claim;
        setLanguage(Language::English);
        EXPECT_EQ(claimStatus(claim(c.claim)), QString::fromUtf8(c.en)) << c.claim;
    }
    // Only an approved claim without a payment date is still to pay: the date takes it out in the
    // second check, the pending status in the third.
    EXPECT_TRUE(claim(R"({"status": "approved", "paid_at": null})").isToPay());
    EXPECT_FALSE(claim(R"({"status": "approved", "paid_at": "2025-05-05"})").isToPay());
    EXPECT_FALSE(claim(R"({"status": "pending"})").isToPay());
}

TEST_F(ExpenseRecordsTest, ClaimsReadFromTheHeadsAnswersOrFailNamingTheField)
{
    // The second text is the field that the failure must name, and an empty one means the answer
    // reads. A null optional field counts as absent, but one of the wrong type fails instead of
    // being ignored, and the amount "5000" is not converted from text. An answer that is no map
    // fails under the record's own name, "claim".
    const std::vector<tarvo::testing::RecordReadCase> cases = {
        {R"({"id": "c1", "person": "p1", "name": "Sari", "day": "2025-05-05", "amount": 45000, "category": "Parkir",
             "status": "approved", "paid_at": "2025-05-06T01:00:00Z", "receipt": true, "note": "extra keys are ignored"})", ""},
        {R"({"id": "c2", "amount": 0, "name": null, "receipt": null, "paid_at": null})", ""},
        {R"({"amount": 1})", "id"},
        {R"({"id": 7, "amount": 1})", "id"},
        {R"({"id": "c", "category": "x"})", "amount"},
        {R"({"id": "c", "amount": "5000"})", "amount"},
        {R"({"id": "c", "amount": 1, "category": 5})", "category"},
        {R"({"id": "c", "amount": 1, "receipt": "yes"})", "receipt"},
        {R"({"id": "c", "amount": 1, "name": 3})", "name"},
        {R"("c1")", "claim"},
    };
    tarvo::testing::expectReadsOrFailsNaming<ExpenseClaim>(cases);
    const ExpenseClaim full = ExpenseClaim::fromJson(parsed(cases[0].answer));
    // Comparing the whole record also shows what is not kept: the time in "paid_at" becomes a
    // plain flag.
    EXPECT_EQ(full, (ExpenseClaim{QStringLiteral("c1"), QStringLiteral("p1"), QStringLiteral("Sari"), QStringLiteral("2025-05-05"),
                                  45000, QStringLiteral("Parkir"), QStringLiteral("approved"), true, true}));
    EXPECT_EQ(ownClaimLines(full).title, QStringLiteral("Rp 45.000 \u00B7 Parkir"));
    EXPECT_EQ(ownClaimLines(full).details, QStringLiteral("5 May 2025 \u00B7 Paid"));
    // Without a name the title falls back to the person's id, so the line still tells whose claim
    // it is.
    ExpenseClaim unnamed = full;
    unnamed.name.reset();
    EXPECT_EQ(everyoneClaimLines(unnamed).title, QStringLiteral("p1 \u00B7 Rp 45.000"));
    EXPECT_EQ(everyoneClaimLines(full).details, QStringLiteral("5 May 2025 \u00B7 Parkir \u00B7 Paid"));
    // The list has to be the answer itself: a map wrapped around it throws, while an empty list is
    // a valid answer with no claims.
    EXPECT_THROW(readClaimList(parsed(R"({"claims": []})")), Error);
    EXPECT_EQ(readClaimList(parsed(R"([])")).size(), 0);
}

TEST_F(ExpenseRecordsTest, AClaimsDayIsWrittenInTheOneDateFormOfTheLanguage)
{
    struct Case {
        const char* day;
        Language language;
        const char* shown;
    };
    const Case cases[] = {
        {"2025-05-05", Language::English, "5 May 2025"},
        {"2025-05-05", Language::Indonesian, "5 Mei 2025"},
        {"2025-12-17", Language::Indonesian, "17 Des 2025"},
        // Not a date: shown as the head sent it.
        {"kemarin", Language::English, "kemarin"},
        {"", Language::English, ""},
    };
    for (const Case& c : cases) {
        setLanguage(c.language);
        // Built by hand, not through fromJson, with only the fields the lines need. The status
        // gives the details a second part, so the separator after the day can be checked; for the
        // empty day the line must therefore begin with the separator itself.
        ExpenseClaim claim;
        claim.day = QString::fromUtf8(c.day);
        claim.status = QStringLiteral("approved");
        const QString own = ownClaimLines(claim).details;
        EXPECT_TRUE(own.startsWith(QString::fromUtf8(c.shown) + QStringLiteral(" \u00B7 "))) << c.day << ": " << own.toStdString();
        EXPECT_TRUE(everyoneClaimLines(claim).details.startsWith(QString::fromUtf8(c.shown) + QStringLiteral(" \u00B7 ")))
            << c.day;
    }
    setLanguage(Language::English);
}

TEST_F(ExpenseRecordsTest, CategorySuggestionsContainWhatWasTyped)
{
    // The match may sit anywhere in the category and ignores case: "AN" finds Transport, Makan and
    // Perlengkapan. Empty text is contained in every category, so it gives the full list. The
    // categories searched are those of the current language.
    EXPECT_EQ(categorySuggestions(QStringLiteral("Phone")), QStringList{QStringLiteral("Phone credit")});
    EXPECT_EQ(categorySuggestions(QString()).size(), 6);
    setLanguage(Language::Indonesian);
    EXPECT_EQ(categorySuggestions(QStringLiteral("AN")),
              (QStringList{QStringLiteral("Transport"), QStringLiteral("Makan"), QStringLiteral("Perlengkapan")}));
    EXPECT_EQ(categorySuggestions(QStringLiteral("nny")), QStringList{QStringLiteral("Lainnya")});
}

TEST_F(ExpenseRecordsTest, ClaimArgumentsCarryTheReceiptOnlyWithAPhoto)
{
    // Comparing the whole map proves that "receipt" is absent without a photo, not sent as null.
    // It also pins that the category keeps its spaces and that a null note goes out as "".
    const Json plain = claimArgs(QDate(2025, 3, 9), 0, QStringLiteral(" Makan "), QString(), std::nullopt);
    EXPECT_EQ(plain, parsed(R"({"day": "2025-03-09", "amount": 0, "category": " Makan ", "note": ""})"));
    const Json withPhoto = claimArgs(QDate(2025, 3, 9), 12500, QStringLiteral("Parkir"), QStringLiteral("x"), QStringLiteral("h1"));
    EXPECT_EQ(withPhoto.at("receipt"), "h1");
    // The claims like one being sent: the same day, amount and category.
    const QList<ExpenseClaim> mine = readClaimList(parsed(R"([
        {"id": "a", "day": "2025-03-09", "amount": 0, "category": " Makan "},
        {"id": "b", "day": "2025-03-09", "amount": 0, "category": "Makan"},
        {"id": "c", "day": "2025-03-09", "amount": 1, "category": " Makan "}])"));
    // Only "a" counts: "b" differs by the spaces around its category and "c" by its amount, so the
    // comparison is exact and trims nothing.
    EXPECT_EQ(sameClaims(mine, plain), 1);

    // Files travel in standard Base64 with padding: FF D8 FF becomes "/9j/" and the single byte
    // left over, 01, becomes "AQ==".
    const Json put = filePutArgs(ReceiptPhoto{QByteArray("\xFF\xD8\xFF\x01", 4), QStringLiteral("image/jpeg")});
    EXPECT_EQ(put, parsed(R"({"mime": "image/jpeg", "data": "/9j/AQ=="})"));
    EXPECT_EQ(storedHash(parsed(R"({"hash": "abc"})")), QStringLiteral("abc"));
    for (const char* bad : {R"([])", R"({})", R"({"hash": 1})"})
        EXPECT_THROW(storedHash(parsed(bad)), Error) << bad;
}

TEST_F(ExpenseRecordsTest, ReceiptsDecodeOnlyJpegAndPng)
{
    // Each sample is a file signature followed by "rest", 4 + 4 and 8 + 4 bytes, so a receipt is
    // accepted here without being a complete picture. The length must be changed together with the
    // literal.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0rest", 8);
    const QByteArray png("\x89PNG\r\n\x1A\nrest", 12);
    const auto answer = [](const char* mime, const QByteArray& bytes) {
        return Json{{"mime", mime}, {"data", base64::encode(bytes)}};
    };
    EXPECT_EQ(readReceipt(answer("image/jpeg", jpeg)).kind, ReceiptContent::Kind::jpeg);
    EXPECT_EQ(readReceipt(answer("image/jpeg", jpeg)).bytes, jpeg);
    EXPECT_EQ(readReceipt(answer("image/png", png)).kind, ReceiptContent::Kind::png);
    // A PDF is never read, whatever its data.
    EXPECT_EQ(readReceipt(parsed(R"({"mime": "application/pdf", "data": "%%%"})")).kind, ReceiptContent::Kind::pdf);
    // Unlike storedHash, reading a receipt doesn't throw on a bad answer: each of these comes back
    // as a kind the caller can show. The GIF row carries well-formed Base64, so its format alone
    // makes it unreadable.
    const struct {
        Json answer;
        const char* why;
    } unreadable[] = {
        {answer("image/gif", QByteArray("GIF89a")), "another format"},
        {parsed(R"({"mime": "image/jpeg", "data": "not base64!"})"), "bad Base64"},
        {parsed(R"({"mime": "image/jpeg"})"), "no data"},
        {parsed(R"("just text")"), "no map"},
        {Json(), "null"},
    };
    for (const auto& c : unreadable)
        EXPECT_EQ(readReceipt(c.answer).kind, ReceiptContent::Kind::unreadable) << c.why;
}

TEST_F(ExpenseRecordsTest, PortMustBeBoundPickerIsOptionalAndTextsAreComplete)
{
    Container container;
    // Caught by hand because the message is checked too: it must name the provider that the host
    // forgot to override.
    try {
        container.read(expenseBackendProvider);
        ADD_FAILURE() << "the unbound port was read";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The host must override expenseBackendProvider"));
    }
    // An unbound picker can be read and holds an empty function, so callers have to test "pick"
    // before calling it.
    EXPECT_FALSE(container.read(receiptPickerProvider).pick);
    EXPECT_TRUE(ExpenseStrings::instance().problems().isEmpty());
}

} // namespace
