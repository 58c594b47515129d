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

bool replaceChanged(QList<PosProduct>& shown, const QSet<QString>& keys, const QList<PosProduct>& fresh,
                    const std::function<bool(const PosProduct&)>& takes)
{
    QHash<QString, const PosProduct*> byKey;
    for (const PosProduct& p : fresh) {
        if (!keys.contains(p.stockKey()))
            return false;
        byKey.insert(p.stockKey(), &p);
    }
    // Where each goes, found before anything changes: a list that can't take them stays whole.
    QList<std::pair<qsizetype, const PosProduct*>> places;
    QSet<QString> placed;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QString key = shown.at(i).stockKey();
        if (!keys.contains(key))
            continue;
        const PosProduct* now = byKey.value(key);
        if (!now || !takes(*now))
            return false;
        places.append({i, now});
        placed.insert(key);
    }
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        if (!placed.contains(it.key()) && takes(*it.value()))
            return false;
    }
    for (const auto& [i, now] : places)
        shown[i] = *now;
    return true;
}

bool ProductWatch::deliverChanged(const QSet<QString>& keys, const QList<PosProduct>& fresh)
{
    if (!m_latest || !replaceChanged(*m_latest, keys, fresh, [](const PosProduct&) { return true; }))
        return false;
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
