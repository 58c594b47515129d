/*
 * Reads numbers typed into forms, giving a value, a message in the current language, or neither
 * for an empty field. Amounts go through the same reader as plain integers once their dots are
 * gone, and its messages are then replaced by ones about money. Size is checked while the digits
 * are read, so no input can overflow.
 */
#include "person_ui/form_numbers.h"

#include "person_ui/person_ui_strings.h"

#include "sync/crypto/canonical_json.h"

#include <QLocale>

#include <algorithm>

namespace tarvo::person_ui {

namespace {

QString grouped(qint64 value)
{
    return QLocale(languageCode(currentLanguage())).toString(value);
}

// Money as the system writes it: the digits grouped in threes by ".", in every language.
QString rupiahDigits(qint64 value)
{
    QString digits = QString::number(value);
    // Works from the right so that each insertion leaves the places still to come unmoved: 1234567
    // becomes 1234.567, then 1.234.567.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char('.'));
    return digits;
}

// The digits as a magnitude, or none when there are too many to matter (beyond any limit).
std::optional<qint64> magnitudeOf(QStringView digits)
{
    qint64 value = 0;
    for (QChar c : digits) {
        // Tested before multiplying, so the value never passes the limit. At 900719925474099 a
        // next digit 1 still fits, giving 2^53 - 1, while a 2 is refused.
        if (value > (sync::maxSafeInteger - c.digitValue()) / 10)
            return std::nullopt;
        value = value * 10 + c.digitValue();
    }
    return value;
}

} // namespace

FormNumber readFormInteger(const QString& text, std::optional<qint64> limit)
{
    const qint64 largest = std::min(limit.value_or(sync::maxSafeInteger), sync::maxSafeInteger);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const bool negative = trimmed.startsWith(QLatin1Char('-'));
    const QStringView digits = QStringView(trimmed).mid(negative ? 1 : 0);
    // A lone "-" leaves no digits and is refused, as are "+5" and digits of other scripts.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return {std::nullopt, tPersonUi(QStringLiteral("form.notANumber"))};
    const std::optional<qint64> magnitude = magnitudeOf(digits);
    if (!magnitude || *magnitude > largest)
        return {std::nullopt, tPersonUi(QStringLiteral("form.tooLarge"), {grouped(largest)})};
    return {negative ? -*magnitude : *magnitude, {}};
}

FormNumber readFormAmount(const QString& text)
{
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('.'));
    // Refused here because readFormInteger would take a minus sign.
    if (digits.startsWith(QLatin1Char('-')))
        return {std::nullopt, tPersonUi(QStringLiteral("form.notAnAmount"))};
    FormNumber read = readFormInteger(digits, kMaxAmount);
    // Text made only of digits can fail for its size alone, so this tells "too large" from "not an
    // amount".
    if (!read.isValid() && !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        read.error = tPersonUi(QStringLiteral("form.amountTooLarge"), {rupiahDigits(kMaxAmount)});
    else if (!read.isValid())
        read.error = tPersonUi(QStringLiteral("form.notAnAmount"));
    return read;
}

} // namespace tarvo::person_ui
