/*
 * Turns a picture file the user picks into the small JPEG that a claim carries. pickReceipt asks
 * for a path, reads the file and passes the bytes to a worker, where they are decoded, shrunk and
 * encoded again; back on the screen's thread it reports a refusal or returns the photo. Refusals
 * travel as values beside the empty photo, so the worker shows nothing itself.
 */
#include "expense/screens/receipt_photos.h"

#include "core/async.h"
#include "expense/expense_strings.h"
#include "ui/snackbar.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileDialog>
#include <QFuture>
#include <QImage>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace tarvo::expense {

Q_LOGGING_CATEGORY(lcReceipts, "tarvo.expense.photos")

namespace {

QString t(const char* key, const QStringList& args = {})
{
    return tExpense(QString::fromLatin1(key), args);
}

} // namespace

ShrunkReceipt shrinkReceiptPhoto(const QByteArray& bytes, qint64 pixelBudget)
{
    // Photos only: no other decoder ever sees what the user picked. The header is checked
    // against the budget before anything is decoded, and a JPEG decodes at about the size it is
    // shrunk to, so a phone camera's 50 megapixels never sit in memory whole.
    ui::PictureRead read = ui::readPicture(bytes, {"jpeg", "png"}, kReceiptLongSide, pixelBudget);
    switch (read.outcome) {
    case ui::PictureRead::Outcome::read:
        break;
    case ui::PictureRead::Outcome::tooLarge:
        return {std::nullopt, ShrunkReceipt::Refusal::tooLarge};
    case ui::PictureRead::Outcome::notAPicture:
        return {std::nullopt, ShrunkReceipt::Refusal::notAPhoto};
    }
    // Already shrunk by the reader: a photo of 4000 by 3000 pixels is about 1600 by 1200 here.
    QImage image = std::move(read.image);
    // JPEG has no alpha: what was transparent becomes white, not black.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(kReceiptJpegQuality);
    // A picture that decodes but cannot be encoded is refused as no photo, so the caller never
    // gets half-written bytes.
    if (!writer.write(image))
        return {std::nullopt, ShrunkReceipt::Refusal::notAPhoto};
    return {ReceiptPhoto{output.data(), QStringLiteral("image/jpeg")}, std::nullopt};
}

std::optional<ReceiptPhoto> shrinkReceipt(const QByteArray& bytes)
{
    return shrinkReceiptPhoto(bytes).photo;
}

QCoro::Task<ShrunkReceipt> shrinkReceiptOnWorker(QByteArray bytes, ReceiptShrinker shrink)
{
    // shrinkReceiptPhoto has a second parameter, and its default is lost when it is called through
    // a std::function of one argument; the lambda fills it in.
    if (!shrink)
        shrink = [](const QByteArray& input) { return shrinkReceiptPhoto(input); };
    QFuture<ShrunkReceipt> future = QtConcurrent::run(
        [shrink = std::move(shrink)](const QByteArray& input) { return shrink(input); }, std::move(bytes));
    co_await future;
    co_return future.result();
}

std::optional<QString> chooseReceiptFile(QWidget* context)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The dialog lets events run while it is open, and gives an empty path when the user cancels.
    const QString path = QFileDialog::getOpenFileName(context, t("photo.pick"), folder, t("photo.photos"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QCoro::Task<std::optional<ReceiptPhoto>> pickReceipt(QWidget* context, ReceiptFileChooser choose)
{
    // The raw pointer may dangle after the file dialog or the wait for the worker, as the window
    // can close during both; messages therefore go through this guarded one.
    const QPointer<QWidget> screen = context;
    const std::optional<QString> path = choose(context);
    if (!path)
        co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCInfo(lcReceipts).noquote() << "A receipt photo could not be read:" << file.errorString();
        if (screen)
            ui::showSnackbar(screen, t("photo.unreadable", {file.errorString()}));
        co_return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    file.close();
    auto shrinking = shrinkReceiptOnWorker(std::move(bytes));
    ShrunkReceipt shrunk = co_await std::move(shrinking);
    if (shrunk.refusal == ShrunkReceipt::Refusal::tooLarge)
        qCInfo(lcReceipts) << "A receipt photo was refused: its picture declares more pixels than a photo may have";
    if (shrunk.refusal && screen)
        ui::showSnackbar(screen, t(shrunk.refusal == ShrunkReceipt::Refusal::tooLarge ? "photo.tooLarge" : "photo.notAPhoto"));
    // Empty after a refusal, so the caller sees the same as when nothing was chosen; the user has
    // been told here already.
    co_return std::move(shrunk.photo);
}

} // namespace tarvo::expense
