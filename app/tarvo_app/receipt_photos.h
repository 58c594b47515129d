#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tarvo::app {

// A receipt photo as a claim carries it: JPEG bytes, upright, at most kLongSide pixels on its
// longer side.
struct ReceiptPhoto {
    QByteArray bytes;
    QString mime;
    bool operator==(const ReceiptPhoto&) const = default;
};

inline constexpr int kReceiptLongSide = 1600;
inline constexpr int kReceiptJpegQuality = 75;

// Decodes a JPEG or PNG photo (told by its content, whatever its name), turns it upright by its
// EXIF orientation, shrinks it so that its longer side is at most kReceiptLongSide (a landscape or
// square one to that width, a portrait one to that height) and encodes it as JPEG of quality
// kReceiptJpegQuality. None for anything else, or bytes that do not decode.
std::optional<ReceiptPhoto> shrinkReceipt(const QByteArray& bytes);

using ReceiptShrinker = std::function<std::optional<ReceiptPhoto>(const QByteArray& bytes)>;

// Runs `shrink` (shrinkReceipt) on a short-lived worker thread and waits for it without holding
// up the screen.
[[nodiscard]] QCoro::Task<std::optional<ReceiptPhoto>> shrinkReceiptOnWorker(QByteArray bytes,
                                                                             ReceiptShrinker shrink = shrinkReceipt);

// Chooses a file over `context`: its path, or none when the user cancelled.
using ReceiptFileChooser = std::function<std::optional<QString>(QWidget* context)>;
// The system's file-open dialog for one photo.
std::optional<QString> chooseReceiptFile(QWidget* context);

// Lets the user choose a receipt photo and shrinks it on a worker: none when the user chose
// nothing, and none with a message at the bottom of the window when the file cannot be read or
// is no JPEG or PNG photo.
[[nodiscard]] QCoro::Task<std::optional<ReceiptPhoto>> pickReceipt(QWidget* context,
                                                                   ReceiptFileChooser choose = chooseReceiptFile);

} // namespace tarvo::app
