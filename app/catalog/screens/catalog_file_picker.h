#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tarvo::catalog {

// Chooses one catalogue file over `context`: its path, or none when the user cancelled.
using CatalogFileChooser = std::function<std::optional<QString>(QWidget* context)>;
// The system's file-open dialog for one ".json" file (it offers that extension alone).
std::optional<QString> chooseCatalogFile(QWidget* context);

// The catalogue page's file picker: the whole content of the file the user chose, or none when
// the user cancelled. updates::FileError when the chosen file cannot be read.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>> pickCatalogFile(QWidget* context,
                                                                     CatalogFileChooser choose = chooseCatalogFile);

} // namespace tarvo::catalog
