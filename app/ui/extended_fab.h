#pragma once

#include "ui/ink_widget.h"

#include <QString>

namespace tarvo::ui {

// The extended floating action button: the one main action of a page, an icon and a label on a
// raised primary surface, placed by the page over its content (usually at the bottom right).
class ExtendedFab : public InkWidget {
    Q_OBJECT
public:
    ExtendedFab(const QString& icon, const QString& label, QWidget* parent = nullptr);

    QString icon() const { return m_icon; }
    QString label() const { return m_label; }
    void setLabel(const QString& label);

    QColor fillColor() const;
    QColor contentColor() const;
    // The button's own face inside the widget (the rest is room for its shadow).
    QRectF faceRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kHeight = 56;
    static constexpr int kShadowRoom = 8;
    // Where a page puts it: this far from its right and bottom edges.
    static constexpr int kMargin = 16;

protected:
    QPainterPath inkShape() const override;
    bool focusRingNeedsGap() const override { return true; }
    double inkRadius() const override { return 16; }
    QColor inkColor() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    QString m_icon;
    QString m_label;
};

} // namespace tarvo::ui
