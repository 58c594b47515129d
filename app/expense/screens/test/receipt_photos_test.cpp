// Receipt photos: only JPEG and PNG by their content, no picture whose header declares more
// pixels than a photo may have (refused before decoding, quickly and in little memory), upright by
// their EXIF orientation, shrunk to 1600 pixels on the longer side and re-encoded as JPEG on a
// worker thread; the picker's cancel, unreadable file, file that is no photo and picture too large.
#include "expense/screens/receipt_photos.h"

#include "core/texts.h"
#include "expense/expense_strings.h"
#include "testing/pictures/test_pictures.h"
#include "testing/run_task.h"
#include "ui/snackbar.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace tarvo;
using namespace tarvo::expense;
using tarvo::testing::runTask;

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return buffer.data();
}

// A JPEG with an APP1 segment whose EXIF names `orientation` (big-endian TIFF, one IFD entry),
// right after the start-of-image marker.
QByteArray withOrientation(const QByteArray& jpeg, quint16 orientation)
{
    QByteArray tiff("MM\0\x2a", 4);
    tiff += QByteArray("\0\0\0\x08", 4);      // the first IFD follows the header
    tiff += QByteArray("\0\x01", 2);          // one entry
    tiff += QByteArray("\x01\x12\0\x03", 4);  // Orientation, SHORT
    tiff += QByteArray("\0\0\0\x01", 4);      // one value
    char value[4] = {char(orientation >> 8), char(orientation & 0xff), 0, 0};
    tiff += QByteArray(value, 4);
    tiff += QByteArray(4, '\0');              // no next IFD
    QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    const quint16 length = quint16(payload.size() + 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QImage decoded(const ReceiptPhoto& photo)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(photo.bytes));
    return image;
}

// A picture whose top-left quarter is red and the rest blue: where the red ends up tells how it
// was turned.
QImage marked(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
    return image;
}

bool reddish(QRgb pixel)
{
    return qRed(pixel) > 180 && qBlue(pixel) < 80;
}

// A line of /proc/self/status in bytes ("VmHWM", "VmRSS"); none when it cannot be read.
std::optional<qint64> statusBytes(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(name) + ':')) {
            bool ok = false;
            const qint64 kib = line.sliced(qsizetype(qstrlen(name)) + 1).trimmed().split(' ').front().toLongLong(&ok);
            return ok ? std::optional<qint64>(kib * 1024) : std::nullopt;
        }
    }
    return std::nullopt;
}

// The most resident memory `work` took on top of what the process held when it started, with the
// CPU time of this thread it used. The process's peak is reset first (Linux keeps it per process,
// and an earlier test may have set it higher than anything `work` does).
struct Cost {
    std::optional<qint64> peakBytes;
    double cpuSeconds = 0;
    qint64 wallMs = 0;
};
template <typename F>
Cost costOf(F&& work)
{
    Cost cost;
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    const std::optional<qint64> base = statusBytes("VmHWM");
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    QElapsedTimer wall;
    wall.start();
    work();
    cost.wallMs = wall.elapsed();
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    cost.cpuSeconds = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
    const std::optional<qint64> peak = statusBytes("VmHWM");
    if (reset && base && peak)
        cost.peakBytes = *peak - *base;
    return cost;
}

} // namespace

TEST(ReceiptPhotos, SizesAsATable)
{
    struct Case {
        QSize in;
        QSize out;
        const char* format;
    };
    const Case cases[] = {
        {{4000, 3000}, {1600, 1200}, "JPEG"}, {{3000, 4000}, {1200, 1600}, "JPEG"}, {{2000, 2000}, {1600, 1600}, "PNG"},
        {{1600, 900}, {1600, 900}, "PNG"},    {{640, 480}, {640, 480}, "JPEG"},
        // A phone camera's 48 megapixels: more than the image reader decodes whole by default.
        {{8000, 6000}, {1600, 1200}, "JPEG"},
    };
    for (const Case& c : cases) {
        const std::optional<ReceiptPhoto> photo = shrinkReceipt(encoded(marked(c.in.width(), c.in.height()), c.format));
        ASSERT_TRUE(photo) << c.in.width() << "x" << c.in.height();
        EXPECT_EQ(photo->mime, QStringLiteral("image/jpeg"));
        // Always JPEG, also when a PNG came in at its size.
        EXPECT_TRUE(photo->bytes.startsWith("\xff\xd8"));
        EXPECT_EQ(decoded(*photo).size(), c.out) << c.in.width() << "x" << c.in.height();
    }
}

