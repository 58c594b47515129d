#pragma once

#include "expense/expense_backend.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>

#include <optional>

namespace tarvo::app {

// The longest side a receipt photo keeps, in pixels.
inline constexpr int kReceiptLongestSide = 1600;

// A receipt photo as the claims page sends it: decoded whatever its format, turned upright by its
// EXIF orientation, shrunk so that its longer side is at most 1600 pixels (aspect kept; a smaller
// picture keeps its size) and encoded as JPEG at quality 75. None when the bytes are no picture.
std::optional<expense::ReceiptPhoto> shrinkReceipt(const QByteArray& bytes);

// Lets the user choose a picture (a file dialog for images over the window of `context`); none
// when they cancel or the file is no picture. The picture is shrunk on a worker thread.
[[nodiscard]] QCoro::Task<std::optional<expense::ReceiptPhoto>> pickReceipt(QObject* context);

} // namespace tarvo::app
