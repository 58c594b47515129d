#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>

namespace tarvo::head_link {

// Headers as they cross the tunnel: lower-case names, one value each, in the order met.
using ConsoleHeaders = QList<std::pair<QString, QString>>;
// Headers as HTTP gives them: names with every value they carry, in the order met.
using RawHeaders = QList<std::pair<QString, QStringList>>;

inline constexpr qsizetype kConsolePathLimit = 2048;
inline constexpr qsizetype kConsoleBodyLimit = 8388608;         // 8 MiB
inline constexpr qsizetype kConsoleBodyBase64Limit = 11184812;   // Base64 length of 8 MiB
inline constexpr qsizetype kConsoleHeaderLimit = 64;
inline constexpr qsizetype kConsoleHeaderValueLimit = 8192;

// A character of an HTTP token (a header or method name): letters, digits and ! # $ % & ' * + - . ^
// _ | ~ and the grave accent.
bool isHttpTokenChar(char16_t c);
// A character a header's value may hold: anything but the controls (tab allowed).
bool isHttpFieldChar(char16_t c);
// The value of a hexadecimal digit; -1 for another character.
int hexDigitValue(char16_t c);

// One path segment percent-decoded as UTF-8 ("+" stays "+"). None for a bad escape, bad UTF-8,
// or a control character in the result (below U+0020, U+007F to U+009F).
std::optional<QString> percentDecodeSegment(QStringView segment);

// True for "/head" and paths below it that are safe to hand to the head: at most 2048 printable
// ASCII characters without blank, '"', '#', '<', '>', '?' and '\', and no segment that decodes to
// "." or "..", holds "/" or "\", or does not decode.
bool isConsolePath(const QString& path);

// The headers that may cross the tunnel, request side or answer side.
ConsoleHeaders passableHeaders(const RawHeaders& headers, bool request);

// A request of the embedded console, as it is carried to the head.
struct ConsoleRequest {
    QString method;
    QString path;
    QString query; // without "?"
    ConsoleHeaders headers;
    QByteArray body;

    // The arguments of "console.fetch": {"method", "path", "query" (when not empty), "headers",
    // "body" (standard Base64, when not empty)}.
    Json toArgs() const;
};

// The head's answer to "console.fetch".
struct ConsoleResponse {
    int status = 0;
    ConsoleHeaders headers;
    QByteArray body;

    // FormatError "Not an answer from the console", "Expected headers", "Expected a body" or
    // "The body is too large"; the Base64 decoder's FormatError for a malformed body.
    static ConsoleResponse fromResult(const Json& result);
};

} // namespace tarvo::head_link
