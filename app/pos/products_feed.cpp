#include "pos/products_feed.h"

#include <QHash>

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
        // Only these products changed: they are taken anew in place (an inactive one leaves
        // the list, which then changed as a whole).
        QHash<QString, const PosProduct*> fresh;
        for (const PosProduct& p : *m_watch->latest()) {
            if (keys->contains(p.stockKey()))
                fresh.insert(p.stockKey(), &p);
        }
        bool inPlace = true;
        QSet<QString> seen;
        QList<std::pair<qsizetype, const PosProduct*>> places;
        for (qsizetype i = 0; i < m_products->size(); ++i) {
            if (const PosProduct* now = fresh.value(m_products->at(i).stockKey())) {
                places.append({i, now});
                seen.insert(now->stockKey());
                inPlace = inPlace && now->active;
            }
        }
        for (auto it = fresh.cbegin(); it != fresh.cend(); ++it)
            inPlace = inPlace && (!it.value()->active || seen.contains(it.key()));
        if (inPlace) {
            for (const auto& [i, now] : places)
                (*m_products)[i] = *now;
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
