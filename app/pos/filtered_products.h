#pragma once

#include "pos/keyed_products.h"
#include "pos/product_filter.h"
#include "pos/products_feed.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace tarvo::pos {

// The product list as the grid shows it: the feed's products through the current filter,
// recomputed whenever either changes. When the feed changed only some products, those are
// taken anew in place while the filter keeps them where they were. Both must outlive it.
class FilteredProducts : public QObject {
    Q_OBJECT
public:
    FilteredProducts(PosProductsFeed& feed, ProductFilterController& filter);
    const QList<PosProduct>& products() const { return m_products.list(); }
    // As the feed's: the stock keys of the products the latest `changed` changed in place, or
    // nothing when the whole list may differ.
    const std::optional<QSet<QString>>& changedKeys() const { return m_changedKeys; }
    // With `changedKeys`: the products shown under those keys, as they are now, in order.
    const QList<PosProduct>& changedProducts() const { return m_changedProducts; }

signals:
    void changed();

private:
    void recompute();
    void onFeedChanged();

    PosProductsFeed* m_feed;
    ProductFilterController* m_filter;
    KeyedProducts m_products;
    std::optional<QSet<QString>> m_changedKeys;
    QList<PosProduct> m_changedProducts;
};

} // namespace tarvo::pos
