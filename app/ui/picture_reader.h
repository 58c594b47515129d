#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QImage>

namespace tarvo::ui {

// The most pixels a picture from outside (a photo a person picks, a receipt the head keeps) may
// declare. The header is read and checked before anything is decoded: a JPEG decoder keeps every
// coefficient of a progressive picture whatever size it is asked to give, so a file of a few
// hundred bytes that declares 20000 x 20000 pixels would otherwise take 800 MB and seconds of
// work. 50 megapixels holds the largest photos phone cameras take (8160 x 6120).
inline constexpr qint64 kPicturePixelBudget = 50'000'000;

struct PictureRead {
    enum class Outcome {
        read,
        // Not a picture of a format asked for, or one that does not decode.
        notAPicture,
        // Its header declares more pixels than the budget; nothing of it was decoded.
        tooLarge,
    };
    Outcome outcome = Outcome::notAPicture;
    // The picture, when read.
    QImage image;
};

// Decodes `bytes` when they hold a picture in one of `formats` (Qt's names, "jpeg" or "png",
// told by the content, whatever the bytes are called) whose header declares at most
// `pixelBudget` pixels: upright by its EXIF orientation and, when `longSide` is above 0, shrunk
// while it decodes (a JPEG decodes at a smaller scale) so that its longer side is at most
// `longSide`. Pure: safe on any thread.
PictureRead readPicture(const QByteArray& bytes, const QByteArrayList& formats, int longSide = 0,
                        qint64 pixelBudget = kPicturePixelBudget);

} // namespace tarvo::ui
