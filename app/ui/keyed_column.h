#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tarvo::ui {

// A column of rows known by their keys, for short lists of widgets that must survive a reload:
// showKeys() keeps the row of every key it had, makes the missing ones, drops the rest and puts
// them in the order given, so focus, a pressed button or an open menu in a kept row stay.
class KeyedColumn : public QWidget {
    Q_OBJECT
public:
    using MakeRow = std::function<QWidget*(const QString& key)>;

    explicit KeyedColumn(QWidget* parent = nullptr);

    // The rows of `keys`, in order (a key given twice gets one row).
    QList<QWidget*> showKeys(const QStringList& keys, const MakeRow& make);
    QWidget* rowOf(const QString& key) const;
    QList<QWidget*> rows() const { return m_rows; }
    QStringList keys() const { return m_keys; }

private:
    QVBoxLayout* m_column;
    QStringList m_keys;
    QList<QWidget*> m_rows;
};

} // namespace tarvo::ui
