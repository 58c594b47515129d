#pragma once

#include "theme/tokens.h"
#include "ui/ink_widget.h"

#include <QString>

class QVariantAnimation;

namespace tarvo::ui {

enum class AppButtonVariant { primary, secondary, tint, ghost };
enum class AppButtonSize { small, medium, large };

struct AppButtonMetrics {
    double height;
    double padding; // left and right
    double fontSize;
    double iconSize;
    double gap;
    double radius;
};
AppButtonMetrics appButtonMetrics(AppButtonSize size, const theme::RadiusScale& radii);

// The text button of the till screens. Enabled means it has an action: a disabled button does
// not fire. While loading it shows only a spinner and takes no presses, keeping its colours.
// `clicked` fires on a click, Enter, Return or Space.
class AppButton : public InkWidget {
    Q_OBJECT
public:
    explicit AppButton(const QString& label, AppButtonVariant variant = AppButtonVariant::primary,
                       AppButtonSize size = AppButtonSize::medium, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    // Icons are Material Icons ligature names; empty for none.
    void setLeadingIcon(const QString& icon);
    void setTrailingIcon(const QString& icon);
    QString leadingIcon() const { return m_leading; }
    QString trailingIcon() const { return m_trailing; }
    AppButtonVariant variant() const { return m_variant; }
    void setVariant(AppButtonVariant variant);
    AppButtonSize buttonSize() const { return m_size; }
    void setButtonSize(AppButtonSize size);
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading);
    bool expands() const { return m_expand; }
    // Fill the width the parent offers instead of following the content.
    void setExpand(bool expand);

    bool acceptsTaps() const override;
    void addAccessibleState(QAccessible::State& state) const override;

    // The colours in use now (an invalid colour where the variant has none).
    QColor foregroundColor() const;
    QColor backgroundColor() const;
    QColor outlineColor() const;
    // The label as drawn at the current width (cut with an ellipsis when it does not fit).
    QString displayedLabel() const;
    bool showsSpinner() const { return m_loading; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kSpinnerTurnMs = 1333;

protected:
    double inkRadius() const override;
    bool focusRingNeedsGap() const override;
    QColor inkColor() const override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AppButtonMetrics metrics() const;
    QFont labelFont() const;
    bool disabledLook() const;
    void refresh();
    void updateSpinner();

    QString m_label;
    QString m_leading;
    QString m_trailing;
    AppButtonVariant m_variant;
    AppButtonSize m_size;
    bool m_loading = false;
    bool m_expand = false;
    double m_spin = 0;
    QVariantAnimation* m_spinner = nullptr;
};

// A circular indeterminate progress indicator drawn by a painter (used by the buttons).
void paintSpinner(QPainter& painter, const QRectF& square, const QColor& colour, double strokeWidth, double phase);

} // namespace tarvo::ui
