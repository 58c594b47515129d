/*
 * Narrows a product list by category and query, and finds the product for a scanned code.
 * passesFilter holds the test for one product, and filterProducts applies it down the list. The
 * controller keeps the chosen filter and signals changes, but does no filtering itself.
 */
#include "pos/product_filter.h"

#include <QSet>

#include <algorithm>

namespace tarvo::pos {

QStringList categoriesOf(const QList<PosProduct>& products)
{
    QSet<QString> seen;
    QStringList out;
    for (const auto& p : products) {
        if (p.category && !seen.contains(*p.category)) {
            seen.insert(*p.category);
            out << *p.category;
        }
    }
    // By character code, not by locale.
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    return out;
}

QList<PosProduct> filterProducts(const QList<PosProduct>& products, const ProductFilter& filter)
{
    QList<PosProduct> out;
    for (const auto& p : products) {
        if (passesFilter(p, filter))
            out << p;
    }
    return out;
}

bool passesFilter(const PosProduct& product, const ProductFilter& filter)
{
    // A product without a category fails as soon as one is chosen.
    return (!filter.category || product.category == filter.category) && product.matches(filter.query);
}

std::optional<PosProduct> findByCode(const QList<PosProduct>& products, const QString& code)
{
    const QString c = code.trimmed();
    // Stops here because an empty code could equal an empty barcode or sku.
    if (c.isEmpty())
        return std::nullopt;
    for (const auto& p : products) {
        if (p.barcode == c)
            return p;
    }
    // A second pass, so that a barcode match far down the list still beats a sku match near the
    // top.
    for (const auto& p : products) {
        if (p.sku == c)
            return p;
    }
    return std::nullopt;
}

void ProductFilterController::selectCategory(std::optional<QString> category)
{
    m_state = ProductFilter{std::move(category), m_state.query};
    // Sent even when the same category is chosen again.
    emit changed();
}

void ProductFilterController::search(QString query)
{
    m_state = ProductFilter{m_state.category, std::move(query)};
    emit changed();
}

} // namespace tarvo::pos

#include "moc_product_filter.cpp"
