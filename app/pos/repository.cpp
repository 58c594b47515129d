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
    // Where each goes, found before anything changes: a list that can't take them stays whole.
    QList<std::pair<qsizetype, const PosProduct*>> places;
    QSet<QString> placed;
    const QList<PosProduct>& latest = *m_latest;
    for (qsizetype i = 0; i < latest.size(); ++i) {
        const QString key = latest.at(i).stockKey();
        if (!keys.contains(key))
            continue;
        const PosProduct* now = byKey.value(key);
        if (!now)
            return false;
        places.append({i, now});
        placed.insert(key);
    }
    if (placed.size() != byKey.size())
        return false;
    for (const auto& [i, now] : places)
        (*m_latest)[i] = *now;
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
