#pragma once

#include "pos/records.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo::pos {

// The state of the product filter: no category means all.
struct ProductFilter {
    std::optional<QString> category;
    QString query;

    bool operator==(const ProductFilter&) const = default;
};

// The distinct categories, sorted by character code; products without one are skipped.
QStringList categoriesOf(const QList<PosProduct>& products);
// The products of the filter's category (when one is chosen) that match its query, in order.
QList<PosProduct> filterProducts(const QList<PosProduct>& products, const ProductFilter& filter);
// Whether the filter takes this product.
bool passesFilter(const PosProduct& product, const ProductFilter& filter);
// A scanned or typed code: the first product whose barcode equals the trimmed code, or else
// the first whose sku does (exactly, with case); nothing for an empty code or no match.
std::optional<PosProduct> findByCode(const QList<PosProduct>& products, const QString& code);

// Holds the product filter; starts with no category and an empty query.
class ProductFilterController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const ProductFilter& state() const { return m_state; }
    // Sets the category (nothing for all) and keeps the query.
    void selectCategory(std::optional<QString> category);
    // Sets the query and keeps the category.
    void search(QString query);

signals:
    void changed();

private:
    ProductFilter m_state;
};

} // namespace tarvo::pos
