/*
 * Converts between the head's JSON and the expense types, and builds the texts shown for a claim.
 * Answers pass through the readers into ExpenseClaim or ReceiptContent, and the line builders turn
 * claims into display text. In the other direction, parseAmount and the argument builders prepare
 * what is sent. Claims are read strictly, while an unreadable receipt yields an empty result
 * instead of an error. The functions keep no state between calls.
 */
#include "expense/expense_records.h"

#include "expense/expense_strings.h"

#include "core/base64.h"
#include "core/local_dates.h"

#include <algorithm>
#include <limits>

namespace tarvo::expense {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

// A claim's day in the one date form; a day text that is no date stays as the head sent it.
QString dayOf(const ExpenseClaim& claim)
{
    const QDate day = QDate::fromString(claim.day, Qt::ISODate);
    return day.isValid() ? formatDate(day) : claim.day;
}

} // namespace

ExpenseClaim ExpenseClaim::fromJson(const Json& map)
{
    json::asObject(map, "claim");
    ExpenseClaim claim;
    // `id` and `amount` must be present; the other fields may be missing and then take an empty or
    // false value.
    claim.id = json::getString(map, "id");
    claim.person = json::optString(map, "person").value_or(QString());
    claim.name = json::optString(map, "name");
    claim.day = json::optString(map, "day").value_or(QString());
    claim.amount = json::getInt(map, "amount");
    claim.category = json::optString(map, "category").value_or(QString());
    claim.status = json::optString(map, "status").value_or(QString());
    // A missing "paid_at" and a null one both mean unpaid. The check against end() must come
    // first, before the iterator is used.
    const auto paidAt = map.find("paid_at");
    claim.paid = paidAt != map.end() && !paidAt->is_null();
    claim.receipt = json::optBool(map, "receipt").value_or(false);
    return claim;
}

QList<ExpenseClaim> readClaimList(const Json& answer)
{
    const Json& list = json::asArray(answer, "claims");
    QList<ExpenseClaim> claims;
    claims.reserve(qsizetype(list.size()));
    for (const Json& claim : list)
        claims.append(ExpenseClaim::fromJson(claim));
    return claims;
}

ClaimLines ownClaimLines(const ExpenseClaim& claim)
{
    return ClaimLines{rupiah(claim.amount) + kDot + claim.category, dayOf(claim) + kDot + claimStatus(claim)};
}

ClaimLines everyoneClaimLines(const ExpenseClaim& claim)
{
    return ClaimLines{claim.name.value_or(claim.person) + kDot + rupiah(claim.amount),
                      dayOf(claim) + kDot + claim.category + kDot + claimStatus(claim)};
}

QString rupiah(qint64 amount)
{
    // The absolute value of the smallest integer does not fit; its digits are written from the
    // unsigned value.
    const quint64 absolute = amount < 0 ? quint64(0) - quint64(amount) : quint64(amount);
    const QString digits = QString::number(absolute);
    // The digits before the first point, then each group of three after a point.
    const qsizetype groups = (digits.size() - 1) / 3;
    // `head` is 1 to 3 digits, so no point follows the prefix directly. For 1234567, groups is 2
    // and head is 1, giving "Rp 1.234.567"; for 123456, groups is 1 and head is 3, giving "Rp
    // 123.456".
    const qsizetype head = digits.size() - 3 * groups;
    QString text;
    // 4 is the length of the longer prefix, "-Rp ", and `groups` counts the points.
    text.reserve(4 + digits.size() + groups);
    text.append(amount < 0 ? QLatin1String("-Rp ") : QLatin1String("Rp "));
    text.append(QStringView(digits).left(head));
    for (qsizetype at = head; at < digits.size(); at += 3) {
        text.append(QLatin1Char('.'));
        text.append(QStringView(digits).mid(at, 3));
    }
    return text;
}

