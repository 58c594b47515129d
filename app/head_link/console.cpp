/*
 * Packs the embedded console's HTTP requests into JSON arguments for the tunnel and unpacks the
 * answers. ConsoleRequest::toArgs copies path and headers as they stand, so isConsolePath and
 * passableHeaders take effect on a request only when they are run before it.
 * ConsoleResponse::fromResult does its own checks, in the order status, headers, body, and filters
 * the headers through the same passableHeaders. Bodies cross as Base64 text, since JSON cannot
 * hold raw bytes.
 */
#include "head_link/console.h"

#include "core/base64.h"
#include "core/error.h"

#include <QSet>
#include <QStringDecoder>

namespace tarvo::head_link {

namespace {

// Headers that in HTTP concern a single connection and so mean nothing beyond the tunnel. Names in
// these three sets must be lower case, because passableHeaders looks them up in that form.
const QSet<QString>& hopByHop()
{
    static const QSet<QString> names{QStringLiteral("connection"),       QStringLiteral("keep-alive"),
                                     QStringLiteral("proxy-authenticate"), QStringLiteral("proxy-authorization"),
                                     QStringLiteral("proxy-connection"), QStringLiteral("te"),
                                     QStringLiteral("trailer"),          QStringLiteral("transfer-encoding"),
                                     QStringLiteral("upgrade")};
    return names;
}

// Dropped on the way to the head: the length and host belong to the local connection, and the
// console's own credentials and cookies are not handed on.
const QSet<QString>& droppedFromRequests()
{
    static const QSet<QString> names{QStringLiteral("authorization"), QStringLiteral("content-length"),
                                     QStringLiteral("cookie"),        QStringLiteral("cookie2"),
                                     QStringLiteral("expect"),        QStringLiteral("host")};
    return names;
}

const QSet<QString>& droppedFromAnswers()
{
    static const QSet<QString> names{QStringLiteral("content-length"), QStringLiteral("set-cookie"),
                                     QStringLiteral("set-cookie2")};
    return names;
}

// The gaps between the ranges are the refused characters. The percent sign (0x25) lies inside the
// second range, so escapes pass here and isConsolePath has to decode each segment as well.
bool isAllowedPathChar(char16_t c)
{
    return c == 0x21 || (c >= 0x24 && c <= 0x3B) || c == 0x3D || (c >= 0x40 && c <= 0x5B) || (c >= 0x5D && c <= 0x7E);
}

bool isTokenName(const QString& name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    for (const QChar c : name) {
        if (!isHttpTokenChar(c.unicode()))
            return false;
    }
    return true;
}

bool isPassableValue(const QString& value)
{
    if (value.size() > kConsoleHeaderValueLimit)
        return false;
    for (const QChar c : value) {
        if (!isHttpFieldChar(c.unicode()))
            return false;
    }
    return true;
}

// Keeps names unique: a repeated name overwrites the value but stays at its first position. The
// comparison is exact, so the name must already be in lower case.
void putHeader(ConsoleHeaders& headers, const QString& name, const QString& value)
{
    for (auto& entry : headers) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

FormatError notAnAnswer()
{
    return FormatError(QStringLiteral("Not an answer from the console"));
}

} // namespace

bool isHttpTokenChar(char16_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // The punctuation HTTP allows in a token besides letters and digits.
    static const QString extra = QStringLiteral("!#$%&'*+-.^_|~`");
    return c < 0x80 && extra.contains(QChar(c));
}

bool isHttpFieldChar(char16_t c)
{
    // The limit works downwards only: everything above 127, such as accented letters, passes.
    return (c >= 32 || c == '\t') && c != 127;
}

int hexDigitValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<QString> percentDecodeSegment(QStringView segment)
{
    QByteArray bytes;
    bytes.reserve(segment.size());
    for (qsizetype i = 0; i < segment.size(); ++i) {
        const char16_t c = segment[i].unicode();
        if (c == '%') {
            // Both digits must lie inside the segment. In "%4" the index i + 2 is 2, equal to the
            // size, so the escape is refused.
            if (i + 2 >= segment.size())
                return std::nullopt;
            const int high = hexDigitValue(segment[i + 1].unicode());
            const int low = hexDigitValue(segment[i + 2].unicode());
            if (high < 0 || low < 0)
                return std::nullopt;
            // For "%2F" this is 2 * 16 + 15 = 47, the slash. Bytes are collected first and decoded
            // together, because one character may span several escapes.
            bytes.append(char(high * 16 + low));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else if (c < 0x80) {
            bytes.append(char(c));
        } else {
            return std::nullopt; // a path travels as ASCII; other characters come percent-encoded
        }
    }
    // With Stateless, a character cut off at the end counts as an error instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens when the result becomes a QString, so hasError must be asked after
    // this line.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // Checked on the decoded text, as "%0A" holds no control character until it is decoded.
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return std::nullopt;
    }
    return text;
}

bool isConsolePath(const QString& path)
{
    if (path.size() > kConsolePathLimit)
        return false;
    // The slash in the second test keeps out names that merely begin alike, such as "/header".
    if (path != QLatin1String("/head") && !path.startsWith(QLatin1String("/head/")))
        return false;
    for (const QChar c : path) {
        if (!isAllowedPathChar(c.unicode()))
            return false;
    }
    // The path is split before decoding, so an escaped slash cannot pass as a separator. Empty
    // segments, like the one before the first slash, decode to an empty text and are accepted.
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        const std::optional<QString> decoded = percentDecodeSegment(segment);
        if (!decoded)
            return false;
        // Compared after decoding, so "%2e%2e" is caught as ".." and "a%2Fb" as a segment holding
        // a slash.
        if (*decoded == QLatin1String(".") || *decoded == QLatin1String("..") || decoded->contains(QLatin1Char('/'))
            || decoded->contains(QLatin1Char('\\')))
            return false;
    }
    return true;
}

ConsoleHeaders passableHeaders(const RawHeaders& headers, bool request)
{
    // A Connection header can name further headers to drop, and it may come after them, so all its
    // values are collected before anything is filtered. "close, X-Trace" adds "close" and
    // "x-trace".
    QSet<QString> listed;
    for (const auto& [name, values] : headers) {
        if (name.toLower() != QLatin1String("connection"))
            continue;
        for (const QString& value : values) {
            for (const QString& part : value.split(QLatin1Char(','))) {
                const QString trimmed = part.trimmed();
                if (!trimmed.isEmpty())
                    listed.insert(trimmed.toLower());
            }
        }
    }

    const QSet<QString>& sideDropped = request ? droppedFromRequests() : droppedFromAnswers();
    ConsoleHeaders result;
    for (const auto& [rawName, values] : headers) {
        // Only kept headers count towards the limit; once it is reached, the rest are left out
        // silently.
        if (result.size() >= kConsoleHeaderLimit)
            break;
        const QString name = rawName.toLower();
        if (!isTokenName(name) || hopByHop().contains(name) || listed.contains(name) || sideDropped.contains(name)
            || name.startsWith(QLatin1String("x-head-")))
            continue;
        // Several values become one, joined with a comma as HTTP allows for list headers. The
        // length limit then applies to the joined text.
        const QString value = values.join(QStringLiteral(", "));
        if (!isPassableValue(value))
            continue;
        putHeader(result, name, value);
    }
    return result;
}

Json ConsoleRequest::toArgs() const
{
    Json args = Json::object();
    args["method"] = method;
    args["path"] = path;
    // Query and body are left out when empty, while "headers" is sent even as an empty object.
    if (!query.isEmpty())
        args["query"] = query;
    Json headerObject = Json::object();
    for (const auto& [name, value] : headers)
        headerObject[json::toUtf8Strict(name)] = value;
    args["headers"] = std::move(headerObject);
    if (!body.isEmpty())
        args["body"] = base64::encode(body);
    return args;
}

ConsoleResponse ConsoleResponse::fromResult(const Json& result)
{
    if (!result.is_object())
        throw notAnAnswer();
    const auto status = result.find("status");
    if (status == result.end() || !status->is_number_integer())
        throw notAnAnswer();
    // JSON integers may be stored signed or unsigned, and each is compared in its own type. An
    // unsigned value too large for qint64 would otherwise change its value before the comparison.
    const bool inRange = status->is_number_unsigned()
        ? status->get<quint64>() >= 100 && status->get<quint64>() <= 599
        : status->get<qint64>() >= 100 && status->get<qint64>() <= 599;
    if (!inRange)
        throw notAnAnswer();
    ConsoleResponse response;
    response.status = int(status->get<qint64>());

    // Missing and null both mean no headers, and the body below is treated the same way; only
    // another type is an error.
    if (const auto headers = result.find("headers"); headers != result.end() && !headers->is_null()) {
        if (!headers->is_object())
            throw FormatError(QStringLiteral("Expected headers"));
        RawHeaders raw;
        for (auto it = headers->begin(); it != headers->end(); ++it) {
            // A value that is not a text is skipped without failing the answer.
            if (it.value().is_string())
                raw.append({json::fromUtf8(it.key()), QStringList{json::asString(it.value())}});
        }
        response.headers = passableHeaders(raw, false);
    }

    if (const auto body = result.find("body"); body != result.end() && !body->is_null()) {
        if (!body->is_string())
            throw FormatError(QStringLiteral("Expected a body"));
        const std::string& text = body->get_ref<const std::string&>();
        // Checked before decoding, so an oversized text is turned away without the cost of
        // decoding it.
        if (qsizetype(text.size()) > kConsoleBodyBase64Limit)
            throw FormatError(QStringLiteral("The body is too large"));
        response.body = base64::decode(json::fromUtf8(text));
        // The text limit alone is not exact: 11184812 characters without padding decode to 8388609
        // bytes, one more than allowed.
        if (response.body.size() > kConsoleBodyLimit)
            throw FormatError(QStringLiteral("The body is too large"));
    }
    return response;
}

} // namespace tarvo::head_link
