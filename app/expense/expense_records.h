#pragma once

#include "expense/expense_backend.h"

#include "core/json.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo::expense {

// The expense package's money text: "Rp 1.500", "-Rp 1.500", "Rp 0".
QString rupiah(qint64 amount);
// The largest amount a claim carries: a signed command holds whole numbers up to 2^53 - 1.
inline constexpr qint64 kMaxSendableAmount = 9007199254740991;
// The amount typed in the claim form: its digits alone, as a whole number; none when there is no
// digit or the number is beyond what a signed command carries.
std::optional<qint64> parseAmount(const QString& text);
// One claim, as "expense.me" (the member's own) and "expense.claims" (everyone's) send it. The
// day is the text the head sent, shown as it came.
struct ExpenseClaim {
    QString id;
    // Everyone's list only: who claimed, by id and (when the head knows it) by name.
    QString person;
    std::optional<QString> name;
    QString day;
    // Whole rupiah; required.
    qint64 amount = 0;
    QString category;
    QString status;
    // "paid_at" is present and not null.
    bool paid = false;
    // The head keeps a receipt photo with the claim.
    bool receipt = false;

    // Reads one claim: "id" must be a text and "amount" an integer; "person", "name", "day",
    // "category" and "status" are texts and "receipt" a flag when present (absent or null reads
    // as empty, no name or false); "paid_at" may hold anything. A value of another type fails the
    // read naming the field; other keys are ignored.
    static ExpenseClaim fromJson(const Json& map);
    // Approved and still waiting for its payment.
    bool isToPay() const { return status == QLatin1String("approved") && !paid; }
    bool operator==(const ExpenseClaim&) const = default;
};

// A claim list as the head sent it; an answer that is no list, or a claim that does not read,
// fails naming what was wrong.
QList<ExpenseClaim> readClaimList(const Json& answer);

// The status text of a claim in the current language; paid first, whatever the status says.
QString claimStatus(const ExpenseClaim& claim);

// The two lines of a claim's row. The member's own list leads with the amount ("Rp 45.000 ·
// Parking" over "2025-05-05 · Paid"); everyone's list leads with who claimed ("Sari · Rp 45.000"
// over "2025-05-05 · Parking · Paid").
struct ClaimLines {
    QString title;
    QString details;
};
ClaimLines ownClaimLines(const ExpenseClaim& claim);
ClaimLines everyoneClaimLines(const ExpenseClaim& claim);

// The category suggestions of the current language, in their order, that contain `typed`
// (ignoring case); all of them for an empty text.
QStringList categorySuggestions(const QString& typed);

// The arguments of "files.put": the photo's type and its bytes in standard Base64.
Json filePutArgs(const ReceiptPhoto& photo);
// The handle of the stored file in the answer of "files.put"; fails unless it is a map with a
// text "hash".
QString storedHash(const Json& answer);
// The arguments of "expense.claim", exactly: "day", "amount", "category", "note", and "receipt"
// only with a stored photo.
Json claimArgs(const QDate& day, qint64 amount, const QString& category, const QString& note,
               const std::optional<QString>& receipt);
// How many of `claims` are for the day, the amount and the category of the arguments of
// "expense.claim".
qsizetype sameClaims(const QList<ExpenseClaim>& claims, const Json& args);

// A stored receipt as "expense.receipt" answers it.
struct ReceiptContent {
    enum class Kind { jpeg, png, pdf, unreadable };
    Kind kind = Kind::unreadable;
    QByteArray bytes; // the image's bytes
};
// Reads an answer of "expense.receipt": a PDF (its data is not read); an image whose data is
// valid standard Base64 of a JPEG or PNG; anything else (no map among them) cannot be shown.
// Only these two image formats are ever handed to a decoder.
ReceiptContent readReceipt(const Json& answer);

} // namespace tarvo::expense
