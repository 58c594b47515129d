#include "tarvo_app/receipt_photos.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::app;

namespace {

// A picture of `size` as `format`, its top-left quarter red and the rest white.
QByteArray pictureBytes(QSize size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < size.height() / 2; ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            image.setPixelColor(x, y, Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// The JPEG with an EXIF block whose orientation is `orientation` (6: turn a quarter clockwise to
// show), put right after its start-of-image marker.
QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation)
{
    QByteArray exif("Exif\0\0", 6);
    // Big-endian TIFF header, one IFD at offset 8 holding the orientation (SHORT, one value).
    exif.append("MM\0\x2A\0\0\0\x08", 8);
    exif.append("\0\x01", 2);
    exif.append("\x01\x12\0\x03\0\0\0\x01", 8);
    exif.append(char(orientation >> 8)).append(char(orientation & 0xFF)).append("\0\0", 2);
    exif.append("\0\0\0\0", 4);
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(exif.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(exif);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QImage decoded(const expense::ReceiptPhoto& photo)
{
    return QImage::fromData(photo.bytes, "JPEG");
}

} // namespace

TEST(ReceiptPhotosTest, LongerSideShrinksTo1600AndSmallerPicturesKeepTheirSize)
{
    const struct {
        QSize in;
        QSize out;
        const char* format;
    } cases[] = {
        {{4000, 3000}, {1600, 1200}, "JPEG"},
        {{3000, 4000}, {1200, 1600}, "JPEG"},
        {{2000, 2000}, {1600, 1600}, "PNG"},
        {{1600, 900}, {1600, 900}, "PNG"},
    };
    for (const auto& c : cases) {
        const std::optional<expense::ReceiptPhoto> photo = shrinkReceipt(pictureBytes(c.in, c.format));
        ASSERT_TRUE(photo.has_value());
        EXPECT_EQ(photo->mime, QStringLiteral("image/jpeg"));
        EXPECT_TRUE(photo->bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3)));
        EXPECT_EQ(decoded(*photo).size(), c.out) << c.in.width() << "x" << c.in.height();
    }
}

TEST(ReceiptPhotosTest, APictureStoredSidewaysComesOutUpright)
{
    // Stored 4000 wide and 2000 high, to be shown turned a quarter clockwise: upright it is 2000
    // wide and 4000 high, so its height is the side that shrinks.
    const QByteArray sideways = withExifOrientation(pictureBytes(QSize(4000, 2000), "JPEG"), 6);
    QBuffer buffer;
    buffer.setData(sideways);
    QImageReader check(&buffer);
    ASSERT_EQ(check.transformation(), QImageIOHandler::TransformationRotate90);
    const std::optional<expense::ReceiptPhoto> photo = shrinkReceipt(sideways);
    ASSERT_TRUE(photo.has_value());
    const QImage upright = decoded(*photo);
    EXPECT_EQ(upright.size(), QSize(800, 1600));
    // The red quarter was top-left; turned clockwise it is top-right.
    EXPECT_GT(upright.pixelColor(700, 100).red(), 200);
    EXPECT_LT(upright.pixelColor(700, 100).green(), 80);
    EXPECT_GT(upright.pixelColor(100, 100).green(), 200);
}

TEST(ReceiptPhotosTest, BytesThatAreNoPictureGiveNothing)
{
    EXPECT_FALSE(shrinkReceipt(QByteArray()).has_value());
    EXPECT_FALSE(shrinkReceipt(QByteArray("%PDF-1.4 not a picture")).has_value());
    EXPECT_FALSE(shrinkReceipt(QByteArray("\xFF\xD8\xFF\xE0" "broken", 10)).has_value());
}
