/*
 * Hands the picture to ZXing as 8-bit grey and asks for QR codes alone.
 */
#include "testing/screens/qr_decode.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace tarvo::testing {

QString decodeQr(const QImage& picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    // The view only points into `grey`, and QImage may pad rows, hence the explicit stride.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

} // namespace tarvo::testing
