#include "pos/filtered_products.h"

namespace tarvo::pos {

FilteredProducts::FilteredProducts(PosProductsFeed& feed, ProductFilterController& filter)
    : m_feed(&feed), m_filter(&filter)
{
    connect(m_feed, &PosProductsFeed::changed, this, &FilteredProducts::recompute);
    connect(m_filter, &ProductFilterController::changed, this, &FilteredProducts::recompute);
    m_products = m_feed->filtered(m_filter->state());
}

void FilteredProducts::recompute()
{
    m_products = m_feed->filtered(m_filter->state());
    emit changed();
}

} // namespace tarvo::pos
