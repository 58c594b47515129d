#pragma once

#include "expense/expense_backend.h"
#include "ui/picture_reader.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tarvo::expense {

// A receipt photo as a claim carries it (ReceiptPhoto) is JPEG bytes, upright, at most
// kReceiptLongSide pixels on its longer side.
inline constexpr int kReceiptLongSide = 1600;
inline constexpr int kReceiptJpegQuality = 75;

// A shrunk receipt photo, or why there is none.
struct ShrunkReceipt {
    enum class Refusal {
        // Not a JPEG or PNG photo, or one that does not decode.
        notAPhoto,
        // Its header declares more pixels than a photo may have (ui::kPicturePixelBudget):
        // refused before any of it is decoded.
        tooLarge,
    };
    std::optional<ReceiptPhoto> photo;
    // Set exactly when there is no photo.
    std::optional<Refusal> refusal;
};

// Decodes a JPEG or PNG photo (told by its content, whatever its name) whose header declares at
// most `pixelBudget` pixels, turns it upright by its EXIF orientation, shrinks it so that its
// longer side is at most kReceiptLongSide (a landscape or square one to that width, a portrait one
// to that height) and encodes it as JPEG of quality kReceiptJpegQuality. A large photo is decoded
// at about the size it is shrunk to, never whole.
ShrunkReceipt shrinkReceiptPhoto(const QByteArray& bytes, qint64 pixelBudget = ui::kPicturePixelBudget);
// The photo of shrinkReceiptPhoto; none for anything else.
std::optional<ReceiptPhoto> shrinkReceipt(const QByteArray& bytes);

using ReceiptShrinker = std::function<ShrunkReceipt(const QByteArray& bytes)>;

// Runs `shrink` (shrinkReceiptPhoto) on a short-lived worker thread and waits for it without
// holding up the screen.
[[nodiscard]] QCoro::Task<ShrunkReceipt> shrinkReceiptOnWorker(QByteArray bytes, ReceiptShrinker shrink = {});

// Chooses a file over `context`: its path, or none when the user cancelled.
using ReceiptFileChooser = std::function<std::optional<QString>(QWidget* context)>;
// The system's file-open dialog for one photo.
std::optional<QString> chooseReceiptFile(QWidget* context);

// Lets the user choose a receipt photo and shrinks it on a worker: none when the user chose
// nothing, and none with a message at the bottom of the window when the file cannot be read, is
// no JPEG or PNG photo, or is a picture too large to take.
[[nodiscard]] QCoro::Task<std::optional<ReceiptPhoto>> pickReceipt(QWidget* context,
                                                                   ReceiptFileChooser choose = chooseReceiptFile);

} // namespace tarvo::expense
