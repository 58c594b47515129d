/*
 * Declares a chip that holds only its label and selected flag; colours, weight and size are worked
 * out from these on request, so nothing cached can go stale.
 */
#pragma once

#include "ui/ink_widget.h"

#include <QString>

namespace tarvo::ui {

// A stadium-shaped selectable chip; enabled means it has an action.
class AppChip : public InkWidget {
    Q_OBJECT
public:
    explicit AppChip(const QString& label, bool selected = false, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void addAccessibleState(QAccessible::State& state) const override;

    QColor fillColor() const;
    QColor labelColor() const;
    QColor outlineColor() const;
    int labelWeight() const { return m_selected ? 600 : 500; }

    QSize sizeHint() const override;
    // The same as the hint, so a layout that honours minimum sizes does not squeeze the label.
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Space on each side of the label; sizeHint() counts it twice.
    static constexpr double kPaddingX = 14;
    static constexpr double kPaddingY = 7;
    static constexpr double kFontSize = 12.5;

protected:
    double inkRadius() const override;
    bool focusRingNeedsGap() const override { return m_selected; }
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QString m_label;
    bool m_selected;
};

} // namespace tarvo::ui
