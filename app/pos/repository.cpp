#include "pos/repository.h"

#include <QHash>

namespace tarvo::pos {

void ProductWatch::deliver(QList<PosProduct> products)
{
    m_latest = std::move(products);
    m_changedKeys.reset();
    m_error = nullptr;
    emit changed();
}

bool ProductWatch::deliverChanged(const QSet<QString>& keys, const QList<PosProduct>& fresh)
{
    if (!m_latest)
        return false;
    QHash<QString, const PosProduct*> byKey;
    for (const PosProduct& p : fresh) {
        if (!keys.contains(p.stockKey()))
            return false;
        byKey.insert(p.stockKey(), &p);
    }
    QList<PosProduct> next = *m_latest;
    QSet<QString> placed;
    for (PosProduct& p : next) {
        if (!keys.contains(p.stockKey()))
            continue;
        const PosProduct* now = byKey.value(p.stockKey());
        if (!now)
            return false;
        p = *now;
        placed.insert(p.stockKey());
    }
    if (placed.size() != byKey.size())
        return false;
    m_latest = std::move(next);
    m_changedKeys = keys;
    m_error = nullptr;
    emit changed();
    return true;
}

void ProductWatch::fail(std::exception_ptr error)
{
    m_latest.reset();
    m_changedKeys.reset();
    m_error = std::move(error);
    emit changed();
}

} // namespace tarvo::pos
