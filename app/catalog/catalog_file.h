#pragma once

#include "core/error.h"
#include "pos/records.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tarvo::catalog {

// A catalogue file refused: its message is the reader's own English one ("Product 2: "price" is
// missing"); what went wrong, where, is kept beside it so a screen can say it in the person's
// language.
class CatalogFileError : public FormatError {
public:
    enum class Fault { notUtf8, notJson, notVersion1, notAList, notAnObject, missing, notText, notInteger, notBoolean, twice };

    CatalogFileError(QString message, Fault fault, qsizetype product = 0, QString key = {});
    QString typeName() const override { return QStringLiteral("CatalogFileError"); }

    Fault fault() const { return m_fault; }
    // The product's position, counting from 1 (0 when the fault is not a product's).
    qsizetype product() const { return m_product; }
    // The key at fault, or the id that appears twice.
    const QString& key() const { return m_key; }

private:
    Fault m_fault;
    qsizetype m_product;
    QString m_key;
};

// A catalogue file, version 1: the products to import into an empty catalogue and the number of
// cashier entries the file carries (they are counted, never imported).
struct CatalogFile {
    QList<pos::PosProduct> products;
    qint64 cashiers = 0;

    // Reads the file's text. A fault raises CatalogFileError with one of the reader's messages
    // ("Not JSON", "Not a version 1 catalog file", "Product 2 is not an object", ...), the same in
    // every language.
    static CatalogFile parse(const QString& text);
    // Decodes UTF-8 first: bytes that are not UTF-8 raise CatalogFileError.
    static CatalogFile parseBytes(const QByteArray& bytes);
};

} // namespace tarvo::catalog
