#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

namespace tarvo::ui {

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

} // namespace tarvo::ui
