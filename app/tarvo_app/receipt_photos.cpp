/*
 * Turns a picture the user picks into a JPEG of limited size. pickReceipt gets a path from the
 * chooser, reads the file and passes the bytes to shrinkReceiptOnWorker, which runs a shrinker
 * such as shrinkReceipt on a pool thread and resumes with its result. An empty optional stands for
 * both a cancelled choice and a failure; only failures show a snackbar.
 */
#include "tarvo_app/receipt_photos.h"

#include "core/async.h"
#include "tarvo_app/tarvo_app_strings.h"
#include "ui/snackbar.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileDialog>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace tarvo::app {

Q_LOGGING_CATEGORY(lcReceipts, "tarvo.app.receipts")

namespace {

QString t(const char* key, const QStringList& args = {})
{
    return TarvoAppStrings::instance().text(QString::fromLatin1(key), args);
}

} // namespace

// Runs off the GUI thread, so it may use QImage and a painter on one, but no widgets or pixmaps.
std::optional<ReceiptPhoto> shrinkReceipt(const QByteArray& bytes)
{
    QBuffer input;
    input.setData(bytes);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&input);
    reader.setDecideFormatFromContent(true);
    // Photos only: no other decoder ever sees what the user picked.
    const QByteArray format = reader.format();
    // Bytes that no decoder recognises give an empty format and stop here too.
    if (format != "jpeg" && format != "png")
        return std::nullopt;
    reader.setAutoTransform(true);
    // A large photo is decoded at the size it is shrunk to (the JPEG decoder scales while it
    // decodes), so a phone camera's 50 megapixels never sit in memory whole. The scaled size is in
    // the stored orientation; both sides scale alike, so turning it afterwards gives the same.
    const QSize stored = reader.size();
    const int longer = std::max(stored.width(), stored.height());
    if (stored.isValid() && longer > kReceiptLongSide) {
        // If the limit were 1000, a 4000 by 3000 photo would get factor 0.25 and decode at 1000 by
        // 750. A 4000 by 1 strip would round to height 0, which the lower bound lifts to 1.
        const double factor = double(kReceiptLongSide) / longer;
        reader.setScaledSize(QSize(std::max(1, qRound(stored.width() * factor)), std::max(1, qRound(stored.height() * factor))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Catches a picture whose size the reader could not tell beforehand, which was therefore
    // decoded whole.
    if (std::max(image.width(), image.height()) > kReceiptLongSide) {
        image = image.height() > image.width()
                    ? image.scaledToHeight(kReceiptLongSide, Qt::SmoothTransformation)
                    : image.scaledToWidth(kReceiptLongSide, Qt::SmoothTransformation);
    }
    // JPEG has no alpha: what was transparent becomes white, not black.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        // The painter must let go of `flat` before the image is handed on.
        painter.end();
        image = flat;
    }
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(kReceiptJpegQuality);
    if (!writer.write(image))
        return std::nullopt;
    // The type is fixed because a PNG leaves here as JPEG too.
    return ReceiptPhoto{output.data(), QStringLiteral("image/jpeg")};
}

QCoro::Task<std::optional<ReceiptPhoto>> shrinkReceiptOnWorker(QByteArray bytes, ReceiptShrinker shrink)
{
    QFuture<std::optional<ReceiptPhoto>> future = QtConcurrent::run(
        [shrink = std::move(shrink)](const QByteArray& input) { return shrink(input); }, std::move(bytes));
    // Suspends without blocking the event loop; once resumed, the future is finished and result()
    // returns at once.
    co_await future;
    co_return future.result();
}

std::optional<QString> chooseReceiptFile(QWidget* context)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString path = QFileDialog::getOpenFileName(context, t("receipt.pick"), folder, t("receipt.photos"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QCoro::Task<std::optional<ReceiptPhoto>> pickReceipt(QWidget* context, ReceiptFileChooser choose)
{
    // The file dialog and the later await both let events run, during which the widget may be
    // deleted. The pointer then turns null and the messages are skipped, though a photo is still
    // returned.
    const QPointer<QWidget> screen = context;
    const std::optional<QString> path = choose(context);
    if (!path)
        co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCInfo(lcReceipts).noquote() << "A receipt photo could not be read:" << file.errorString();
        if (screen)
            ui::showSnackbar(screen, t("receipt.unreadable", {file.errorString()}));
        co_return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    file.close();
    auto shrinking = shrinkReceiptOnWorker(std::move(bytes));
    std::optional<ReceiptPhoto> photo = co_await std::move(shrinking);
    // An empty file ends here: it opens, yields no bytes, has no recognisable format and so gives
    // no photo.
    if (!photo && screen)
        ui::showSnackbar(screen, t("receipt.notAPhoto"));
    co_return photo;
}

} // namespace tarvo::app
