#include "expense/expense_records.h"

#include "expense/expense_strings.h"

#include "core/base64.h"

#include <limits>

namespace tarvo::expense {

namespace {

bool isAbsent(const Json& map, const char* key)
{
    if (!map.is_object())
        return true;
    const auto found = map.find(key);
    return found == map.end() || found->is_null();
}

} // namespace

QString rupiah(qint64 amount)
{
    // The absolute value of the smallest integer does not fit; its digits are written from the
    // unsigned value.
    const quint64 absolute = amount < 0 ? quint64(0) - quint64(amount) : quint64(amount);
    const QString digits = QString::number(absolute);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.append(QLatin1Char('.'));
        grouped.append(digits.at(i));
    }
    return (amount < 0 ? QStringLiteral("-Rp ") : QStringLiteral("Rp ")) + grouped;
}

std::optional<qint64> parseAmount(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    if (digits.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // A signed command carries whole numbers up to 2^53 - 1 exactly; a larger amount could not be sent.
    if (!ok || value > kMaxSendableAmount)
        return std::nullopt;
    return value;
}

QString claimStatus(const Json& claim)
{
    if (!isAbsent(claim, "paid_at"))
        return tExpense(QStringLiteral("status.paid"));
    const QString status = textOf(claim, "status");
    if (status == QLatin1String("pending") || status == QLatin1String("in_progress"))
        return tExpense(QStringLiteral("status.pending"));
    for (const char* known : {"approved", "rejected", "cancelled", "expired"}) {
        if (status == QLatin1String(known))
            return tExpense(QStringLiteral("status.") + status);
    }
    return tExpense(QStringLiteral("status.failed"));
}

bool isToPay(const Json& claim)
{
    return claim.is_object() && claim.value("status", Json()) == "approved" && isAbsent(claim, "paid_at");
}

bool hasReceipt(const Json& claim)
{
    return claim.is_object() && claim.value("receipt", Json()) == true;
}

qint64 amountOf(const Json& claim)
{
    return json::getInt(json::asObject(claim, "claim"), "amount");
}

QString textOf(const Json& map, const char* key)
{
    if (isAbsent(map, key))
        return QString();
    const Json& value = map.at(key);
    if (value.is_string())
        return json::fromUtf8(value.get_ref<const std::string&>());
    return json::fromUtf8(value.dump());
}

QStringList categorySuggestions(const QString& typed)
{
    const QStringList all = tExpense(QStringLiteral("form.categories")).split(QLatin1Char(','));
    QStringList offered;
    for (const QString& category : all) {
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
               const std::optional<QString>& receipt, const QString& clientId)
{
    Json args{{"day", day.toString(Qt::ISODate)}, {"amount", amount}, {"category", category}, {"note", note}};
    if (receipt)
        args["receipt"] = *receipt;
    args["client_id"] = clientId;
    return args;
}

ReceiptContent readReceipt(const Json& answer)
{
    ReceiptContent content;
    if (!answer.is_object())
        return content;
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
    static const QByteArray jpeg("\xFF\xD8\xFF", 3);
    static const QByteArray png("\x89PNG\r\n\x1A\n", 8);
    if (bytes.startsWith(jpeg))
        content.kind = ReceiptContent::Kind::jpeg;
    else if (bytes.startsWith(png))
        content.kind = ReceiptContent::Kind::png;
    else
        return content;
    content.bytes = std::move(bytes);
    return content;
}

} // namespace tarvo::expense