TEST(ReceiptPhotos, APictureBeyondThePixelBudgetIsRefusedFromItsHeaderQuicklyAndInLittleMemory)
{
    using Refusal = ShrunkReceipt::Refusal;
    const QByteArray huge = tarvo::testing::hugeProgressiveJpeg();
    ASSERT_EQ(huge.size(), 156);
    const QByteArray png100 = encoded(marked(100, 100), "PNG");
    const QByteArray png101 = encoded(marked(100, 101), "PNG");
    // The decoders are loaded before anything is measured.
    ASSERT_TRUE(shrinkReceipt(encoded(marked(10, 10), "JPEG")));
    ASSERT_TRUE(shrinkReceipt(png100));
    const struct {
        const char* name;
        QByteArray bytes;
        qint64 budget;
        std::optional<Refusal> refusal; // none: a photo
    } cases[] = {
        {"the kept progressive JPEG, 20000 x 20000", huge, ui::kPicturePixelBudget, Refusal::tooLarge},
        {"progressive, 30000 x 30000", tarvo::testing::withJpegSize(huge, 30000, 30000), ui::kPicturePixelBudget, Refusal::tooLarge},
        {"baseline, 20000 x 20000", tarvo::testing::withJpegSize(huge, 20000, 20000, 0xC0), ui::kPicturePixelBudget,
         Refusal::tooLarge},
        {"progressive, just past the budget", tarvo::testing::withJpegSize(huge, 7072, 7071), ui::kPicturePixelBudget,
         Refusal::tooLarge},
        {"PNG, 20000 x 20000", tarvo::testing::pngDeclaring(20000, 20000), ui::kPicturePixelBudget, Refusal::tooLarge},
        // At a budget small enough to decode here: the same pictures at and past its edge.
        {"progressive, at a budget of 10000", tarvo::testing::withJpegSize(huge, 100, 100), 10000, std::nullopt},
        {"progressive, one row past it", tarvo::testing::withJpegSize(huge, 100, 101), 10000, Refusal::tooLarge},
        {"PNG, at a budget of 10000", png100, 10000, std::nullopt},
        {"PNG, one row past it", png101, 10000, Refusal::tooLarge},
        // A header cut before its frame declares no size: no photo, and not too large.
        {"header cut short", huge.first(60), ui::kPicturePixelBudget, Refusal::notAPhoto},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShrunkReceipt shrunk;
        const Cost cost = costOf([&] { shrunk = shrinkReceiptPhoto(c.bytes, c.budget); });
        EXPECT_EQ(shrunk.refusal, c.refusal);
        EXPECT_EQ(shrunk.photo.has_value(), !c.refusal);
        if (c.refusal != Refusal::tooLarge)
            continue;
        // Decoding the kept picture took 800 MB and 7 to 10 s; its header takes next to nothing.
        EXPECT_LT(cost.cpuSeconds, 0.25) << "wall " << cost.wallMs << " ms";
        ASSERT_TRUE(cost.peakBytes) << "the process's peak memory could not be measured";
        EXPECT_LT(*cost.peakBytes, qint64(16) * 1024 * 1024) << *cost.peakBytes;
    }
    // The photo a decoded neighbour gives is a JPEG of its size.
    const std::optional<ReceiptPhoto> fits = shrinkReceiptPhoto(tarvo::testing::withJpegSize(huge, 100, 100), 10000).photo;
    ASSERT_TRUE(fits);
    EXPECT_EQ(decoded(*fits).size(), QSize(100, 100));
}

TEST(ReceiptPhotos, SidewaysPhotosComeOutUprightAndTheLimitAppliesToTheUprightPicture)
{
    // Stored 4000 x 3000 but meant to be seen turned: both come out 1200 x 1600.
    const QByteArray stored = encoded(marked(4000, 3000), "JPEG");
    {
        // 6: turn clockwise to see it; the stored top-left corner is then at the top right.
        const std::optional<ReceiptPhoto> photo = shrinkReceipt(withOrientation(stored, 6));
        ASSERT_TRUE(photo);
        const QImage upright = decoded(*photo);
        ASSERT_EQ(upright.size(), QSize(1200, 1600));
        EXPECT_TRUE(reddish(upright.pixel(upright.width() - 100, 100)));
        EXPECT_FALSE(reddish(upright.pixel(100, 100)));
        EXPECT_FALSE(reddish(upright.pixel(upright.width() - 100, upright.height() - 100)));
    }
    {
        // 8: turn anticlockwise; the stored top-left corner is then at the bottom left.
        const std::optional<ReceiptPhoto> photo = shrinkReceipt(withOrientation(stored, 8));
        ASSERT_TRUE(photo);
        const QImage upright = decoded(*photo);
        ASSERT_EQ(upright.size(), QSize(1200, 1600));
        EXPECT_TRUE(reddish(upright.pixel(100, upright.height() - 100)));
        EXPECT_FALSE(reddish(upright.pixel(100, 100)));
        EXPECT_FALSE(reddish(upright.pixel(upright.width() - 100, upright.height() - 100)));
    }
}

