/*
 * Turns values, method calls and answers into bytes and back. Writer appends to a byte array and
 * Reader walks a position through one; both recurse into lists and maps. The message codec handles
 * one value per message, while the method codec runs several values through a single Writer or
 * Reader. That sharing matters because the padding before a double is counted from the start of
 * the whole message. Input that breaks the format leaves through Reader::refuse as a CodecError.
 */
#include "embedding/standard_codec.h"

#include "embedding/channel_errors.h"

#include <QStringDecoder>
#include <QtEndian>

#include <cstring>

namespace tarvo::embedding {

namespace {

// These numbers are the wire format, so both ends must agree on them. The gaps (5, 9 to 11) are
// refused by Reader::value like any other unknown type.
enum Tag : quint8 {
    tagNull = 0,
    tagTrue = 1,
    tagFalse = 2,
    tagInt32 = 3,
    tagInt64 = 4,
    tagDouble = 6,
    tagString = 7,
    tagBytes = 8,
    tagList = 12,
    tagMap = 13,
};

// Appends to a buffer it does not own; the buffer must outlive the writer and must begin where the
// message begins, or align() pads wrongly.
class Writer {
public:
    explicit Writer(QByteArray& out) : m_out(out) {}

    void byte(quint8 b) { m_out.append(char(b)); }

    template <typename T>
    void little(T value)
    {
        char buffer[sizeof(T)];
        qToLittleEndian(value, buffer);
        m_out.append(buffer, sizeof(T));
    }

    // For example, 253 becomes FD, 300 becomes FE 2C 01 and 70000 becomes FF 70 11 01 00. The
    // first bytes 254 and 255 announce the longer forms, which is why the one-byte form stops at
    // 253.
    void size(qsizetype n)
    {
        if (n < 254) {
            byte(quint8(n));
        } else if (n <= 0xffff) {
            byte(254);
            little(quint16(n));
        } else {
            byte(255);
            little(quint32(n));
        }
    }

    // Pads with zeros up to the boundary. A double alone in a message has its type byte at 0,
    // seven zeros at 1 to 7 and its payload at 8 to 15.
    void align(int boundary)
    {
        while (m_out.size() % boundary != 0)
            byte(0);
    }

    void raw(const QByteArray& bytes)
    {
        size(bytes.size());
        m_out.append(bytes);
    }

    void value(const EncodableValue& v)
    {
        switch (v.kind()) {
        case EncodableValue::Kind::null:
            byte(tagNull);
            break;
        case EncodableValue::Kind::boolean:
            byte(*v.getIf<bool>() ? tagTrue : tagFalse);
            break;
        case EncodableValue::Kind::int32:
            byte(tagInt32);
            little(*v.getIf<qint32>());
            break;
        case EncodableValue::Kind::int64:
            byte(tagInt64);
            little(*v.getIf<qint64>());
            break;
        case EncodableValue::Kind::float64: {
            byte(tagDouble);
            align(8);
            quint64 bits;
            const double d = *v.getIf<double>();
            // Copies the bit pattern, so that the byte order is handled on an integer and details
            // such as the sign of a negative zero survive.
            std::memcpy(&bits, &d, sizeof bits);
            little(bits);
            break;
        }
        case EncodableValue::Kind::string:
            byte(tagString);
            // Converted first, because the size written counts UTF-8 bytes, not characters.
            raw(v.getIf<QString>()->toUtf8());
            break;
        case EncodableValue::Kind::bytes:
            byte(tagBytes);
            raw(*v.getIf<QByteArray>());
            break;
        case EncodableValue::Kind::list: {
            const auto& list = *v.getIf<EncodableList>();
            byte(tagList);
            size(qsizetype(list.size()));
            for (const auto& item : list)
                value(item);
            break;
        }
        case EncodableValue::Kind::map: {
            const auto& map = *v.getIf<EncodableMap>();
            byte(tagMap);
            size(qsizetype(map.size()));
            for (std::size_t i = 0; i < map.size(); ++i) {
                // Wrapped as a value so that the key gets its own text type byte, which the reader
                // checks for.
                value(EncodableValue(map.keyAt(i)));
                value(map.valueAt(i));
            }
            break;
        }
        }
    }

private:
    QByteArray& m_out;
};

// Reads forward through bytes it does not own, which must outlive it. The position stays between 0
// and the message size, since each advance follows a check by need().
class Reader {
public:
    explicit Reader(const QByteArray& in) : m_in(in) {}

