/*
 * Derives the badge's label and size from two stored integers, the count and its cap, each time
 * they are needed, so there is no stored string to keep in step.
 */
#pragma once

#include "ui/accessibility.h"
#include <QWidget>

namespace tarvo::ui {

// A red pill with a number; above `max` it reads `max` and "+".
class CountBadge : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    explicit CountBadge(int count, int max = 99, QWidget* parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count);
    int max() const { return m_max; }
    void setMax(int max);
    QString text() const;

    QSize sizeHint() const override;
    // Same as the hint, since a narrower pill would cut off its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    int m_count;
    int m_max;
};

} // namespace tarvo::ui
