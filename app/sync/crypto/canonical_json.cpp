/*
 * Turns a JSON value into its one byte form in a single recursive walk, and reads typed whole
 * numbers within the same range. Writer picks a method by the value's type, orders object keys
 * with utf16Less and escapes strings while copying them; a value it cannot represent throws, so a
 * caller gets the whole text or none. Both public forms come from encode(), so they agree. The
 * output has to stay the same byte for byte, because hashes and signatures are made over it:
 * another key order, escape or number format would no longer match them.
 */
#include "sync/crypto/canonical_json.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::sync {

namespace {

using Entry = Json::object_t::value_type;

// The value as text for an error report; never fails, whatever the value holds.
QString describe(const Json& value)
{
    return json::excerpt(value);
}

// Never returns, which is why the cases of Writer::write that call it need no break.
[[noreturn]] void notEncodable(const Json& value, const char* typeName)
{
    throw ArgumentError(QStringLiteral("Not encodable as canonical JSON (%1)").arg(QLatin1String(typeName)),
                        QStringLiteral("value"), describe(value));
}

// The UTF-16 code units of UTF-8 text, one at a time. A three-byte encoding of a surrogate
// gives that surrogate; a four-byte sequence gives its pair. A malformed byte gives itself (the
// writer refuses such a string anyway; the order only has to be fixed).
class Utf16Units {
public:
    // Keeps pointers into the string, which must outlive the reader. Reading has to start at the
    // first byte of a character, or the continuation bytes come out as units of their own.
    Utf16Units(const std::string& s, std::size_t from)
        : m_p(reinterpret_cast<const unsigned char*>(s.data()) + from),
          m_end(reinterpret_cast<const unsigned char*>(s.data()) + s.size())
    {
    }

    bool next(char32_t& unit)
    {
        // The second half of a pair goes out before another byte is read. Zero can mean "none
        // waiting" because a low surrogate is at least 0xDC00.
        if (m_low) {
            unit = std::exchange(m_low, 0);
            return true;
        }
        if (m_p == m_end)
            return false;
        const unsigned char c = *m_p;
        const std::size_t left = std::size_t(m_end - m_p);
        // The lead byte and the bytes left choose the length, so no read passes the end; a
        // sequence cut short falls to the last branch, byte by byte. Example: C3 A9 gives 3 << 6 |
        // 0x29 = 0xE9.
        if (c >= 0xC0 && c < 0xE0 && left >= 2) {
            unit = char32_t(c & 0x1F) << 6 | (m_p[1] & 0x3F);
            m_p += 2;
        } else if (c >= 0xE0 && c < 0xF0 && left >= 3) {
            unit = char32_t(c & 0x0F) << 12 | char32_t(m_p[1] & 0x3F) << 6 | (m_p[2] & 0x3F);
            m_p += 3;
        } else if (c >= 0xF0 && c < 0xF8 && left >= 4) {
            const char32_t cp = char32_t(c & 0x07) << 18 | char32_t(m_p[1] & 0x3F) << 12
                | char32_t(m_p[2] & 0x3F) << 6 | (m_p[3] & 0x3F);
            m_p += 4;
            // Values outside this range have no surrogate pair, so they go out as one unit.
            if (cp < 0x10000 || cp > 0x10FFFF) {
                unit = cp;
            } else {
                // For U+1F600 the rest is 0xF600: its upper bits 0x3D give 0xD83D and its lower
                // ten bits 0x200 give 0xDE00.
                unit = 0xD800 + ((cp - 0x10000) >> 10);
                m_low = 0xDC00 + ((cp - 0x10000) & 0x3FF);
            }
        } else {
            unit = c;
            ++m_p;
        }
        return true;
    }

private:
    const unsigned char* m_p;
    const unsigned char* m_end;
    char32_t m_low = 0;
};

// Key order: ascending by UTF-16 code units. Keys are UTF-8 and usually differ first at an
// ASCII byte; elsewhere both are read as UTF-16 from the start of the character that differs
// (the bytes before it are the same in both).
bool utf16Less(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    // One key begins with the other, or they are equal. The shorter sorts first, and equal keys
    // give false, as std::sort requires of a comparison.
    if (i == n)
        return a.size() < b.size();
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x < 0x80 && y < 0x80)
        return x < y;
    // Goes back over continuation bytes to the lead byte, so that both readers start on a whole
    // character. Testing one key is enough for well-formed text, since the bytes before the
    // difference are shared.
    while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80)
        --i;
    // Byte order would be wrong here: U+FF5E (EF BD 9E) is below U+1F600 (F0 9F 98 80) by bytes,
    // yet its unit 0xFF5E is above 0xD83D, so U+1F600 sorts first.
    Utf16Units left(a, i);
    Utf16Units right(b, i);
    for (;;) {
        char32_t u = 0;
        char32_t v = 0;
        const bool more = left.next(u);
        const bool moreRight = right.next(v);
        if (!more || !moreRight)
            return !more && moreRight;
        if (u != v)
            return u < v;
    }
}

