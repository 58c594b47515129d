#include "ui/picture_reader.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace tarvo::ui {

PictureRead readPicture(const QByteArray& bytes, const QByteArrayList& formats, int longSide, qint64 pixelBudget)
{
    QBuffer input;
    input.setData(bytes);
    if (!input.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&input);
    reader.setDecideFormatFromContent(true);
    // Only the decoders asked for ever see the bytes.
    if (!formats.contains(reader.format()))
        return {};
    // The header alone: the size it declares, before anything is set aside for the pixels.
    const QSize stored = reader.size();
    if (!stored.isValid())
        return {};
    if (qint64(stored.width()) * qint64(stored.height()) > pixelBudget)
        return {PictureRead::Outcome::tooLarge, {}};
    reader.setAutoTransform(true);
    // The scaled size is in the stored orientation; both sides scale alike, so turning it
    // afterwards gives the same.
    const int longer = std::max(stored.width(), stored.height());
    if (longSide > 0 && longer > longSide) {
        const double factor = double(longSide) / longer;
        reader.setScaledSize(QSize(std::max(1, qRound(stored.width() * factor)), std::max(1, qRound(stored.height() * factor))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (longSide > 0 && std::max(image.width(), image.height()) > longSide) {
        image = image.height() > image.width() ? image.scaledToHeight(longSide, Qt::SmoothTransformation)
                                               : image.scaledToWidth(longSide, Qt::SmoothTransformation);
    }
    return {PictureRead::Outcome::read, std::move(image)};
}

} // namespace tarvo::ui
