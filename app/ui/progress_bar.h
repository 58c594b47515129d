#pragma once

#include "ui/accessibility.h"

#include <QWidget>

namespace tarvo::ui {

// A thin determinate progress bar: a rounded track in the muted colour filled from the start in
// the primary colour up to the value (0 to 1).
class ProgressBar : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    explicit ProgressBar(double value = 0, QWidget* parent = nullptr);

    QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }

    double value() const { return m_value; }
    // Held to 0..1.
    void setValue(double value);
    // The filled part's rectangle now.
    QRectF filledRect() const;

    QSize sizeHint() const override { return QSize(160, kHeight); }
    QSize minimumSizeHint() const override { return QSize(32, kHeight); }

    static constexpr int kHeight = 6;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
};

} // namespace tarvo::ui
