#include "pos/filtered_products.h"

#include <QHash>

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
    QHash<QString, PosProduct> fresh;
    for (const PosProduct& p : m_feed->products()) {
        if (keys->contains(p.stockKey()))
            fresh.insert(p.stockKey(), p);
    }
    // In place only while the filter still takes exactly the products it took: a changed
    // product that it now takes or now leaves moves the list as a whole.
    const ProductFilter& filter = m_filter->state();
    const auto takes = [&](const PosProduct& p) { return !filterProducts({p}, filter).isEmpty(); };
    QSet<QString> shown;
    QList<std::pair<qsizetype, const PosProduct*>> places;
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        const auto now = fresh.constFind(m_products.at(i).stockKey());
        if (now == fresh.cend())
            continue;
        if (!takes(*now))
            return recompute();
        places.append({i, &*now});
        shown.insert(now.key());
    }
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
        if (!shown.contains(it.key()) && takes(*it))
            return recompute();
    }
    for (const auto& [i, now] : places)
        m_products[i] = *now;
    m_changedKeys = *keys;
    emit changed();
}

} // namespace tarvo::pos
