#pragma once

#include <QString>
#include <QWidget>

#include <exception>

namespace tarvo::catalog {

class CatalogFileError;

// What is wrong with a catalogue file, in the current language ("Product 2: "price" is missing",
// "Produk 2: "price" tidak ada"); the keys stay as the file writes them.
QString catalogFileFaultText(const CatalogFileError& error);

// What the catalogue screens say about a failed head call or change, in the current language: a
// change sent for approval, the head's refusal in the head's words, a head out of reach (nothing
// tries a failed change or report again by itself, so the text does not promise it), else the
// failure's own message. A raw failure text never reaches the user.
QString catalogFailureText(std::exception_ptr failure);

// Reports a failed change at the bottom of the window of `context` (nothing once it has gone).
void showAdminError(QWidget* context, std::exception_ptr failure);

// A short message at the bottom of the window of `context`.
void showCatalogMessage(QWidget* context, const QString& message);

} // namespace tarvo::catalog
