#include "tarvo_app/receipt_photos.h"

#include "tarvo_app/tarvo_app_strings.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

namespace tarvo::app {

namespace {
Q_LOGGING_CATEGORY(logReceipts, "tarvo.app.receipts")

// The largest picture file read for a receipt.
constexpr qint64 kMaxPictureFile = 64 * 1024 * 1024;
} // namespace

std::optional<expense::ReceiptPhoto> shrinkReceipt(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Upright by the picture's EXIF orientation; the size limit applies to the upright picture.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (std::max(image.width(), image.height()) > kReceiptLongestSide) {
        image = image.height() > image.width()
                    ? image.scaledToHeight(kReceiptLongestSide, Qt::SmoothTransformation)
                    : image.scaledToWidth(kReceiptLongestSide, Qt::SmoothTransformation);
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "JPEG");
    writer.setQuality(75);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
        return std::nullopt;
    return expense::ReceiptPhoto{jpeg, QStringLiteral("image/jpeg")};
}

QCoro::Task<std::optional<expense::ReceiptPhoto>> pickReceipt(QObject* context)
{
    auto* widget = qobject_cast<QWidget*>(context);
    const QString path = QFileDialog::getOpenFileName(
        widget ? widget->window() : nullptr, TarvoAppStrings::instance().text(QStringLiteral("receipt.pick")),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        TarvoAppStrings::instance().text(QStringLiteral("receipt.images")) + QStringLiteral(" (*.jpg *.jpeg *.png *.webp *.bmp *.gif)"));
    if (path.isEmpty())
        co_return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureFile) {
        qCWarning(logReceipts) << "A receipt picture could not be read:" << file.errorString();
        co_return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QFuture<std::optional<expense::ReceiptPhoto>> shrinking = QtConcurrent::run(shrinkReceipt, bytes);
    co_return co_await std::move(shrinking);
}

} // namespace tarvo::app
