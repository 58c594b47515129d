#pragma once

#include "expense/expense_backend.h"

#include "core/json.h"

#include <QDate>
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
// The status text of a claim in the current language; paid first, whatever the status says.
QString claimStatus(const Json& claim);
// Whether a claim was approved and still waits for its payment.
bool isToPay(const Json& claim);
// Whether the head keeps a receipt photo with the claim.
bool hasReceipt(const Json& claim);
// A claim's "amount"; fails when it is not an integer.
qint64 amountOf(const Json& claim);
// The value under `key` written as text, as it came ("" when absent).
QString textOf(const Json& map, const char* key);

// The category suggestions of the current language, in their order, that contain `typed`
// (ignoring case); all of them for an empty text.
QStringList categorySuggestions(const QString& typed);

// The arguments of "files.put": the photo's type and its bytes in standard Base64.
Json filePutArgs(const ReceiptPhoto& photo);
// The handle of the stored file in the answer of "files.put"; fails unless it is a map with a
// text "hash".
QString storedHash(const Json& answer);
// The arguments of "expense.claim": "day", "amount", "category", "note", "receipt" only with a
// stored photo, and the command's id (`clientId`) so that a retry of a claim that reached the
// head is answered with that claim.
Json claimArgs(const QDate& day, qint64 amount, const QString& category, const QString& note,
               const std::optional<QString>& receipt, const QString& clientId);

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