    bool atEnd() const { return m_pos == m_in.size(); }

    [[noreturn]] void refuse(const QString& why) const
    {
        throw CodecError(QStringLiteral("Malformed channel message at byte %1: %2").arg(m_pos).arg(why));
    }

    quint8 byte()
    {
        need(1);
        return quint8(m_in[m_pos++]);
    }

    template <typename T>
    T little()
    {
        // Must come before the conversion, which reads through a raw pointer with no bounds check
        // of its own.
        need(sizeof(T));
        const T v = qFromLittleEndian<T>(m_in.constData() + m_pos);
        m_pos += qsizetype(sizeof(T));
        return v;
    }

    qsizetype size()
    {
        const quint8 first = byte();
        if (first < 254)
            return first;
        if (first == 254)
            return little<quint16>();
        const quint32 n = little<quint32>();
        // Compared in 64 bits before the narrowing to qsizetype. A larger size cannot be true, as
        // each list item or byte takes at least one byte of the message.
        if (qint64(n) > qint64(m_in.size()))
            refuse(QStringLiteral("a size larger than the message"));
        return qsizetype(n);
    }

    QByteArray raw()
    {
        const qsizetype n = size();
        need(n);
        QByteArray out = m_in.mid(m_pos, n);
        m_pos += n;
        return out;
    }

    QString text()
    {
        const QByteArray bytes = raw();
        // Stateless makes a character cut off at the end an error instead of a remainder kept for
        // a next call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoding happens in the conversion to QString, so hasError() has to be asked after
        // this line.
        QString out = decoder(bytes);
        if (decoder.hasError())
            refuse(QStringLiteral("text that is not UTF-8"));
        return out;
    }

