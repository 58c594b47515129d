#pragma once

#include "ui/accessibility.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class QVariantAnimation;

namespace tarvo::ui {

// A row of equal-width segments on a `muted` track; the selected one is raised. A tap (or Enter,
// Space, the arrow keys) selects a segment and reports its index, also for the one already selected.
class AppSegmented : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    QAccessible::Role accessibleRole() const override { return QAccessible::PageTabList; }
    AppSegmented(const QStringList& segments, int selected = 0, QWidget* parent = nullptr);

    QStringList segments() const { return m_segments; }
    int selected() const { return m_selected; }
    void setSelected(int index);
    // How far segment i is shown as selected (0..1), following the 160 ms animation.
    double selectionOf(int index) const;
    QRectF segmentRect(int index) const;
    QColor textColorOf(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kAnimationMs = 160;

signals:
    void segmentTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void tap(int index);
    QFont fontOf(int index) const;

    QStringList m_segments;
    int m_selected;
    int m_pressed = -1;
    bool m_keyboardFocus = false;
    std::vector<double> m_from;
    std::vector<double> m_now;
    QVariantAnimation* m_animation;
};

} // namespace tarvo::ui
