#pragma once

#include "pos/product_filter.h"
#include "pos/products_feed.h"

#include <QObject>

namespace tarvo::pos {

// The product list as the grid shows it: the feed's products through the current filter,
// recomputed whenever either changes. Both must outlive it.
class FilteredProducts : public QObject {
    Q_OBJECT
public:
    FilteredProducts(PosProductsFeed& feed, ProductFilterController& filter);
    const QList<PosProduct>& products() const { return m_products; }

signals:
    void changed();

private:
    void recompute();

    PosProductsFeed* m_feed;
    ProductFilterController* m_filter;
    QList<PosProduct> m_products;
};

} // namespace tarvo::pos
