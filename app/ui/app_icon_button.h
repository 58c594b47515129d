#pragma once

#include "ui/ink_widget.h"

#include <QString>

namespace tarvo::ui {

enum class AppIconButtonVariant { ghost, outline };

// A 40 x 40 square button holding one icon. Enabled means it has an action.
class AppIconButton : public InkWidget {
    Q_OBJECT
public:
    explicit AppIconButton(const QString& icon, AppIconButtonVariant variant = AppIconButtonVariant::ghost,
                           QWidget* parent = nullptr);

    QString icon() const { return m_icon; }
    void setIcon(const QString& icon);
    AppIconButtonVariant variant() const { return m_variant; }
    void setVariant(AppIconButtonVariant variant);
    // Shown as the tooltip and read as the accessible name; empty for none.
    void setTooltip(const QString& tooltip);

    QColor outlineColor() const;
    // The icon's colour now: `foreground`, dimmed while the button has no action.
    QColor iconColor() const;
    QSize sizeHint() const override { return QSize(40, 40); }

    static constexpr double kSide = 40;
    static constexpr double kIconSize = 18;
    static constexpr double kDisabledOpacity = 0.38;

protected:
    double inkRadius() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    AppIconButtonVariant m_variant;
};

} // namespace tarvo::ui
