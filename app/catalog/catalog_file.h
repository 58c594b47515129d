#pragma once

#include "pos/records.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tarvo::catalog {

// A catalogue file, version 1: the products to import into an empty catalogue and the number of
// cashier entries the file carries (they are counted, never imported).
struct CatalogFile {
    QList<pos::PosProduct> products;
    qint64 cashiers = 0;

    // Reads the file's text. A fault raises FormatError with one of the reader's messages ("Not
    // JSON", "Not a version 1 catalog file", "Product 2 is not an object", ...), the same in every
    // language.
    static CatalogFile parse(const QString& text);
    // Decodes UTF-8 first: bytes that are not UTF-8 raise FormatError.
    static CatalogFile parseBytes(const QByteArray& bytes);
};

} // namespace tarvo::catalog
