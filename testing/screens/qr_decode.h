#pragma once

#include <QImage>
#include <QString>

namespace tarvo::testing {

// The text of the QR code in a picture, read back the way a phone's camera app would (zxing); empty
// when no QR code is found.
QString decodeQr(const QImage& picture);

} // namespace tarvo::testing
