#include "core/random.h"

#include "core/error.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <cstring>
#include <mutex>

namespace tarvo {

namespace {

QString format(const unsigned char b[16])
{
    static constexpr char hex[] = "0123456789abcdef";
    QString s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += QLatin1Char('-');
        s += QLatin1Char(hex[b[i] >> 4]);
        s += QLatin1Char(hex[b[i] & 15]);
    }
    return s;
}

} // namespace

QByteArray secureRandomBytes(qsizetype count)
{
    if (count < 0)
        throw ArgumentError(QStringLiteral("Count must not be negative"), QStringLiteral("count"),
                            QString::number(count));
    QByteArray out(count, Qt::Uninitialized);
    auto* gen = QRandomGenerator::system();
    qsizetype i = 0;
    while (i < count) {
        const quint32 v = gen->generate();
        for (int k = 0; k < 4 && i < count; ++k, ++i)
            out[i] = char((v >> (8 * k)) & 0xFF);
    }
    return out;
}

QString uuidV4()
{
    const QByteArray r = secureRandomBytes(16);
    unsigned char b[16];
    std::memcpy(b, r.constData(), 16);
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    return format(b);
}

QString uuidV7()
{
    return uuidV7(QDateTime::currentMSecsSinceEpoch());
}

QString uuidV7(qint64 unixMs)
{
    if (unixMs < 0 || unixMs >= (qint64(1) << 48))
        throw ArgumentError(QStringLiteral("Time out of range for a version 7 UUID"), QStringLiteral("unixMs"),
                            QString::number(unixMs));
    // rand_a (12 bits) works as a counter within one millisecond, started at a random value
    // in its lower half so there is room to count up (RFC 9562, method 1 of section 6.2).
    static std::mutex mutex;
    static qint64 lastMs = -1;
    static quint32 counter = 0;
    qint64 ms = unixMs;
    quint32 seq = 0;
    {
        std::lock_guard lock(mutex);
        if (unixMs > lastMs) {
            lastMs = unixMs;
            counter = QRandomGenerator::system()->bounded(0x800u);
            seq = counter;
        } else if (unixMs == lastMs || lastMs - unixMs < 1000) {
            // Same millisecond, or the clock stepped back a little: keep counting up.
            if (++counter > 0xFFF) {
                ++lastMs; // counter spent: borrow the next millisecond
                counter = 0;
            }
            ms = lastMs;
            seq = counter;
        } else {
            // A time well in the past was asked for: honour it.
            seq = QRandomGenerator::system()->bounded(0x1000u);
        }
    }
    const QByteArray r = secureRandomBytes(8);
    unsigned char b[16];
    for (int i = 0; i < 6; ++i)
        b[i] = static_cast<unsigned char>((ms >> (8 * (5 - i))) & 0xFF);
    b[6] = static_cast<unsigned char>(0x70 | ((seq >> 8) & 0x0F));
    b[7] = static_cast<unsigned char>(seq & 0xFF);
    std::memcpy(b + 8, r.constData(), 8);
    b[8] = (b[8] & 0x3F) | 0x80;
    return format(b);
}

} // namespace tarvo