// Appends one value tree to a string owned by the caller. After a throw that string holds a
// partial text and the scratch list is not cut back, so a Writer is used for one value and then
// dropped, as encode() does.
class Writer {
public:
    explicit Writer(std::string& out) : m_out(out) {}

    void write(const Json& value)
    {
        switch (value.type()) {
        case Json::value_t::null:
            m_out.append("null", 4);
            return;
        case Json::value_t::boolean:
            if (value.get<bool>())
                m_out.append("true", 4);
            else
                m_out.append("false", 5);
            return;
        case Json::value_t::number_integer:
            writeInteger(value, value.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            // Compared while still unsigned: 2^64 - 1 cast to a signed number would be -1 and pass
            // the range check in writeInteger.
            if (u > std::uint64_t(maxSafeInteger))
                outOfRange(value);
            writeInteger(value, std::int64_t(u));
            return;
        }
        case Json::value_t::string:
            writeString(value.get_ref<const std::string&>(), value);
            return;
        case Json::value_t::array:
            writeArray(value);
            return;
        case Json::value_t::object:
            writeObject(value);
            return;
        case Json::value_t::number_float:
            // The stored type decides, not the value: 1.0 held as a double is refused although the
            // integer 1 is written.
            notEncodable(value, "double");
        case Json::value_t::binary:
            notEncodable(value, "binary");
        case Json::value_t::discarded:
            notEncodable(value, "discarded");
        }
        notEncodable(value, value.type_name());
    }

private:
    [[noreturn]] static void outOfRange(const Json& value)
    {
        throw ArgumentError(QStringLiteral("Integer out of safe range"), QStringLiteral("value"), describe(value));
    }

    [[noreturn]] static void loneSurrogate(const Json& value)
    {
        throw ArgumentError(QStringLiteral("String has a lone surrogate"), QStringLiteral("value"), describe(value));
    }

    [[noreturn]] static void badUtf8(const Json& value)
    {
        throw ArgumentError(QStringLiteral("String is not valid UTF-8"), QStringLiteral("value"), describe(value));
    }

    void writeInteger(const Json& value, std::int64_t v)
    {
        // Tests both ends instead of taking the magnitude, because the lowest 64-bit integer has
        // no positive counterpart.
        if (v > maxSafeInteger || v < -maxSafeInteger)
            outOfRange(value);
        // The longest number that passes the check, -9007199254740991, takes 17 characters, so the
        // conversion cannot run out of room and its error code needs no test.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        m_out.append(buffer, std::size_t(result.ptr - buffer));
    }

    void writeArray(const Json& value)
    {
        const auto& items = value.get_ref<const Json::array_t&>();
        m_out.push_back('[');
        bool first = true;
        for (const Json& item : items) {
            if (!first)
                m_out.push_back(',');
            first = false;
            write(item);
        }
        m_out.push_back(']');
    }

    void writeObject(const Json& value)
    {
        const auto& entries = value.get_ref<const Json::object_t&>();
        // The sorted entries of every open object share one scratch list: this object's
        // part starts at `base` and is dropped again at the end.
        const std::size_t base = m_scratch.size();
        for (const Entry& entry : entries)
            m_scratch.push_back(&entry);
        // Taken only after all entries are added, since push_back may move the list. It is not
        // used once the nested writes start, for the same reason.
        const auto begin = m_scratch.begin() + std::ptrdiff_t(base);
        const auto byKey = [](const Entry* a, const Entry* b) { return utf16Less(a->first, b->first); };
        if (!std::is_sorted(begin, m_scratch.end(), byKey))
            std::sort(begin, m_scratch.end(), byKey);

        m_out.push_back('{');
        // Fixed before the loop because nested objects add their entries behind this part. Each
        // cuts the list back to its own base, so the indexes from base to end keep their meaning
        // even when the storage moves.
        const std::size_t end = m_scratch.size();
        for (std::size_t i = base; i < end; ++i) {
            if (i != base)
                m_out.push_back(',');
            const Entry* entry = m_scratch[i];
            // The owner passed for a key is the object, which tells writeString to report the key
            // itself when its text is bad.
            writeString(entry->first, value);
            m_out.push_back(':');
            write(entry->second);
        }
        m_out.push_back('}');
        m_scratch.resize(base);
    }

