/*
 * Reads and writes JSON text and hands out typed values from it. parse() and dump() first try
 * FastReader and FastWriter and fall back to nlohmann when these give up, so a false from the fast
 * path is not yet an error; only the slower path raises FormatError or ArgumentError. The readers
 * by key go through find() and raise TypeError on a missing key or a wrong type. Those that return
 * a reference or a pointer lend a part of the value passed in, which must outlive it.
 */
#include "core/json.h"

#include <QStringDecoder>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tarvo::json {

namespace {

QString keyText(std::string_view key)
{
    return fromUtf8(key);
}

// Gives messages such as: Key "age" must be an integer, found string. The as... readers pass their
// own label in the key's place.
[[noreturn]] void mistyped(std::string_view key, const char* expected, const Json& found)
{
    throw TypeError(QStringLiteral("Key \"%1\" must be %2, found %3")
                        .arg(keyText(key), QString::fromLatin1(expected), typeNameOf(found)));
}

// Keeps a missing key (a null pointer) apart from a key whose value is JSON null (a pointer to
// that value). at() refuses only the first, while the opt... readers treat both alike.
const Json* find(const Json& object, std::string_view key)
{
    if (!object.is_object())
        throw TypeError(QStringLiteral("Expected an object to read \"%1\" from, found %2")
                            .arg(keyText(key), typeNameOf(object)));
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// nlohmann reports unsigned numbers as integers too, so the first test takes the signed ones
// alone. An unsigned number counts only up to 9223372036854775807, because a larger one would not
// survive get<qint64>().
bool isInt(const Json& v)
{
    if (v.is_number_integer() && !v.is_number_unsigned())
        return true;
    return v.is_number_unsigned()
        && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max());
}

// Whether lists and objects open deeper than maxDepth anywhere in the text. Brackets inside
// strings do not count; malformed text is left to the parser.
bool nestedTooDeep(std::string_view text)
{
    // Counts the open brackets, 1 for the outermost. FastReader counts the same way, so both allow
    // maxDepth levels and refuse the next one.
    int depth = 0;
    bool inString = false;
    const char* p = text.data();
    const char* const end = p + text.size();
    for (; p < end; ++p) {
        const char c = *p;
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and an escaped backslash does not hide the quote behind it.
            if (c == '\\')
                ++p;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth)
                return true;
            break;
        case ']':
        case '}':
            // A stray closing bracket can take this below zero. The parser refuses the text at
            // that bracket, so a wrong count after it does not matter.
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

// The cut counts bytes and may split a character; decoding then puts U+FFFD in place of the broken
// part.
QString sourceExcerpt(std::string_view text)
{
    return fromUtf8(text.substr(0, std::min<std::size_t>(text.size(), 200)));
}

// A scalar as JSON text, a string cut to `limit` bytes first so a long one is never copied whole.
std::string scalarText(const Json& value, std::size_t limit)
{
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        // With its two quotes the cut string is still longer than limit, so excerpt() notices the
        // overflow and adds its dots. The replace handler covers a character split by the cut,
        // where the strict one would throw.
        if (s.size() > limit)
            return Json(s.substr(0, limit)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}


// A fast reader and writer for the common case, ahead of nlohmann's own. Both give up (return
// no value) on anything they are not sure to treat exactly as nlohmann does: malformed text,
// floats, a byte-order mark, duplicate keys, overflowing integers, nesting past maxDepth, bad
// UTF-8. The caller then takes nlohmann's path, which gives the same value or the same failure
// as before; on the way they take, they give what nlohmann gives. nlohmann's lexer reads a
// character at a time through its input adapter and token buffer: for the long strings of
// batches and call answers it costs several times what the copy of the bytes does.

// The length of the well-formed UTF-8 sequence (RFC 3629) of two to four bytes at p, or 0.
std::size_t utf8Length(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = *p;
    const std::size_t left = std::size_t(end - p);
    // The test of i against left comes first, so a sequence cut off by the end of the text counts
    // as malformed and nothing past the end is read.
    auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < left && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    // After 0xE0 a second byte below 0xA0 would spell a character that fits in two bytes.
    if (c == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    // A second byte above 0x9F would spell a surrogate, U+D800 to U+DFFF.
    if (c == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    // Below 0x90 the character would fit in three bytes.
    if (c == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    // Above 0x8F the character would lie past U+10FFFF.
    if (c == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    // ASCII ends here too, as do 0xC0, 0xC1, 0xF5 and up, and a continuation byte in first place.
    // Callers must therefore deal with ASCII before they ask.
    return 0;
}

// A recursive descent over the text, which must outlive the reader. Each step starts at m_p, moves
// it past what it has read and returns false on anything it leaves to nlohmann. After a false
// neither m_p nor the value is of use, so parse() throws both away.
class FastReader {
public:
    explicit FastReader(std::string_view text)
        : m_p(reinterpret_cast<const unsigned char*>(text.data())), m_end(m_p + text.size())
    {
    }

    bool read(Json& out)
    {
        skipBlanks();
        if (!value(out, 0))
            return false;
        skipBlanks();
        // Refuses a text that goes on after its value: in "12 x" number() takes the 12 and the x
        // is left over.
        return m_p == m_end;
    }

private:
    void skipBlanks()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool literal(const char* word, std::size_t n)
    {
        if (std::size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    bool value(Json& out, int depth)
    {
        // Guards the dereference below; an empty text stops here, and so does one that ends right
        // after a colon.
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"': {
            std::string s;
            if (!string(s))
                return false;
            out = Json(std::move(s));
            return true;
        }
        case 't':
            if (!literal("true", 4))
                return false;
            out = true;
            return true;
        case 'f':
            if (!literal("false", 5))
                return false;
            out = false;
            return true;
        case 'n':
            if (!literal("null", 4))
                return false;
            out = nullptr;
            return true;
        default:
            // A byte-order mark or a stray letter lands here as well and fails for want of digits.
            return number(out);
        }
    }

    // The items of a list or object after its opening bracket, each read by `item`, up to the
    // closing bracket `close`.
    template <typename ReadItem>
    bool items(char close, int depth, ReadItem item)
    {
        // Tested before an item is read, which also bounds how deep value() can recurse.
        if (depth > maxDepth)
            return false;
        ++m_p; // the opening bracket
        skipBlanks();
        // Only an empty container may close here. After a comma the item reader runs first and
        // fails on the bracket, so [1,] is refused.
        if (m_p < m_end && *m_p == close) {
            ++m_p;
            return true;
        }
        while (true) {
            skipBlanks();
            if (!item())
                return false;
            skipBlanks();
            if (m_p == m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != close)
                return false;
            ++m_p;
            return true;
        }
    }

    bool object(Json& out, int depth)
    {
        out = Json::object();
        // The reference stays good while the entries are read, since out is not assigned again;
        // the same holds for the list in array().
        auto& entries = out.get_ref<Json::object_t&>();
        return items('}', depth, [&] {
            if (m_p == m_end || *m_p != '"')
                return false;
            std::string key;
            if (!string(key))
                return false;
            skipBlanks();
            if (m_p == m_end || *m_p != ':')
                return false;
            ++m_p;
            skipBlanks();
            Json item;
            if (!value(item, depth))
                return false;
            // nlohmann keeps the first place and the last value of a repeated key.
            return entries.emplace(std::move(key), std::move(item)).second;
        });
    }

    bool array(Json& out, int depth)
    {
        out = Json::array();
        auto& list = out.get_ref<Json::array_t&>();
        return items(']', depth, [&] {
            list.emplace_back();
            // The item is filled in place. Nested lists grow on their own and not this one, so
            // list.back() keeps its address until value() returns.
            return value(list.back(), depth);
        });
    }

    // Integers only: a fraction or an exponent is left to nlohmann (its float reading).
    bool number(Json& out)
    {
        const bool negative = *m_p == '-';
        const unsigned char* digits = negative ? m_p + 1 : m_p;
        const unsigned char* q = digits;
        while (q < m_end && *q >= '0' && *q <= '9')
            ++q;
        const std::size_t n = std::size_t(q - digits);
        // JSON has no leading zeros, so 007 is refused while 0 passes. A number of twenty digits
        // might not fit v and is left to nlohmann, and so is a minus sign with no digit after it.
        if (n == 0 || (n > 1 && *digits == '0') || n > 19)
            return false;
        if (q < m_end && (*q == '.' || *q == 'e' || *q == 'E'))
            return false;
        std::uint64_t v = 0;
        for (const unsigned char* d = digits; d < q; ++d)
            v = v * 10 + std::uint64_t(*d - '0'); // 19 digits never overflow 64 bits
        if (negative) {
            // This also refuses -9223372036854775808, whose digits exceed the signed maximum by
            // one; negating v would otherwise start from a value that does not fit. nlohmann reads
            // that number.
            if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return false;
            out = -std::int64_t(v);
        } else {
            // Stored unsigned, as nlohmann stores a number without a minus sign. This is why
            // isInt() has to accept both kinds.
            out = v;
        }
        m_p = q;
        return true;
    }

    static int hexDigit(unsigned char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Takes the four digits behind the u, the highest first and in either case: 00e9 gives 0xE9.
    // m_p moves only when all four are good.
    bool hex4(unsigned& unit)
    {
        if (m_end - m_p < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(m_p[i]);
            if (d < 0)
                return false;
            unit = unit << 4 | unsigned(d);
        }
        m_p += 4;
        return true;
    }

    // Expects no surrogates, since escape() has joined or refused them. U+20AC takes the
    // three-byte form: 0xE0 | 0x02, 0x80 | 0x02 and 0x80 | 0x2C, which is E2 82 AC.
    static void appendUtf8(std::string& s, char32_t c)
    {
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | (c >> 18));
            s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }

    // The string at m_p (its opening quote); runs of plain characters are copied in one piece.
    bool string(std::string& s)
    {
        ++m_p; // '"'
        while (true) {
            // The run may be empty. What ends it is a quote, a backslash, a control character, a
            // byte from 0x80 up or the end of the text, and the branches below take each of these.
            const std::size_t run = plainRunLength(reinterpret_cast<const char*>(m_p), std::size_t(m_end - m_p));
            s.append(reinterpret_cast<const char*>(m_p), run);
            m_p += run;
            if (m_p == m_end)
                return false;
            const unsigned char c = *m_p;
            if (c == '"') {
                ++m_p;
                return true;
            }
            // JSON allows control characters in a string only as escapes, so a raw line break is
            // refused.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (!escape(s))
                    return false;
                continue;
            }
            const std::size_t n = utf8Length(m_p, m_end);
            // Zero means malformed UTF-8. Going on would also leave m_p where it is and loop for
            // ever.
            if (n == 0)
                return false;
            s.append(reinterpret_cast<const char*>(m_p), n);
            m_p += n;
        }
    }

    // Reads one escape from its backslash on and appends what it stands for. The letter is
    // consumed before the switch, so hex4() starts at the first digit.
    bool escape(std::string& s)
    {
        ++m_p; // '\\'
        if (m_p == m_end)
            return false;
        const unsigned char c = *m_p++;
        switch (c) {
        case '"': s += '"'; return true;
        case '\\': s += '\\'; return true;
        case '/': s += '/'; return true;
        case 'b': s += '\b'; return true;
        case 'f': s += '\f'; return true;
        case 'n': s += '\n'; return true;
        case 'r': s += '\r'; return true;
        case 't': s += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        unsigned unit = 0;
        if (!hex4(unit))
            return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return false; // a low surrogate alone
        // A character above U+FFFF comes as two escapes, high half first. For D83D and DE00 the
        // sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high half without its partner is
        // refused.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low = 0;
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                return false;
            m_p += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            appendUtf8(s, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
            return true;
        }
        appendUtf8(s, char32_t(unit));
        return true;
    }

    const unsigned char* m_p;
    const unsigned char* m_end;
};

// Compact text in the value's own key order, byte for byte as nlohmann's dump(-1) writes it
// without ensure_ascii; false (the text left unfinished) for what it leaves to nlohmann: floats,
// binary values and strings that are not valid UTF-8.
class FastWriter {
public:
    explicit FastWriter(std::string& out) : m_out(out) {}

    bool write(const Json& value)
    {
        switch (value.type()) {
        case Json::value_t::null:
            m_out.append("null", 4);
            return true;
        case Json::value_t::boolean:
            if (value.get<bool>())
                m_out.append("true", 4);
            else
                m_out.append("false", 5);
            return true;
        case Json::value_t::number_integer:
            integer(value.get<std::int64_t>());
            return true;
        case Json::value_t::number_unsigned:
            integer(value.get<std::uint64_t>());
            return true;
        case Json::value_t::string:
            return string(value.get_ref<const std::string&>());
        case Json::value_t::array: {
            m_out.push_back('[');
            bool first = true;
            for (const Json& item : value.get_ref<const Json::array_t&>()) {
                if (!first)
                    m_out.push_back(',');
                first = false;
                // A false at any depth goes straight up to dump(), which drops the text begun so
                // far.
                if (!write(item))
                    return false;
            }
            m_out.push_back(']');
            return true;
        }
        case Json::value_t::object: {
            m_out.push_back('{');
            bool first = true;
            for (const auto& entry : value.get_ref<const Json::object_t&>()) {
                if (!first)
                    m_out.push_back(',');
                first = false;
                // Keys pass the same check and escaping as values, so a key with bad UTF-8 also
                // sends the whole value to nlohmann.
                if (!string(entry.first))
                    return false;
                m_out.push_back(':');
                if (!write(entry.second))
                    return false;
            }
            m_out.push_back('}');
            return true;
        }
        default:
            return false;
        }
    }

private:
    template <typename T>
    void integer(T v)
    {
        // The longest numbers, -9223372036854775808 and 18446744073709551615, take 20 characters.
        // to_chars therefore has room, and its error code needs no test.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        m_out.append(buffer, std::size_t(result.ptr - buffer));
    }

    bool string(const std::string& s)
    {
        static constexpr char hex[] = "0123456789abcdef";
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* const end = p + s.size();
        m_out.push_back('"');
        while (p < end) {
            const std::size_t run = plainRunLength(reinterpret_cast<const char*>(p), std::size_t(end - p));
            m_out.append(reinterpret_cast<const char*>(p), run);
            p += run;
            if (p == end)
                break;
            const unsigned char c = *p;
            // Characters beyond ASCII go out as they are, not as escapes, once their bytes have
            // proved well formed.
            if (c >= 0x80) {
                const std::size_t n = utf8Length(p, end);
                if (n == 0)
                    return false;
                m_out.append(reinterpret_cast<const char*>(p), n);
                p += n;
                continue;
            }
            switch (c) {
            case '"': m_out.append("\\\"", 2); break;
            case '\\': m_out.append("\\\\", 2); break;
            case '\b': m_out.append("\\b", 2); break;
            case '\t': m_out.append("\\t", 2); break;
            case '\n': m_out.append("\\n", 2); break;
            case '\f': m_out.append("\\f", 2); break;
            case '\r': m_out.append("\\r", 2); break;
            default: {
                const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                m_out.append(escaped, 6);
            }
            }
            // One input byte is done, however many characters it turned into.
            ++p;
        }
        m_out.push_back('"');
        return true;
    }

    std::string& m_out;
};

} // namespace

// Counts the leading bytes that the JSON reader and writer can copy unchanged: 0x20 to 0x7F
// without the quote and the backslash. Gives 0 when the first byte ends the run and size when none
// does.
std::size_t plainRunLength(const char* text, std::size_t size)
{
    // A word holds a byte that ends the run when one of its bytes has the top bit set, is
    // below 0x20, or equals '"' or '\\' (zero after the XOR). Each test flags the lowest such
    // byte exactly (a borrow only comes from a lower byte that already matched), so a word
    // with no flag is plain throughout; a flagged word is finished byte by byte.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t tops = ones * 0x80;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = p + size;
    while (end - p >= 8) {
        std::uint64_t x = 0;
        // The copy allows a word to start at any address. Byte order does not matter, as the word
        // is only asked whether it holds a hit, not where.
        std::memcpy(&x, p, 8);
        // A quote leaves 0 after the XOR, and taking 1 from it sets the top bit. The letter a
        // leaves 0x43, less 1 is 0x42, and the top bit stays clear.
        const std::uint64_t quote = x ^ (ones * '"');
        const std::uint64_t backslash = x ^ (ones * '\\');
        const std::uint64_t stop =
            x | ((x - ones * 0x20) & ~x) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash);
        if (stop & tops)
            break;
        p += 8;
    }
    // The last bytes, when fewer than eight remain, are tested only here.
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
        ++p;
    return std::size_t(p - reinterpret_cast<const unsigned char*>(text));
}

// QString::fromUtf8 drops a byte-order mark at the start. In a JSON string those three bytes are
// the character U+FEFF, so a text that begins with them goes through a decoder told to keep it.
QString fromUtf8(std::string_view bytes)
{
    static constexpr char bom[] = "\xEF\xBB\xBF";
    if (bytes.size() < 3 || std::memcmp(bytes.data(), bom, 3) != 0)
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Stateless makes an incomplete character at the end count as an error at once, instead of
    // being held back for a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

Json parse(const QByteArray& text)
{
    return parse(std::string_view(text.constData(), std::size_t(text.size())));
}

Json parse(std::string_view text)
{
    {
        // The inner block frees a half-built value before the slower path starts. Valid text can
        // fail here too, 1.5 for example.
        Json fast;
        if (FastReader(text).read(fast))
            return fast;
    }
    // Stands before Json::parse so that text nested too deep never reaches it. FastReader has
    // refused such text as well, but its false does not say why.
    if (nestedTooDeep(text))
        throw FormatError(QStringLiteral("Malformed JSON: nested deeper than %1 levels").arg(maxDepth),
                          sourceExcerpt(text));
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw FormatError(QStringLiteral("Malformed JSON: %1").arg(QString::fromUtf8(e.what())), sourceExcerpt(text));
    }
}

QByteArray dump(const Json& value)
{
    {
        std::string text;
        if (FastWriter(text).write(value))
            return QByteArray(text.data(), qsizetype(text.size()));
    }
    try {
        // The strict handler throws on bad UTF-8, so a broken string becomes an ArgumentError and
        // is not written in altered form.
        const std::string s = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        return QByteArray(s.data(), qsizetype(s.size()));
    } catch (const nlohmann::json::exception& e) {
        throw ArgumentError(QStringLiteral("Value cannot be written as JSON: %1").arg(QString::fromUtf8(e.what())),
                            QStringLiteral("value"));
    }
}

// Keeps a lone surrogate as three bytes that are not valid UTF-8: U+D800 becomes ED A0 80. Put
// into a Json string, they make dump() raise ArgumentError, where QString::toUtf8 would quietly
// write a replacement.
std::string toUtf8Strict(const QString& text)
{
    std::string out;
    out.reserve(std::size_t(text.size()));
    const auto* u = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = u[i];
        // Only a high half directly followed by a low half is joined, and the second unit is then
        // skipped. D83D DE00 gives U+1F600, written F0 9F 98 80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) { // lone surrogates land here too, on purpose
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// nlohmann calls every kind of number "number", which would not explain why a float was refused
// where an integer was due.
QString typeNameOf(const Json& value)
{
    if (value.is_number_integer() || value.is_number_unsigned())
        return QStringLiteral("integer");
    if (value.is_number_float())
        return QStringLiteral("float");
    return QString::fromLatin1(value.type_name());
}

// Writes the value piece by piece and stops once the text passes limit bytes, so a huge value
// costs little more than its excerpt. With limit 5, {"a":[1,2]} grows to {"a":[ and is cut to
// {"a":... with the dots on top of the limit.
QString excerpt(const Json& value, qsizetype limit)
{
    // A limit of zero or less counts as 1.
    const std::size_t most = std::size_t(std::max<qsizetype>(limit, 1));
    // A list or object that has been opened but not closed, with its next item. Keeping these on a
    // stack of their own spares the walk any recursion.
    struct Open {
        const Json* container;
        Json::const_iterator next;
    };
    std::vector<Open> open;
    std::string out;
    const auto write = [&](const Json& v) {
        if (v.is_object() || v.is_array()) {
            out += v.is_object() ? '{' : '[';
            open.push_back({&v, v.cbegin()});
        } else {
            out += scalarText(v, most);
        }
    };
    write(value);
    while (!open.empty() && out.size() <= most) {
        Open& top = open.back();
        const bool isObject = top.container->is_object();
        if (top.next == top.container->cend()) {
            out += isObject ? '}' : ']';
            open.pop_back();
            continue;
        }
        // The first item is the one at cbegin(); every later one gets a comma before it.
        if (top.next != top.container->cbegin())
            out += ',';
        if (isObject)
            out += scalarText(Json(top.next.key()), most) + ':';
        // Refers into the value being walked and not into open, so it survives the growth of open.
        const Json& child = *top.next;
        ++top.next; // before write(), which may grow `open` and move `top`
        write(child);
    }
    if (out.size() <= most && open.empty())
        return fromUtf8(out);
    std::size_t cut = std::min(out.size(), most);
    // Bytes 0x80 to 0xBF continue a character. If the cut falls on one, it moves back to that
    // character's first byte, which drops the character whole.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
        --cut;
    out.resize(cut);
    return fromUtf8(out) + QStringLiteral("...");
}

// A key that holds null counts as present and is returned; the typed getters then refuse it with
// "found null".
const Json& at(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v)
        throw TypeError(QStringLiteral("Missing key \"%1\"").arg(keyText(key)));
    return *v;
}

QString getString(const Json& object, std::string_view key)
{
    const Json& v = at(object, key);
    if (!v.is_string())
        mistyped(key, "a string", v);
    return fromUtf8(v.get_ref<const std::string&>());
}

// A float is refused even when it is whole, so 3.0 does not pass for 3.
qint64 getInt(const Json& object, std::string_view key)
{
    const Json& v = at(object, key);
    if (!isInt(v))
        mistyped(key, "an integer", v);
    return v.get<qint64>();
}

bool getBool(const Json& object, std::string_view key)
{
    const Json& v = at(object, key);
    if (!v.is_boolean())
        mistyped(key, "a boolean", v);
    return v.get<bool>();
}

// Takes integers as well, so 3 reads as 3.0. A double holds whole numbers exactly only up to 2^53,
// and larger ones may be rounded.
double getNumber(const Json& object, std::string_view key)
{
    const Json& v = at(object, key);
    if (!v.is_number())
        mistyped(key, "a number", v);
    return v.get<double>();
}

// Lends the entry inside object without a copy, so the reference ends with object or with a change
// to that entry.
const Json& getObject(const Json& object, std::string_view key)
{
    const Json& v = at(object, key);
    if (!v.is_object())
        mistyped(key, "an object", v);
    return v;
}

const Json& getArray(const Json& object, std::string_view key)
{
    const Json& v = at(object, key);
    if (!v.is_array())
        mistyped(key, "a list", v);
    return v;
}

// A missing key and a null both give no value, but any other type still raises TypeError, so a
// mistyped entry is not mistaken for an absent one.
std::optional<QString> optString(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        mistyped(key, "a string or null", *v);
    return fromUtf8(v->get_ref<const std::string&>());
}

std::optional<qint64> optInt(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!isInt(*v))
        mistyped(key, "an integer or null", *v);
    return v->get<qint64>();
}

std::optional<bool> optBool(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_boolean())
        mistyped(key, "a boolean or null", *v);
    return v->get<bool>();
}

// nullptr stands for a missing key or null, so the caller must test it before use. Otherwise the
// pointer leads into object.
const Json* optObject(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return nullptr;
    if (!v->is_object())
        mistyped(key, "an object or null", *v);
    return v;
}

const Json* optArray(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return nullptr;
    if (!v->is_array())
        mistyped(key, "a list or null", *v);
    return v;
}

// Tests the value itself where getString looks up an entry, which suits the items of a list; what
// only names it in the error.
QString asString(const Json& value, std::string_view what)
{
    if (!value.is_string())
        mistyped(what, "a string", value);
    return fromUtf8(value.get_ref<const std::string&>());
}

qint64 asInt(const Json& value, std::string_view what)
{
    if (!isInt(value))
        mistyped(what, "an integer", value);
    return value.get<qint64>();
}

// Returns the very reference it was given, so a temporary passed as value is gone after the full
// expression. asArray() works alike.
const Json& asObject(const Json& value, std::string_view what)
{
    if (!value.is_object())
        mistyped(what, "an object", value);
    return value;
}

const Json& asArray(const Json& value, std::string_view what)
{
    if (!value.is_array())
        mistyped(what, "a list", value);
    return value;
}

} // namespace tarvo::json
