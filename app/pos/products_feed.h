#pragma once

#include "pos/keyed_products.h"
#include "pos/product_filter.h"
#include "pos/records.h"
#include "pos/repository.h"

#include <QObject>

#include <exception>
#include <memory>
#include <optional>

namespace tarvo::pos {

// Only the products that may be sold, in the same order.
QList<PosProduct> activeProducts(const QList<PosProduct>& products);

// The branch's sellable products, kept current from the repository's watch.
class PosProductsFeed : public QObject {
    Q_OBJECT
public:
    PosProductsFeed(PosRepository& repository, const QString& branchId);

    // Subscribes to the repository's products anew (the reload): loading again until they arrive.
    void reload();

    bool isLoading() const { return !m_products && !m_error; }
    std::exception_ptr error() const { return m_error; }
    // The active products; empty while loading or after a failure.
    const QList<PosProduct>& products() const;
    // The active product under a stock key, or null.
    const PosProduct* find(const QString& stockKey) const { return m_products ? m_products->find(stockKey) : nullptr; }
    // As `categoriesOf(products())`, kept while only stock changes.
    const QStringList& categories() const { return m_categories; }
    QList<PosProduct> filtered(const ProductFilter& filter) const { return filterProducts(products(), filter); }
    // The stock keys of the products that the latest `changed` changed when it changed only
    // those, in place; nothing when the whole list may differ (or after loading or a failure).
    const std::optional<QSet<QString>>& changedKeys() const { return m_changedKeys; }
    // With `changedKeys`: the active products under those keys, as they are now, in order.
    const QList<PosProduct>& changedProducts() const { return m_changedProducts; }

signals:
    void changed();

private:
    void subscribe();
    void onDelivered();

    PosRepository* m_repository;
    QString m_branchId;
    std::unique_ptr<ProductWatch> m_watch;
    std::optional<KeyedProducts> m_products;
    QStringList m_categories;
    std::optional<QSet<QString>> m_changedKeys;
    QList<PosProduct> m_changedProducts;
    std::exception_ptr m_error;
};

} // namespace tarvo::pos
