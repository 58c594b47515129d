#pragma once

#include "ui/accessibility.h"

#include <QWidget>

class QVariantAnimation;

namespace tarvo::ui {

// A circular indeterminate progress indicator of a fixed diameter, in the primary colour. It
// turns while it is shown (and animations are not instant).
class AppSpinner : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    explicit AppSpinner(int diameter = kDefaultDiameter, QWidget* parent = nullptr);

    QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
    void addAccessibleState(QAccessible::State& state) const override { state.busy = true; }

    int diameter() const { return m_diameter; }
    bool isTurning() const;
    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kDefaultDiameter = 36;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    double m_phase = 0;
    QVariantAnimation* m_turn;
};

} // namespace tarvo::ui
