/*
 * Keeps a branch's sellable products in step with a repository watch. A delivery either patches
 * the affected rows in place or replaces the whole list, and `changed` goes out after both.
 * Categories, changed keys and error are updated before the signal, so a slot reads one consistent
 * state. While neither a list nor an error is held, the feed counts as loading.
 */
#include "pos/products_feed.h"

namespace tarvo::pos {

QList<PosProduct> activeProducts(const QList<PosProduct>& products)
{
    QList<PosProduct> out;
    for (const auto& p : products) {
        if (p.active)
            out << p;
    }
    return out;
}

PosProductsFeed::PosProductsFeed(PosRepository& repository, const QString& branchId)
    : m_repository(&repository), m_branchId(branchId)
{
    subscribe();
}

const QList<PosProduct>& PosProductsFeed::products() const
{
    static const QList<PosProduct> none;
    return m_products ? m_products->list() : none;
}

void PosProductsFeed::reload()
{
    m_products.reset();
    m_categories.clear();
    m_changedKeys.reset();
    m_changedProducts.clear();
    m_error = nullptr;
    subscribe();
    // If the new watch already held a list or an error, subscribe() has emitted through
    // onDelivered(), so only the loading state is left to announce.
    if (isLoading())
        emit changed();
}

void PosProductsFeed::subscribe()
{
    m_watch = m_repository->watchProducts(m_branchId);
    connect(m_watch.get(), &ProductWatch::changed, this, &PosProductsFeed::onDelivered);
    // A result the watch already holds is taken at once instead of waiting for a signal.
    if (m_watch->latest() || m_watch->error())
        onDelivered();
}

void PosProductsFeed::onDelivered()
{
    const auto& keys = m_watch->changedKeys();
    if (m_watch->latest() && keys && m_products) {
        // Only these products changed: they are taken anew in place (one that turned inactive
        // leaves the list, which then changed as a whole).
        const QList<PosProduct>& fresh = m_watch->changedProducts();
        bool sameCategories = true;
        for (const PosProduct& p : fresh) {
            // The old category must be read before replaceChanged() alters the list in place.
            const PosProduct* was = m_products->find(p.stockKey());
            sameCategories = sameCategories && (!was || was->category == p.category);
        }
        if (const auto rows = m_products->replaceChanged(*keys, fresh, [](const PosProduct& p) { return p.active; })) {
            if (!sameCategories)
                m_categories = categoriesOf(m_products->list());
            m_changedKeys = *keys;
            m_changedProducts.clear();
            for (qsizetype row : *rows)
                m_changedProducts << m_products->list().at(row);
            m_error = nullptr;
            emit changed();
            return;
        }
    }
    // Any other delivery, including one whose rows could not be patched, drops the change details
    // so that listeners treat the whole list as new.
    m_changedKeys.reset();
    m_changedProducts.clear();
    if (m_watch->latest()) {
        m_products.emplace(activeProducts(*m_watch->latest()));
        m_categories = categoriesOf(m_products->list());
        m_error = nullptr;
    } else {
        m_products.reset();
        m_categories.clear();
        m_error = m_watch->error();
    }
    emit changed();
}

} // namespace tarvo::pos

#include "moc_products_feed.cpp"
