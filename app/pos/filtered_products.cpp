#include "pos/filtered_products.h"

namespace tarvo::pos {

FilteredProducts::FilteredProducts(PosProductsFeed& feed, ProductFilterController& filter)
    : m_feed(&feed), m_filter(&filter)
{
    connect(m_feed, &PosProductsFeed::changed, this, &FilteredProducts::onFeedChanged);
    connect(m_filter, &ProductFilterController::changed, this, &FilteredProducts::recompute);
    m_products = KeyedProducts(m_feed->filtered(m_filter->state()));
}

void FilteredProducts::recompute()
{
    m_products = KeyedProducts(m_feed->filtered(m_filter->state()));
    m_changedKeys.reset();
    m_changedProducts.clear();
    emit changed();
}

void FilteredProducts::onFeedChanged()
{
    const auto& keys = m_feed->changedKeys();
    if (!keys)
        return recompute();
    // In place only while the filter still takes exactly the products it took: a changed
    // product that it now takes or now leaves moves the list as a whole.
    const ProductFilter& filter = m_filter->state();
    const auto rows = m_products.replaceChanged(*keys, m_feed->changedProducts(),
                                                [&filter](const PosProduct& p) { return passesFilter(p, filter); });
    if (!rows)
        return recompute();
    m_changedKeys = *keys;
    m_changedProducts.clear();
    for (qsizetype row : *rows)
        m_changedProducts << m_products.list().at(row);
    emit changed();
}

} // namespace tarvo::pos

#include "moc_filtered_products.cpp"
