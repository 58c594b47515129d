/*
 * Turns bytes into base64 text and back, over one of two alphabets that differ in their last two
 * characters. Encoding takes three bytes at a time and finishes a rest of one or two. Decoding
 * first settles padding and length, then gathers six bits a character, and raises FormatError
 * through bad() at the first thing it refuses.
 */
#include "core/base64.h"

#include "core/error.h"

#include <array>

namespace tarvo::base64 {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

const char* table(Alphabet a) { return a == Alphabet::Url ? kUrl : kStandard; }

// Inverts the alphabet: the entry for 'B' is 1, and -1 marks a character outside it.
std::array<qint8, 128> reverse(Alphabet a)
{
    std::array<qint8, 128> r{};
    r.fill(-1);
    const char* t = table(a);
    for (int i = 0; i < 64; ++i)
        r[std::size_t(t[i])] = qint8(i);
    return r;
}

[[noreturn]] void bad(QStringView text, const char* why)
{
    throw FormatError(QStringLiteral("Invalid base64: %1").arg(QLatin1String(why)),
                      text.left(100).toString());
}

} // namespace

QString encode(const QByteArray& bytes, Alphabet alphabet, bool pad)
{
    const char* t = table(alphabet);
    QString out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8) | p[i + 2];
        out += QLatin1Char(t[(v >> 18) & 63]);
        out += QLatin1Char(t[(v >> 12) & 63]);
        out += QLatin1Char(t[(v >> 6) & 63]);
        out += QLatin1Char(t[v & 63]);
    }
    const qsizetype rest = n - i;
    if (rest == 1) {
        // One byte gives two characters: 0x4D splits into 010011 and 010000, written TQ==.
        const quint32 v = quint32(p[i]) << 16;
        out += QLatin1Char(t[(v >> 18) & 63]);
        out += QLatin1Char(t[(v >> 12) & 63]);
        if (pad)
            out += QStringLiteral("==");
    } else if (rest == 2) {
        const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8);
        out += QLatin1Char(t[(v >> 18) & 63]);
        out += QLatin1Char(t[(v >> 12) & 63]);
        out += QLatin1Char(t[(v >> 6) & 63]);
        if (pad)
            out += QLatin1Char('=');
    }
    return out;
}

QByteArray decode(QStringView text, Alphabet alphabet, Padding padding)
{
    static const auto revStd = reverse(Alphabet::Standard);
    static const auto revUrl = reverse(Alphabet::Url);
    const auto& rev = alphabet == Alphabet::Url ? revUrl : revStd;

    qsizetype len = text.size();
    qsizetype pads = 0;
    // At most two are taken; a third stays in the text and fails a later check.
    while (pads < 2 && len > 0 && text[len - 1] == QLatin1Char('=')) {
        --len;
        ++pads;
    }
    if (pads > 0 && padding == Padding::Forbidden)
        bad(text, "padding is not allowed");
    if (pads > 0 && text.size() % 4 != 0)
        bad(text, "wrong length");
    if (pads == 0 && padding == Padding::Required && len % 4 != 0)
        bad(text, "missing padding");
    // One character left over holds six bits, too few for a byte.
    const qsizetype tail = len % 4;
    if (tail == 1)
        bad(text, "wrong length");
    // Tail 2 needs two pads and tail 3 needs one; tail 0 takes none.
    if (pads > 0 && pads != (4 - tail) % 4)
        bad(text, "wrong padding");

    QByteArray out;
    out.reserve(len * 3 / 4);
    quint32 acc = 0;
    int bits = 0;
    for (qsizetype i = 0; i < len; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 128 || rev[c] < 0)
            bad(text, "character outside the alphabet");
        // At most 12 bits are pending, so those shifted out at the top were already written.
        acc = (acc << 6) | quint32(rev[c]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((acc >> bits) & 0xFF));
        }
    }
    // Tail 2 leaves four bits over and tail 3 two. Were they ignored, TR== would decode to the
    // same byte as TQ==.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        bad(text, "stray bits at the end");
    return out;
}

} // namespace tarvo::base64
