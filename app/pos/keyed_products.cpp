/*
 * Keeps a product list beside a hash from stock key to row numbers, which the first lookup builds
 * and later ones share. The hash stays right only while each row keeps its key. So replaceAt drops
 * it when a key changes, and replaceChanged writes a product only to rows already found under that
 * product's key.
 */
#include "pos/keyed_products.h"

#include <algorithm>

namespace tarvo::pos {

const QMultiHash<QString, qsizetype>& KeyedProducts::rows() const
{
    if (!m_rows) {
        m_rows.emplace();
        m_rows->reserve(m_list.size());
        for (qsizetype i = 0; i < m_list.size(); ++i)
            m_rows->insert(m_list.at(i).stockKey(), i);
    }
    return *m_rows;
}

QList<qsizetype> KeyedProducts::rowsOf(const QString& key) const
{
    QList<qsizetype> out = rows().values(key);
    // The hash doesn't give the rows of one key in list order; find relies on this sort to return
    // the topmost one.
    std::sort(out.begin(), out.end());
    return out;
}

const PosProduct* KeyedProducts::find(const QString& key) const
{
    const QList<qsizetype> found = rowsOf(key);
    return found.isEmpty() ? nullptr : &m_list.at(found.first());
}

void KeyedProducts::replaceAt(qsizetype row, const PosProduct& product)
{
    // Compared before the assignment below, which overwrites the old key.
    if (m_rows && m_list.at(row).stockKey() != product.stockKey())
        m_rows.reset();
    m_list[row] = product;
}

std::optional<QList<qsizetype>> KeyedProducts::replaceChanged(const QSet<QString>& keys,
                                                              const QList<PosProduct>& fresh,
                                                              const std::function<bool(const PosProduct&)>& takes)
{
    QHash<QString, const PosProduct*> byKey;
    for (const PosProduct& p : fresh) {
        if (!keys.contains(p.stockKey()))
            return std::nullopt;
        // The pointers lead into `fresh`. Of two products with the same key, the later one wins.
        byKey.insert(p.stockKey(), &p);
    }
    // Where each goes, found before anything changes: a list that can't take them stays whole.
    const auto& index = rows();
    QList<std::pair<qsizetype, const PosProduct*>> places;
    for (const QString& key : keys) {
        const PosProduct* now = byKey.value(key);
        bool shown = false;
        // Entries with equal keys stand together in the hash, so the first other key ends the run.
        for (auto it = index.constFind(key); it != index.cend() && it.key() == key; ++it) {
            if (!now || !takes(*now))
                return std::nullopt;
            places.append({it.value(), now});
            shown = true;
        }
        // A key with neither a row nor a product the list takes needs no change and passes.
        if (!shown && now && takes(*now))
            return std::nullopt;
    }
    // The set yields its keys in no order, so rows found as 7, 2 become 2, 7 here.
    std::sort(places.begin(), places.end());
    QList<qsizetype> replaced;
    replaced.reserve(places.size());
    for (const auto& [row, now] : places) {
        m_list[row] = *now;
        replaced << row;
    }
    return replaced;
}

} // namespace tarvo::pos
