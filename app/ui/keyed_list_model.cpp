#include "ui/keyed_list_model.h"

#include <QHash>
#include <QSet>

namespace tarvo::ui {

void KeyedListModel::setRows(QList<KeyedRow> rows)
{
    // Keys must be unique for the rows to be followed; a repeated key gets "#2", "#3", ...
    QHash<QString, int> seen;
    seen.reserve(rows.size());
    for (KeyedRow& row : rows) {
        const int count = ++seen[row.key];
        if (count > 1)
            row.key += QStringLiteral("#%1").arg(count);
    }
    // The first answer and an emptied list are one insertion or one removal each.
    if (m_rows.isEmpty()) {
        if (rows.isEmpty())
            return;
        beginInsertRows(QModelIndex(), 0, static_cast<int>(rows.size()) - 1);
        m_rows = std::move(rows);
        endInsertRows();
        return;
    }
    if (rows.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(m_rows.size()) - 1);
        m_rows.clear();
        endRemoveRows();
        return;
    }
    QSet<QString> wanted;
    wanted.reserve(rows.size());
    for (const KeyedRow& row : rows)
        wanted.insert(row.key);

    // Rows that are no longer there go first, from the bottom up, a run of neighbours at a time.
    for (int i = static_cast<int>(m_rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(m_rows[i].key))
            continue;
        const int last = i;
        while (i > 0 && !wanted.contains(m_rows[i - 1].key))
            --i;
        beginRemoveRows(QModelIndex(), i, last);
        m_rows.remove(i, last - i + 1);
        endRemoveRows();
    }
    QSet<QString> present;
    present.reserve(m_rows.size());
    for (const KeyedRow& row : m_rows)
        present.insert(row.key);

    // Then each place is filled in order: the row already there, a run of new rows, or a row
    // moved up from further down.
    for (int i = 0; i < rows.size(); ++i) {
        const KeyedRow& next = rows[i];
        if (i < m_rows.size() && m_rows[i].key == next.key) {
            if (!(m_rows[i] == next)) {
                m_rows[i] = next;
                Q_EMIT dataChanged(index(i), index(i));
            }
            continue;
        }
        if (!present.contains(next.key)) {
            int last = i;
            while (last + 1 < rows.size() && !present.contains(rows[last + 1].key))
                ++last;
            beginInsertRows(QModelIndex(), i, last);
            for (int j = i; j <= last; ++j)
                m_rows.insert(j, rows[j]);
            endInsertRows();
            i = last;
            continue;
        }
        int from = i + 1;
        while (m_rows[from].key != next.key)
            ++from;
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), i);
        m_rows.move(from, i);
        endMoveRows();
        if (!(m_rows[i] == next)) {
            m_rows[i] = next;
            Q_EMIT dataChanged(index(i), index(i));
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

#include "moc_keyed_list_model.cpp"