    // The outermost value has depth 0 and each list or map adds one, so depth 64 is still read and
    // 65 is refused. This bounds the recursion whatever the input holds.
    EncodableValue value(int depth)
    {
        if (depth > StandardMessageCodec::kMaxDepth)
            refuse(QStringLiteral("values nested too deeply"));
        const quint8 tag = byte();
        switch (tag) {
        case tagNull:
            return {};
        case tagTrue:
            return true;
        case tagFalse:
            return false;
        case tagInt32:
            return little<qint32>();
        case tagInt64:
            return little<qint64>();
        case tagDouble: {
            // Skips what Writer::align put in. The position already stands past the type byte, so
            // a double whose type byte is at 7 has no padding.
            while (m_pos % 8 != 0) {
                if (byte() != 0)
                    refuse(QStringLiteral("padding that is not zero"));
            }
            const quint64 bits = little<quint64>();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case tagString:
            return text();
        case tagBytes:
            return raw();
        case tagList: {
            const qsizetype n = size();
            EncodableList list;
            // The list grows only as items are really read, so a count that promises too much ends
            // in a refusal when the bytes run out.
            for (qsizetype i = 0; i < n; ++i)
                list.push_back(value(depth + 1));
            return list;
        }
        case tagMap: {
            const qsizetype n = size();
            EncodableMap map;
            for (qsizetype i = 0; i < n; ++i) {
                const EncodableValue key = value(depth + 1);
                const auto* name = key.getIf<QString>();
                if (!name)
                    refuse(QStringLiteral("a map key that is not text"));
                // Refused before the key's value is read, so what insert does with a name already
                // held does not matter here.
                if (map.contains(*name))
                    refuse(QStringLiteral("a map key given twice"));
                map.insert(*name, value(depth + 1));
            }
            return map;
        }
        default:
            refuse(QStringLiteral("unknown type %1").arg(tag));
        }
    }

private:
    void need(qsizetype n) const
    {
        // Written as a subtraction because the position plus n could overflow; the remaining
        // length cannot go below zero.
        if (n < 0 || m_in.size() - m_pos < n)
            refuse(QStringLiteral("the message ends early"));
    }

    const QByteArray& m_in;
    qsizetype m_pos = 0;
};

} // namespace

QByteArray StandardMessageCodec::encode(const EncodableValue& value)
{
    QByteArray out;
    Writer(out).value(value);
    return out;
}

EncodableValue StandardMessageCodec::decode(const QByteArray& bytes)
{
    Reader reader(bytes);
    EncodableValue value = reader.value(0);
    if (!reader.atEnd())
        reader.refuse(QStringLiteral("bytes after the value"));
    return value;
}

MethodResponse MethodResponse::success(EncodableValue value)
{
    MethodResponse r;
    r.m_kind = Kind::success;
    r.m_value = std::move(value);
    return r;
}

MethodResponse MethodResponse::error(QString code, std::optional<QString> message, EncodableValue details)
{
    MethodResponse r;
    r.m_kind = Kind::error;
    r.m_code = std::move(code);
    r.m_message = std::move(message);
    r.m_value = std::move(details);
    return r;
}

MethodResponse MethodResponse::notImplemented()
{
    // A default-constructed response already has the not-implemented kind.
    return MethodResponse();
}

EncodableValue MethodResponse::valueOrThrow(const QString& channel, const QString& method) const
{
    switch (m_kind) {
    case Kind::success:
        return m_value;
    case Kind::error:
        throw PlatformError(m_code, m_message, m_value);
    case Kind::notImplemented:
        break;
    }
    throw MethodNotImplementedError(channel, method);
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    QByteArray out;
    // One writer for both values: after the method "m" (07 01 6D), a double argument has its type
    // byte at 3 and four bytes of padding. Encoding the two apart and joining them would give
    // seven.
    Writer writer(out);
    writer.value(EncodableValue(call.method));
    writer.value(call.arguments);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray& bytes)
{
    Reader reader(bytes);
    const EncodableValue method = reader.value(0);
    const auto* name = method.getIf<QString>();
    if (!name)
        reader.refuse(QStringLiteral("a method name that is not text"));
    MethodCall call{*name, reader.value(0)};
    if (!reader.atEnd())
        reader.refuse(QStringLiteral("bytes after the arguments"));
    return call;
}

QByteArray StandardMethodCodec::encodeResponse(const MethodResponse& response)
{
    QByteArray out;
    Writer writer(out);
    switch (response.kind()) {
    case MethodResponse::Kind::success:
        writer.byte(0);
        writer.value(response.value());
        break;
    case MethodResponse::Kind::error:
        writer.byte(1);
        writer.value(EncodableValue(response.errorCode()));
        writer.value(response.errorMessage() ? EncodableValue(*response.errorMessage()) : EncodableValue());
        writer.value(response.errorDetails());
        break;
    // Leaves the array empty. A success without a value still takes two bytes, 00 00, so the two
    // cannot be confused.
    case MethodResponse::Kind::notImplemented:
        break;
    }
    return out;
}

MethodResponse StandardMethodCodec::decodeResponse(const QByteArray& bytes)
{
    // Has to come before the first read, which would refuse an empty message as ending early.
    if (bytes.isEmpty())
        return MethodResponse::notImplemented();
    Reader reader(bytes);
    const quint8 envelope = reader.byte();
    MethodResponse response;
    if (envelope == 0) {
        response = MethodResponse::success(reader.value(0));
    } else if (envelope == 1) {
        // Read in separate statements, in wire order, because C++ does not fix the order in which
        // function arguments are evaluated.
        const EncodableValue code = reader.value(0);
        const EncodableValue message = reader.value(0);
        EncodableValue details = reader.value(0);
        if (!code.is<QString>())
            reader.refuse(QStringLiteral("an error code that is not text"));
        if (!message.isNull() && !message.is<QString>())
            reader.refuse(QStringLiteral("an error message that is neither text nor null"));
        response = MethodResponse::error(*code.getIf<QString>(),
                                         message.isNull() ? std::nullopt : std::optional<QString>(*message.getIf<QString>()),
                                         std::move(details));
    } else {
        reader.refuse(QStringLiteral("an answer that is neither a success nor an error"));
    }
    if (!reader.atEnd())
        reader.refuse(QStringLiteral("bytes after the answer"));
    return response;
}

} // namespace tarvo::embedding