std::optional<qint64> parseAmount(const QString& text)
{
    // Everything but the digits 0 to 9 is dropped, so the output of rupiah reads back: "Rp
    // 1.250.000" gives 1250000. The result is never negative.
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    if (digits.isEmpty())
        return std::nullopt;
    bool ok = false;
    // `ok` turns false when the digits exceed a qint64, so that case is refused along with amounts
    // above the limit.
    const qint64 value = digits.toLongLong(&ok);
    // A signed command carries whole numbers up to 2^53 - 1 exactly; a larger amount could not be sent.
    if (!ok || value > kMaxSendableAmount)
        return std::nullopt;
    return value;
}

QString claimStatus(const ExpenseClaim& claim)
{
    // Payment outranks the status text, so a paid claim shows as paid even if its status says
    // "approved".
    if (claim.paid)
        return tExpense(QStringLiteral("status.paid"));
    const QString& status = claim.status;
    if (status == QLatin1String("pending") || status == QLatin1String("in_progress"))
        return tExpense(QStringLiteral("status.pending"));
    for (const char* known : {"approved", "rejected", "cancelled", "expired"}) {
        if (status == QLatin1String(known))
            return tExpense(QStringLiteral("status.") + status);
    }
    // A status outside the known ones, including an empty one, is shown as failed.
    return tExpense(QStringLiteral("status.failed"));
}

QStringList categorySuggestions(const QString& typed)
{
    const QStringList all = tExpense(QStringLiteral("form.categories")).split(QLatin1Char(','));
    QStringList offered;
    for (const QString& category : all) {
        // Matches anywhere in the name and ignores case; with nothing typed, every category is
        // offered.
        if (category.toLower().contains(typed.toLower()))
            offered.append(category);
    }
    return offered;
}

Json filePutArgs(const ReceiptPhoto& photo)
{
    return Json{{"mime", photo.mime}, {"data", base64::encode(photo.bytes)}};
}

QString storedHash(const Json& answer)
{
    return json::getString(json::asObject(answer, "files.put answer"), "hash");
}

Json claimArgs(const QDate& day, qint64 amount, const QString& category, const QString& note,
               const std::optional<QString>& receipt)
{
    Json args{{"day", day.toString(Qt::ISODate)}, {"amount", amount}, {"category", category}, {"note", note}};
    // Without a photo the key is left out, not sent as null.
    if (receipt)
        args["receipt"] = *receipt;
    return args;
}

qsizetype sameClaims(const QList<ExpenseClaim>& claims, const Json& args)
{
    // Expects arguments in the form claimArgs builds. Days are compared as ISO text and categories
    // with case; note and receipt play no part.
    const QString day = json::getString(args, "day");
    const qint64 amount = json::getInt(args, "amount");
    const QString category = json::getString(args, "category");
    return std::count_if(claims.cbegin(), claims.cend(), [&](const ExpenseClaim& claim) {
        return claim.day == day && claim.amount == amount && claim.category == category;
    });
}

ReceiptContent readReceipt(const Json& answer)
{
    ReceiptContent content;
    if (!answer.is_object())
        return content;
    // A PDF is reported by kind alone, with `bytes` left empty. The null default makes a missing
    // "mime" simply compare unequal.
    if (answer.value("mime", Json()) == "application/pdf") {
        content.kind = ReceiptContent::Kind::pdf;
        return content;
    }
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_string())
        return content;
    QByteArray bytes;
    try {
        bytes = base64::decode(json::fromUtf8(data->get_ref<const std::string&>()));
    } catch (const Error&) {
        return content;
    }
    // The image kind is taken from the leading bytes, not from "mime", so data labelled as PNG
    // that starts with the JPEG marker counts as JPEG.
    static const QByteArray jpeg("\xFF\xD8\xFF", 3);
    static const QByteArray png("\x89PNG\r\n\x1A\n", 8);
    if (bytes.startsWith(jpeg))
        content.kind = ReceiptContent::Kind::jpeg;
    else if (bytes.startsWith(png))
        content.kind = ReceiptContent::Kind::png;
    else
        return content;
    // Bytes are handed over only once the kind is known, so a caller never gets image bytes of an
    // unrecognised format.
    content.bytes = std::move(bytes);
    return content;
}

} // namespace tarvo::expense