    // Walks the UTF-8 text; runs that need no escaping are copied in one piece. A surrogate
    // can only reach here written as a three-byte sequence (0xED 0xA0..0xBF): a high one
    // followed at once by a low one is a pair and becomes the character's four-byte form;
    // any other is a lone surrogate.
    void writeString(const std::string& s, const Json& owner)
    {
        static constexpr char hex[] = "0123456789abcdef";
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        m_out.push_back('"');
        // Start of the bytes not yet copied; everything before it is already in the output,
        // escaped where needed. Each branch that writes a replacement flushes up to i first and
        // then moves run past what it replaced.
        std::size_t run = 0;
        std::size_t i = 0;
        const auto flush = [&](std::size_t upTo) {
            if (upTo > run)
                m_out.append(s.data() + run, upTo - run);
        };
        while (i < n) {
            // The bytes skipped here stay in the pending run; the next flush copies them.
            i += json::plainRunLength(s.data() + i, n - i);
            if (i == n)
                break;
            const unsigned char c = p[i];
            if (c < 0x80) {
                flush(i);
                switch (c) {
                case '"': m_out.append("\\\"", 2); break;
                case '\\': m_out.append("\\\\", 2); break;
                case 0x08: m_out.append("\\b", 2); break;
                case 0x09: m_out.append("\\t", 2); break;
                case 0x0A: m_out.append("\\n", 2); break;
                case 0x0C: m_out.append("\\f", 2); break;
                case 0x0D: m_out.append("\\r", 2); break;
                default: {
                    const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                    m_out.append(escaped, 6);
                }
                }
                run = ++i;
                continue;
            }
            const std::size_t length = sequenceLength(p, n, i);
            // A key is wrapped as a string value of its own, so the error shows the text at fault
            // and not the object around it.
            if (length == 0)
                badUtf8(owner.is_string() ? owner : Json(s));
            // After 0xED, a second byte below 0xA0 belongs to an ordinary character up to U+D7FF;
            // from 0xA0 on it encodes a surrogate.
            if (length == 3 && c == 0xED && p[i + 1] >= 0xA0) {
                // An encoded surrogate.
                const bool high = p[i + 1] < 0xB0;
                // The length test comes before the reads of the next three bytes and keeps them
                // inside the string. A low surrogate that comes first is never a pair, whatever
                // follows it.
                const bool pairFollows = high && i + 6 <= n && p[i + 3] == 0xED && p[i + 4] >= 0xB0
                    && p[i + 4] <= 0xBF && (p[i + 5] & 0xC0) == 0x80;
                if (!pairFollows)
                    loneSurrogate(owner.is_string() ? owner : Json(s));
                // Example: ED A0 BD gives 0xD83D and ED B8 80 gives 0xDE00. Together they make
                // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
                const char32_t hi = 0xD000 | char32_t(p[i + 1] & 0x3F) << 6 | char32_t(p[i + 2] & 0x3F);
                const char32_t lo = 0xD000 | char32_t(p[i + 4] & 0x3F) << 6 | char32_t(p[i + 5] & 0x3F);
                const char32_t cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
                flush(i);
                const char utf8[4] = {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)),
                                      char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
                m_out.append(utf8, 4);
                i += 6;
                run = i;
                continue;
            }
            // A well-formed character joins the run and is copied as it stands, neither escaped
            // nor normalized.
            i += length;
        }
        flush(n);
        m_out.push_back('"');
    }

    // Length of the UTF-8 sequence starting at p[i] (two to four bytes), or 0 when it is
    // malformed. Three-byte encodings of surrogates are let through; the caller pairs them.
    static std::size_t sequenceLength(const unsigned char* p, std::size_t n, std::size_t i)
    {
        const unsigned char c = p[i];
        // Tests the bound before reading, so a sequence cut off by the end of the text counts as
        // malformed.
        const auto cont = [&](std::size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
        // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII. They end
        // in the final return, as does a continuation byte without a lead.
        if (c >= 0xC2 && c <= 0xDF)
            return cont(1) ? 2 : 0;
        if (c >= 0xE0 && c <= 0xEF) {
            if (!cont(1) || !cont(2))
                return 0;
            if (c == 0xE0 && p[i + 1] < 0xA0)
                return 0; // overlong
            return 3;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3))
                return 0;
            if (c == 0xF0 && p[i + 1] < 0x90)
                return 0; // overlong
            if (c == 0xF4 && p[i + 1] > 0x8F)
                return 0; // above U+10FFFF
            return 4;
        }
        return 0;
    }

    std::string& m_out;
    std::vector<const Entry*> m_scratch;
};

std::string encode(const Json& value)
{
    std::string out;
    out.reserve(256);
    Writer(out).write(value);
    return out;
}

} // namespace

QString canonicalJson(const Json& value)
{
    const std::string out = encode(value);
    return json::fromUtf8(out);
}

QByteArray canonicalJsonBytes(const Json& value)
{
    const std::string out = encode(value);
    return QByteArray(out.data(), qsizetype(out.size()));
}

std::optional<qint64> wholeNumber(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    // The pattern settles the form and toLongLong the value: "+007" gives 7, while "1e3", "1.0"
    // and blank text give nothing.
    if (!digits.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    // Digits too many for 64 bits pass the pattern but leave ok false; the other two tests narrow
    // the result to the range the canonical form accepts.
    if (!ok || value > maxSafeInteger || value < -maxSafeInteger)
        return std::nullopt;
    return value;
}

} // namespace tarvo::sync
