#include "sync/crypto/der_signature.h"

#include "core/error.h"

#include <optional>

namespace tarvo::sync {

namespace {

constexpr quint8 kSequence = 0x30;
constexpr quint8 kInteger = 0x02;
constexpr qsizetype kPartLength = 32;

class DerReader {
public:
    DerReader(const QByteArray& bytes, qsizetype begin, qsizetype end) : m_bytes(bytes), m_pos(begin), m_end(end) {}

    bool atEnd() const { return m_pos == m_end; }
    qsizetype position() const { return m_pos; }

    // Reads a tag and a length in their minimal form; the content follows at position().
    std::optional<qsizetype> element(quint8 tag)
    {
        if (m_pos >= m_end || quint8(m_bytes[m_pos]) != tag)
            return std::nullopt;
        ++m_pos;
        if (m_pos >= m_end)
            return std::nullopt;
        const quint8 first = quint8(m_bytes[m_pos++]);
        qsizetype length = 0;
        if (first < 0x80) {
            length = first;
        } else {
            // Long form: only for lengths of 128 and more, without leading zero bytes. The
            // indefinite form (0x80) is not DER.
            const int count = first & 0x7f;
            if (count == 0 || count > 2 || m_end - m_pos < count || quint8(m_bytes[m_pos]) == 0)
                return std::nullopt;
            for (int i = 0; i < count; ++i)
                length = (length << 8) | quint8(m_bytes[m_pos++]);
            if (length < 0x80)
                return std::nullopt;
        }
        if (m_end - m_pos < length)
            return std::nullopt;
        return length;
    }

    void skip(qsizetype n) { m_pos += n; }

private:
    const QByteArray& m_bytes;
    qsizetype m_pos;
    qsizetype m_end;
};

// A positive INTEGER of at most 32 value bytes, left-padded to 32.
std::optional<QByteArray> positiveInteger(const QByteArray& der, DerReader& reader)
{
    const auto length = reader.element(kInteger);
    if (!length || *length == 0)
        return std::nullopt;
    const qsizetype at = reader.position();
    reader.skip(*length);
    QByteArray value = der.mid(at, *length);
    if (quint8(value[0]) & 0x80)
        return std::nullopt; // negative
    if (quint8(value[0]) == 0) {
        // A leading zero only where the next byte would otherwise read as negative.
        if (value.size() == 1 || !(quint8(value[1]) & 0x80))
            return std::nullopt;
        value.remove(0, 1);
    }
    if (value.size() > kPartLength)
        return std::nullopt;
    return QByteArray(kPartLength - value.size(), '\0') + value;
}

} // namespace

QByteArray derSignatureToRaw(const QByteArray& der)
{
    const auto refuse = [&der]() -> FormatError {
        return FormatError(QStringLiteral("Not a DER signature"), QString::fromLatin1(der.toHex()));
    };
    DerReader outer(der, 0, der.size());
    const auto length = outer.element(kSequence);
    if (!length)
        throw refuse();
    const qsizetype contentStart = outer.position();
    outer.skip(*length);
    if (!outer.atEnd())
        throw refuse(); // bytes after the SEQUENCE
    DerReader inner(der, contentStart, contentStart + *length);
    const auto r = positiveInteger(der, inner);
    if (!r)
        throw refuse();
    const auto s = positiveInteger(der, inner);
    if (!s || !inner.atEnd())
        throw refuse();
    return *r + *s;
}

} // namespace tarvo::sync
