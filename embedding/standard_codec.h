#pragma once

#include "embedding/encodable_value.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarvo::embedding {

// The standard message codec: every value kind in a compact binary form that keeps the kinds
// apart (32- and 64-bit integers, bytes and lists). Integers and doubles are little-endian;
// doubles sit on an 8-byte boundary of the message.
//
// Each value is one type byte and its payload: 0 null, 1 true, 2 false, 3 int32, 4 int64,
// 6 double, 7 UTF-8 text (size, bytes), 8 byte array (size, bytes), 12 list (size, values),
// 13 map (size, key and value pairs; every key text). A size below 254 is one byte; 254 is
// followed by a 16-bit size, 255 by a 32-bit size.
class StandardMessageCodec {
public:
    static QByteArray encode(const EncodableValue& value);
    // CodecError for bytes that are not exactly one well-formed value.
    static EncodableValue decode(const QByteArray& bytes);

    // Nesting deeper than this is refused rather than followed.
    static constexpr int kMaxDepth = 64;
};

// One call of a method: its name and its arguments (a map, or null when there are none).
struct MethodCall {
    QString method;
    EncodableValue arguments;
};

// What a plug-in answers to a call.
class MethodResponse {
public:
    enum class Kind { success, error, notImplemented };

    static MethodResponse success(EncodableValue value = {});
    static MethodResponse error(QString code, std::optional<QString> message = std::nullopt,
                                EncodableValue details = {});
    static MethodResponse notImplemented();

    Kind kind() const { return m_kind; }
    bool isSuccess() const { return m_kind == Kind::success; }
    // The value of a success.
    const EncodableValue& value() const { return m_value; }
    const QString& errorCode() const { return m_code; }
    const std::optional<QString>& errorMessage() const { return m_message; }
    const EncodableValue& errorDetails() const { return m_value; }

    // The value of a success; PlatformError for an error answer, MethodNotImplementedError for
    // the not-implemented answer (channel and method name the call in the message).
    EncodableValue valueOrThrow(const QString& channel, const QString& method) const;

private:
    Kind m_kind = Kind::notImplemented;
    EncodableValue m_value; // the success value, or the error's details
    QString m_code;
    std::optional<QString> m_message;
};

// The standard method codec: a call is the method name and the arguments, each a value of the
// message codec; an answer is 0 and the value (success), 1 and the code, the message (text or
// null) and the details (error), or no bytes at all (not implemented).
class StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall& call);
    // CodecError when the bytes are not a call.
    static MethodCall decodeMethodCall(const QByteArray& bytes);
    static QByteArray encodeResponse(const MethodResponse& response);
    // CodecError when the bytes are not an answer.
    static MethodResponse decodeResponse(const QByteArray& bytes);
};

} // namespace tarvo::embedding
