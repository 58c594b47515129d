/*
 * Matches a list of keys against the rows already shown and changes the layout only where the two
 * differ. m_keys and m_rows run in parallel, so an index found in one is valid in the other;
 * showKeys() replaces both together at its end.
 */
#include "ui/keyed_column.h"

#include <QVBoxLayout>

namespace tarvo::ui {

KeyedColumn::KeyedColumn(QWidget* parent) : QWidget(parent), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

QList<QWidget*> KeyedColumn::showKeys(const QStringList& keys, const MakeRow& make)
{
    QStringList nextKeys;
    QList<QWidget*> nextRows;
    for (const QString& key : keys) {
        if (nextKeys.contains(key))
            continue;
        const qsizetype had = m_keys.indexOf(key);
        QWidget* row = had >= 0 ? m_rows[had] : make(key);
        // A key whose row could not be made is left out of m_keys too, so the next call asks for
        // it again.
        if (!row)
            continue;
        nextKeys.append(key);
        nextRows.append(row);
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!nextRows.contains(m_rows[i])) {
            m_column->removeWidget(m_rows[i]);
            // Hidden at once, because deleteLater() leaves the widget alive until control returns
            // to the event loop.
            m_rows[i]->hide();
            m_rows[i]->deleteLater();
        }
    }
    for (int i = 0; i < nextRows.size(); ++i) {
        // Places before i are already right. Going from a, b, c to c, a leaves a, c after the
        // removal; c moves to 0 and a is then in place untouched.
        if (m_column->indexOf(nextRows[i]) != i) {
            m_column->removeWidget(nextRows[i]);
            m_column->insertWidget(i, nextRows[i]);
        }
    }
    m_keys = nextKeys;
    m_rows = nextRows;
    return m_rows;
}

QWidget* KeyedColumn::rowOf(const QString& key) const
{
    const qsizetype at = m_keys.indexOf(key);
    return at >= 0 ? m_rows[at] : nullptr;
}

} // namespace tarvo::ui

#include "moc_keyed_column.cpp"
