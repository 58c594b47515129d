#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

namespace tarvo::ui {

// One row of a KeyedListModel: a key that stays the same while the row stands for the same thing,
// what it shows by item role, and whether it can be chosen.
struct KeyedRow {
    QString key;
    QMap<int, QVariant> data;
    bool enabled = true;
    bool operator==(const KeyedRow&) const = default;
};

// A list model whose rows are known by their keys. setRows() turns the rows it holds into a new
// list by removing, moving and inserting rows and by telling which kept rows changed, never by a
// reset, so that a view keeps its scroll position, its current row and its selection when a
// screen shows a newer answer.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Shows `rows`; a key given twice is kept apart by a suffix.
    void setRows(QList<KeyedRow> rows);
    const QList<KeyedRow>& rows() const { return m_rows; }
    std::optional<int> rowOf(const QString& key) const;
    QString keyAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<KeyedRow> m_rows;
};

} // namespace tarvo::ui
