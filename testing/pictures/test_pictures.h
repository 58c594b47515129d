#pragma once

#include <QByteArray>

namespace tarvo::testing {

// 156 bytes of a progressive grey JPEG whose header declares 20000 x 20000 pixels (made by
// make_pictures.py beside it). A decoder that trusted the header would hold 800 MB for it.
QByteArray hugeProgressiveJpeg();

// A copy of `jpeg` whose frame header (SOF0 to SOF2) declares `width` x `height`; `marker`, when
// given, replaces the frame's kind (0xC0 baseline, 0xC2 progressive).
QByteArray withJpegSize(QByteArray jpeg, int width, int height, int marker = 0);

// The eight-byte signature and the IHDR chunk of a PNG declaring `width` x `height` (8-bit RGB),
// with its checksum, followed by an IDAT chunk of a few bytes and the IEND chunk.
QByteArray pngDeclaring(int width, int height);

} // namespace tarvo::testing
