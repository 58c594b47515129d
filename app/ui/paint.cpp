#include "ui/paint.h"

#include "theme/fonts.h"
#include "theme/theme_access.h"

#include <QPainter>
#include <QtDebug>

#include <algorithm>

namespace tarvo::ui {

namespace {
bool g_instant = false;

const theme::AppTheme& fallbackTheme()
{
    static const theme::AppTheme theme = theme::BrandThemeMaterialX::light();
    return theme;
}

const theme::AppTheme& themeFor(const QWidget* widget)
{
    const theme::AppTheme* theme = theme::findAppTheme(widget);
    if (theme && theme->colors && theme->metrics)
        return *theme;
    static bool warned = false;
    if (!warned) {
        warned = true;
        qWarning("ui: a component is drawn under no app theme; using the light theme");
    }
    return fallbackTheme();
}
} // namespace

bool Animations::instant()
{
    return g_instant;
}

void Animations::setInstant(bool instant)
{
    g_instant = instant;
}

int Animations::duration(int ms)
{
    return g_instant ? 0 : ms;
}

const theme::AppTextTheme& textStyles()
{
    static const theme::AppTextTheme styles = theme::buildAppTextTheme(QColor());
    return styles;
}

const theme::ColorTokens& tokensFor(const QWidget* widget)
{
    return themeFor(widget).colors->tokens;
}

const theme::AppColors& colorsFor(const QWidget* widget)
{
    return *themeFor(widget).colors;
}

const theme::RadiusScale& radiiFor(const QWidget* widget)
{
    return themeFor(widget).metrics->radii;
}

const theme::ColorScheme& schemeFor(const QWidget* widget)
{
    return themeFor(widget).scheme;
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath topRoundedRect(const QRectF& rect, double radius)
{
    const double r = std::min({radius, rect.width() / 2, rect.height()});
    QPainterPath path;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + r);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(rect.right() - r, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const theme::BoxShadow& shadow)
{
    if (shadow.color.alpha() == 0)
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    const int steps = std::max(1, static_cast<int>(shadow.blurRadius / 2));
    const QRectF bounds = shape.boundingRect();
    for (int i = steps; i >= 1; --i) {
        // Each layer grows by part of the blur; their alphas add up to about the shadow's alpha.
        const double grow = shadow.blurRadius * i / (2.0 * steps);
        QColor c = shadow.color;
        c.setAlphaF(shadow.color.alphaF() / steps);
        const double sx = bounds.width() > 0 ? (bounds.width() + 2 * grow) / bounds.width() : 1;
        const double sy = bounds.height() > 0 ? (bounds.height() + 2 * grow) / bounds.height() : 1;
        QTransform t;
        t.translate(bounds.center().x() + shadow.offset.x(), bounds.center().y() + shadow.offset.y());
        t.scale(sx, sy);
        t.translate(-bounds.center().x(), -bounds.center().y());
        painter.setBrush(c);
        painter.drawPath(t.map(shape));
    }
    painter.restore();
}

void paintIcon(QPainter& painter, const QRectF& box, const QString& ligature, const QColor& colour, double size)
{
    if (ligature.isEmpty())
        return;
    painter.save();
    painter.setFont(theme::iconFont(size));
    painter.setPen(colour);
    const QRectF square(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    painter.drawText(square, Qt::AlignCenter, ligature);
    painter.restore();
}

} // namespace tarvo::ui
