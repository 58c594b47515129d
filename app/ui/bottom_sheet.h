#pragma once

#include "ui/overlay_host.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;
class QVariantAnimation;

namespace tarvo::ui {

// The column inside a bottom sheet: the title and a gap of 8 (neither when the title is empty),
// then the child; padded 20 left and right, 4 above and `basePadding` plus the keyboard's height
// below (animated as the keyboard comes and goes).
class BottomSheetBody : public QWidget {
    Q_OBJECT
public:
    BottomSheetBody(const QString& title, QWidget* child, QWidget* parent = nullptr, int basePadding = kBasePadding);
    double bottomPadding() const { return m_bottom; }

    static constexpr int kKeyboardAnimationMs = 200;
    static constexpr int kBasePadding = 20;

private:
    void keyboardChanged();
    void setBottom(double bottom);

    QVBoxLayout* m_layout;
    QVariantAnimation* m_animation;
    int m_basePadding;
    double m_bottom;
};

// Builds the sheet's panel around `child` (owned by the sheet from then on). A sheet whose child
// draws its own heading takes an empty title.
QWidget* makeBottomSheet(const QString& title, QWidget* child, int basePadding = BottomSheetBody::kBasePadding);
OverlayOptions bottomSheetOptions(double maxHeightFactor = 1.0);

// Shows a titled bottom sheet over the window of `parent` around the child that `buildChild` makes
// (given the sheet's closer). Completes with the value the child closes the sheet with, or nothing
// when the sheet is dismissed (scrim, Escape, dragged down).
template <typename T>
[[nodiscard]] QCoro::Task<std::optional<T>> showAppBottomSheet(QWidget* parent, QString title,
                                                               std::function<QWidget*(RouteCloser<T>)> buildChild)
{
    auto showing = showOverlay<T>(
        parent, [&title, &buildChild](RouteCloser<T> closer) { return makeBottomSheet(title, buildChild(closer)); },
        bottomSheetOptions());
    std::optional<T> result = co_await std::move(showing);
    co_return result;
}

} // namespace tarvo::ui
