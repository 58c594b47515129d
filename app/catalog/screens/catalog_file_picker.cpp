/*
 * Lets the user choose a catalogue file and reads it whole into memory. The choosing is a function
 * passed in, so the reading works with another chooser than the system dialog.
 */
#include "catalog/screens/catalog_file_picker.h"

#include "catalog/catalog_strings.h"
#include "updates/files.h"

#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>

namespace tarvo::catalog {

std::optional<QString> chooseCatalogFile(QWidget* context)
{
    const CatalogStrings& texts = CatalogStrings::instance();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getOpenFileName(context, texts.text(QStringLiteral("import.pick")), folder,
                                                      texts.text(QStringLiteral("import.files")));
    // The dialog returns an empty path when it is cancelled.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QCoro::Task<std::optional<QByteArray>> pickCatalogFile(QWidget* context, CatalogFileChooser choose)
{
    const std::optional<QString> path = choose(context);
    if (!path)
        co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw updates::FileError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
    std::optional<QByteArray> bytes = file.readAll();
    // readAll reports a failure only through error(); without this check a partly read file would
    // pass as the whole content.
    if (file.error() != QFileDevice::NoError)
        throw updates::FileError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
    co_return bytes;
}

} // namespace tarvo::catalog
