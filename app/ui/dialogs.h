#pragma once

#include "ui/overlay_host.h"

#include <QCoroTask>
#include <QScrollArea>
#include <QWidget>

#include <optional>

class QVBoxLayout;
class QVariantAnimation;

namespace tarvo::ui {

class AppButton;
class AppText;

// A scroll area as tall as its content wants, so an overlay panel can grow with it and scroll
// only beyond the room it has.
class FitScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit FitScrollArea(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
};

// The look of a bottom sheet: `card` fill, top corners 20, a drag handle. Dragging it down far
// enough dismisses its route.
class BottomSheetPanel : public QWidget {
    Q_OBJECT
public:
    explicit BottomSheetPanel(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr double kHandleAreaHeight = 48;
    static constexpr double kHandleWidth = 32;
    static constexpr double kHandleHeight = 4;
    // A drag over this part of the sheet's height dismisses it.
    static constexpr double kDismissFraction = 0.3;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* m_content;
    std::optional<double> m_dragStart;
    QPoint m_restPosition;
};

// The one confirm-or-cancel question: title, message, cancel and confirm buttons.
// The confirm button closes its route with true, the cancel button with false.
class AppDialog : public QWidget {
    Q_OBJECT
public:
    AppDialog(const QString& title, const QString& message, const QString& confirmLabel, const QString& cancelLabel,
              QWidget* parent = nullptr);

    AppButton* confirmButton() const { return m_confirm; }
    AppButton* cancelButton() const { return m_cancel; }

    static constexpr int kPadding = 24;
    static constexpr int kMaxWidth = 400;

signals:
    void confirmed();
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppButton* m_confirm;
    AppButton* m_cancel;
};

// Asks the question over the window of `parent`: true when confirmed; false when cancelled or
// dismissed (scrim, Escape).
QCoro::Task<bool> showAppDialog(QWidget* parent, QString title, QString message, QString confirmLabel,
                                QString cancelLabel);

// The column inside a bottom sheet: the title, a gap of 8, then the child; padded 20 left and
// right, 4 above and 20 plus the keyboard's height below (animated as the keyboard comes and goes).
class BottomSheetBody : public QWidget {
    Q_OBJECT
public:
    BottomSheetBody(const QString& title, QWidget* child, QWidget* parent = nullptr);
    double bottomPadding() const { return m_bottom; }

    static constexpr int kKeyboardAnimationMs = 200;

private:
    void keyboardChanged();
    void setBottom(double bottom);

    QVBoxLayout* m_layout;
    QVariantAnimation* m_animation;
    double m_bottom = 20;
};

// Builds the sheet's panel around `child` (owned by the sheet from then on).
QWidget* makeBottomSheet(const QString& title, QWidget* child);
OverlayOptions bottomSheetOptions(double maxHeightFactor = 1.0);

// Shows `child` in a titled bottom sheet over the window of `parent`. Completes with the value
// the child closes the sheet with (closeEnclosingRoute<T>(childWidget, value)), or nothing when the
// sheet is dismissed (scrim, Escape, dragged down).
template <typename T>
QCoro::Task<std::optional<T>> showAppBottomSheet(QWidget* parent, QString title, QWidget* child)
{
    QWidget* sheet = makeBottomSheet(title, child);
    auto showing = showOverlay<T>(parent, sheet, bottomSheetOptions());
    std::optional<T> result = co_await std::move(showing);
    co_return result;
}

} // namespace tarvo::ui
