#pragma once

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
    QList<PosProduct> products() const { return m_products.value_or(QList<PosProduct>()); }
    QStringList categories() const { return categoriesOf(products()); }
    QList<PosProduct> filtered(const ProductFilter& filter) const { return filterProducts(products(), filter); }

signals:
    void changed();

private:
    void subscribe();
    void onDelivered();

    PosRepository* m_repository;
    QString m_branchId;
    std::unique_ptr<ProductWatch> m_watch;
    std::optional<QList<PosProduct>> m_products;
    std::exception_ptr m_error;
};

} // namespace tarvo::pos
