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

void PosProductsFeed::reload()
{
    m_products.reset();
    m_changedKeys.reset();
    m_error = nullptr;
    subscribe();
    if (isLoading())
        emit changed();
}

void PosProductsFeed::subscribe()
{
    m_watch = m_repository->watchProducts(m_branchId);
    connect(m_watch.get(), &ProductWatch::changed, this, &PosProductsFeed::onDelivered);
    if (m_watch->latest() || m_watch->error())
        onDelivered();
}

void PosProductsFeed::onDelivered()
{
    const auto& keys = m_watch->changedKeys();
    if (m_watch->latest() && keys && m_products) {
        // Only these products changed: they are taken anew in place (one that turned inactive
        // leaves the list, which then changed as a whole).
        QList<PosProduct> fresh;
        for (const PosProduct& p : *m_watch->latest()) {
            if (keys->contains(p.stockKey()))
                fresh << p;
        }
        if (replaceChanged(*m_products, *keys, fresh, [](const PosProduct& p) { return p.active; })) {
            m_changedKeys = *keys;
            m_error = nullptr;
            emit changed();
            return;
        }
    }
    m_changedKeys.reset();
    if (m_watch->latest()) {
        m_products = activeProducts(*m_watch->latest());
        m_error = nullptr;
    } else {
        m_products.reset();
        m_error = m_watch->error();
    }
    emit changed();
}

} // namespace tarvo::pos
