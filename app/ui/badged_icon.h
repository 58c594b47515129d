#pragma once

#include "theme/tokens.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace tarvo::ui {

class CountBadge;

// An icon that carries a count badge at its top-right corner while the count is above 0 (an
// absent count counts 0). The widget leaves room around the icon for the badge.
class BadgedIcon : public QWidget {
    Q_OBJECT
public:
    explicit BadgedIcon(const QString& icon, double iconSize = 24, QWidget* parent = nullptr);

    QString icon() const { return m_icon; }
    void setIcon(const QString& icon);
    // The icon's colour token (foreground at first), followed through theme switches.
    void setColorToken(theme::ColorToken colour);
    // A fixed colour in place of the token; an invalid colour goes back to the token.
    void setColor(const QColor& colour);
    QColor color() const;
    std::optional<int> count() const { return m_count; }
    void setCount(std::optional<int> count);
    // Whether the badge shows now.
    bool showsBadge() const;
    CountBadge* badge() const { return m_badge; }
    // Where the icon is drawn inside the widget.
    QRectF iconRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kBadgeRoom = 12;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBadge();

    QString m_icon;
    double m_iconSize;
    theme::ColorToken m_token = &theme::ColorTokens::foreground;
    QColor m_color;
    std::optional<int> m_count;
    CountBadge* m_badge;
};

} // namespace tarvo::ui
