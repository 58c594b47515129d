#pragma once

#include "ui/accessibility.h"

#include <QWidget>

class QVariantAnimation;

namespace tarvo::ui {

// A circular indeterminate progress indicator in the primary colour, for content that is loading.
// It turns only while shown (and not while animations are instant).
class AppSpinner : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    explicit AppSpinner(double diameter = kDefaultDiameter, QWidget* parent = nullptr);

    QAccessible::Role accessibleRole() const override { return QAccessible::Animation; }
    void addAccessibleState(QAccessible::State& state) const override;

    double diameter() const { return m_diameter; }
    bool isTurning() const;
    QSize sizeHint() const override;

    static constexpr double kDefaultDiameter = 36;
    static constexpr double kStroke = 3.5;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double m_diameter;
    double m_phase = 0;
    QVariantAnimation* m_animation;
};

} // namespace tarvo::ui
