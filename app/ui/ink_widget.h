#pragma once

#include "ui/accessibility.h"

#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace tarvo::ui {

// A pressable surface: hover and press feedback, a ripple from the press point, and activation by
// a click, Enter, Return or Space. Subclasses draw themselves and call paintInk() on top of their fill.
class InkWidget : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    explicit InkWidget(QWidget* parent = nullptr);

    // Read as a button that can be pressed while it takes taps; subclasses add their own state.
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void addAccessibleState(QAccessible::State& state) const override;
    bool offersPress() const override { return acceptsTaps(); }
    void accessiblePress() override { activate(); }

    // Whether a tap does anything now (the widget is enabled and has an action).
    virtual bool acceptsTaps() const;
    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }
    // Runs the action as a tap would; does nothing when taps are not accepted.
    void activate();

    static constexpr int kRippleMs = 250;
    static constexpr double kFocusRingWidth = 2;

signals:
    void clicked();

protected:
    // The corner radius of the control's shape (0 by default): the feedback and the focus ring follow it.
    virtual double inkRadius() const { return 0; }
    // The area that shows feedback: the widget's rectangle rounded by inkRadius().
    virtual QPainterPath inkShape() const;
    // Whether the focus ring needs a gap in the page colour inside it, because the control's own
    // fill is of the ring's colour.
    virtual bool focusRingNeedsGap() const { return false; }
    // Whether keyboard focus shows now (focus came by Tab, Backtab or a shortcut).
    bool showsFocusRing() const { return m_keyboardFocus && hasFocus(); }
    // The colour of the hover, press and ripple overlay.
    virtual QColor inkColor() const;
    virtual double overlayOpacity() const { return 0.08; }
    // Ripples spread from the press point; plain overlays only when false.
    virtual bool hasRipple() const { return true; }
    void paintInk(QPainter& painter) const;
    void refreshFocusPolicy();

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void startRipple(const QPointF& centre);
    void paintFocusRing();

    bool m_hovered = false;
    bool m_pressed = false;
    bool m_keyboardFocus = false;
    // A control that loses the focus because it is disabled while an action runs takes it back
    // when enabled again, unless the person moved it meanwhile: the next keys go on where they
    // went, not to whatever came next (a bar's back arrow, say).
    bool m_focusBack = false;
    QPointer<QWidget> m_focusTakenBy;
    QPointF m_rippleCentre;
    double m_ripple = 0; // 0..1 while a ripple spreads
    QVariantAnimation* m_rippleAnimation = nullptr;
};

} // namespace tarvo::ui