TEST(ReceiptPhotos, OnlyJpegAndPngByTheirContent)
{
    const QImage picture = marked(300, 200);
    // A PNG named like anything still is a PNG; what the name says does not matter here.
    EXPECT_TRUE(shrinkReceipt(encoded(picture, "PNG")));
    // Other image formats Qt could read, broken photos and plain text are no receipt photo.
    EXPECT_FALSE(shrinkReceipt(encoded(picture, "BMP")));
    EXPECT_FALSE(shrinkReceipt(encoded(picture, "PPM")));
    EXPECT_FALSE(shrinkReceipt(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")));
    EXPECT_FALSE(shrinkReceipt(encoded(picture, "JPEG").left(40)));
    EXPECT_FALSE(shrinkReceipt(QByteArray()));
    // A transparent PNG goes white where it was clear.
    QImage clear(100, 100, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const std::optional<ReceiptPhoto> photo = shrinkReceipt(encoded(clear, "PNG"));
    ASSERT_TRUE(photo);
    EXPECT_GT(qGray(decoded(*photo).pixel(50, 50)), 240);
}

TEST(ReceiptPhotos, TheShrinkRunsOnAWorkerAndItsResultComesBack)
{
    const QByteArray bytes = encoded(marked(4000, 3000), "JPEG");
    QThread* ran = nullptr;
    const ReceiptShrinker watched = [&ran](const QByteArray& input) {
        ran = QThread::currentThread();
        return shrinkReceiptPhoto(input);
    };
    const ShrunkReceipt shrunk = runTask(shrinkReceiptOnWorker(bytes, watched));
    ASSERT_TRUE(shrunk.photo);
    EXPECT_NE(ran, nullptr);
    EXPECT_NE(ran, QThread::currentThread());
    EXPECT_EQ(decoded(*shrunk.photo).size(), QSize(1600, 1200));
    // The refusal comes back from the worker too.
    EXPECT_EQ(runTask(shrinkReceiptOnWorker(tarvo::testing::hugeProgressiveJpeg())).refusal, ShrunkReceipt::Refusal::tooLarge);
}

TEST(ReceiptPhotos, ThePickerGivesNothingWhenCancelledAndSaysWhyAFileIsNoPhoto)
{
    QTemporaryDir dir;
    QWidget window;
    window.resize(720, 560);
    window.show();
    const auto chooser = [](std::optional<QString> path) {
        return [path](QWidget*) { return path; };
    };

    ui::dismissSnackbar();
    EXPECT_EQ(runTask(pickReceipt(&window, chooser(std::nullopt))), std::nullopt);
    EXPECT_EQ(ui::currentSnackbar(), nullptr);

    const QString notes = dir.filePath(QStringLiteral("receipt.jpg"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a note, not a photo");
    }
    EXPECT_EQ(runTask(pickReceipt(&window, chooser(notes))), std::nullopt);
    ASSERT_NE(ui::currentSnackbar(), nullptr);
    EXPECT_EQ(ui::currentSnackbar()->message(), ExpenseStrings::instance().text(QStringLiteral("photo.notAPhoto")));
    ui::dismissSnackbar();

    EXPECT_EQ(runTask(pickReceipt(&window, chooser(dir.filePath(QStringLiteral("gone.png"))))), std::nullopt);
    ASSERT_NE(ui::currentSnackbar(), nullptr);
    ui::dismissSnackbar();

    // A picture too large to take: said so, in the language in force.
    const QString huge = dir.filePath(QStringLiteral("huge.jpg"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tarvo::testing::hugeProgressiveJpeg());
    }
    for (const Language language : {Language::English, Language::Indonesian}) {
        setLanguage(language);
        EXPECT_EQ(runTask(pickReceipt(&window, chooser(huge))), std::nullopt);
        ASSERT_NE(ui::currentSnackbar(), nullptr);
        EXPECT_EQ(ui::currentSnackbar()->message(), ExpenseStrings::instance().text(language, QStringLiteral("photo.tooLarge")));
        ui::dismissSnackbar();
    }
    setLanguage(Language::English);
    EXPECT_EQ(ExpenseStrings::instance().text(Language::English, QStringLiteral("photo.tooLarge")),
              QStringLiteral("This picture is too large. Choose a smaller photo of the receipt."));

    const QString photo = dir.filePath(QStringLiteral("photo"));
    {
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encoded(marked(3000, 4000), "PNG"));
    }
    const std::optional<ReceiptPhoto> picked = runTask(pickReceipt(&window, chooser(photo)));
    ASSERT_TRUE(picked);
    EXPECT_EQ(decoded(*picked).size(), QSize(1200, 1600));
    EXPECT_EQ(ui::currentSnackbar(), nullptr);
}
