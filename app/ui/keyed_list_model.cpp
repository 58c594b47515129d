#include "ui/keyed_list_model.h"

#include <QHash>
#include <QSet>

namespace tarvo::ui {

void KeyedListModel::setRows(QList<KeyedRow> rows)
{
    // Keys must be unique for the rows to be followed; a repeated key gets "#2", "#3", ...
    QHash<QString, int> seen;
    for (KeyedRow& row : rows) {
        const int count = ++seen[row.key];
        if (count > 1)
            row.key += QStringLiteral("#%1").arg(count);
    }
    QSet<QString> wanted;
    for (const KeyedRow& row : rows)
        wanted.insert(row.key);

    // Rows that are no longer there go first, from the bottom up.
    for (int i = static_cast<int>(m_rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(m_rows[i].key))
            continue;
        beginRemoveRows(QModelIndex(), i, i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // Then each place is filled in order: the row already there, a row moved up from below, or a
    // new row.
    for (int i = 0; i < rows.size(); ++i) {
        const KeyedRow& next = rows[i];
        if (i < m_rows.size() && m_rows[i].key == next.key) {
            if (!(m_rows[i] == next)) {
                m_rows[i] = next;
                Q_EMIT dataChanged(index(i), index(i));
            }
            continue;
        }
        int from = -1;
        for (int j = i + 1; j < m_rows.size(); ++j) {
            if (m_rows[j].key == next.key) {
                from = j;
                break;
            }
        }
        if (from >= 0) {
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), i);
            m_rows.move(from, i);
            endMoveRows();
            if (!(m_rows[i] == next)) {
                m_rows[i] = next;
                Q_EMIT dataChanged(index(i), index(i));
            }
        } else {
            beginInsertRows(QModelIndex(), i, i);
            m_rows.insert(i, next);
            endInsertRows();
        }
    }
}

std::optional<int> KeyedListModel::rowOf(const QString& key) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].key == key)
            return i;
    }
    return std::nullopt;
}

QString KeyedListModel::keyAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].key : QString();
}

int KeyedListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    return m_rows[index.row()].data.value(role);
}

Qt::ItemFlags KeyedListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return Qt::NoItemFlags;
    return m_rows[index.row()].enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                                       : Qt::ItemNeverHasChildren;
}

} // namespace tarvo::ui
