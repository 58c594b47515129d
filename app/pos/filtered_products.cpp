#include "pos/filtered_products.h"

namespace tarvo::pos {

FilteredProducts::FilteredProducts(PosProductsFeed& feed, ProductFilterController& filter)
    : m_feed(&feed), m_filter(&filter)
{
    connect(m_feed, &PosProductsFeed::changed, this, &FilteredProducts::onFeedChanged);
    connect(m_filter, &ProductFilterController::changed, this, &FilteredProducts::recompute);
    m_products = m_feed->filtered(m_filter->state());
}

void FilteredProducts::recompute()
{
    m_products = m_feed->filtered(m_filter->state());
    m_changedKeys.reset();
    emit changed();
}

void FilteredProducts::onFeedChanged()
{
    const auto& keys = m_feed->changedKeys();
    if (!keys)
        return recompute();
    QList<PosProduct> fresh;
    for (const PosProduct& p : m_feed->products()) {
        if (keys->contains(p.stockKey()))
            fresh << p;
    }
    // In place only while the filter still takes exactly the products it took: a changed
    // product that it now takes or now leaves moves the list as a whole.
    const ProductFilter& filter = m_filter->state();
    const auto takes = [&filter](const PosProduct& p) { return !filterProducts({p}, filter).isEmpty(); };
    if (!replaceChanged(m_products, *keys, fresh, takes))
        return recompute();
    m_changedKeys = *keys;
    emit changed();
}

} // namespace tarvo::pos
