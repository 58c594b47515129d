/*
 * Supplies picture bytes for tests: a JPEG read from disk, a JPEG with its frame header rewritten,
 * and a PNG built chunk by chunk. The declared size is independent of the pixel data, which is
 * neither scaled nor checked.
 */
#include "testing/pictures/test_pictures.h"

#include <QFile>
#include <QtEndian>

#include <stdexcept>

namespace tarvo::testing {

namespace {

// Only the low 16 bits are kept: 20000 is 0x4E20 and is stored as 0x4E, then 0x20.
void putBigEndian16(QByteArray& bytes, qsizetype at, int value)
{
    bytes[at] = char((value >> 8) & 0xFF);
    bytes[at + 1] = char(value & 0xFF);
}

// The CRC-32 of PNG chunks (the reflected polynomial 0xEDB88320), bit by bit.
quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial is
        // mixed in only when that bit is set.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), bytes.data());
    // The checksum covers the type and the data but not the length before them.
    const QByteArray typed = type + data;
    bytes += typed;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32Of(typed), crc.data());
    return bytes + crc;
}

} // namespace

QByteArray hugeProgressiveJpeg()
{
    QFile file(QStringLiteral(TARVO_TEST_PICTURES "/huge_progressive.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("The test picture huge_progressive.jpg is missing");
    return file.readAll();
}

QByteArray withJpegSize(QByteArray jpeg, int width, int height, int marker)
{
    // Markers follow the start of image; each but the start and the end carries its length.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xFF) {
        const int kind = quint8(jpeg[at + 1]);
        const int length = (quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]);
        if (kind >= 0xC0 && kind <= 0xC2) {
            if (marker)
                jpeg[at + 1] = char(marker);
            // The marker, the length and one byte of sample precision come first, so the height is
            // at 5 and the width at 7.
            putBigEndian16(jpeg, at + 5, height);
            putBigEndian16(jpeg, at + 7, width);
            return jpeg;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // ends at 20.
        at += 2 + length;
    }
    throw std::runtime_error("No frame header in the JPEG");
}

QByteArray pngDeclaring(int width, int height)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
        chunk("IEND", {});
}

} // namespace tarvo::testing
