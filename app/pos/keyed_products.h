#pragma once

#include "pos/records.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tarvo::pos {

// A product list that finds a product's rows by its stock key without going through the list,
// so that a change of a few products costs as much as those few, however long the list. The
// rows are looked up once they are first asked for and kept while the list changes in place.
class KeyedProducts {
public:
    KeyedProducts() = default;
    explicit KeyedProducts(QList<PosProduct> products) : m_list(std::move(products)) {}

    const QList<PosProduct>& list() const { return m_list; }
    // The first product under `key`, or null.
    const PosProduct* find(const QString& key) const;
    // The rows of the products under `key`, in order.
    QList<qsizetype> rowsOf(const QString& key) const;

    // Puts the products under the changed stock `keys` where they stand, taken from `fresh`
    // (the products under those keys as they are now; a key without one has no product any
    // more). `takes` says whether the list holds a product at all. The rows replaced, in order;
    // nothing, and the list as it was, when the change would add a product to the list or take
    // one out of it, or `fresh` holds a product under a key outside `keys`: the caller builds
    // the list anew.
    std::optional<QList<qsizetype>> replaceChanged(const QSet<QString>& keys, const QList<PosProduct>& fresh,
                                                   const std::function<bool(const PosProduct&)>& takes);
    // Puts `product` at `row` (within the list); rows are looked up anew if its key differs.
    void replaceAt(qsizetype row, const PosProduct& product);

private:
    const QMultiHash<QString, qsizetype>& rows() const;

    QList<PosProduct> m_list;
    mutable std::optional<QMultiHash<QString, qsizetype>> m_rows;
};

} // namespace tarvo::pos
