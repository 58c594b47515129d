/*
 * Supplies components with theme values and draws their shared shapes, shadows and icons. The
 * theme getters go through themeFor(), which substitutes a light theme when none is found, so
 * callers get a usable reference. paintIcon() first has its name resolved by iconGlyphName(),
 * which remembers results. The animation switch, the count of missed lookups and the icon cache
 * are shared by the whole process without locking, so callers must stay on one thread.
 */
#include "ui/paint.h"

#include "theme/fonts.h"
#include "theme/theme_access.h"

#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <QtDebug>

#include <algorithm>

namespace tarvo::ui {

namespace {
bool g_instant = false;
int g_unthemedLookups = 0;

const theme::AppTheme& fallbackTheme()
{
    // Built on first use and kept until the program ends, so references into it stay valid for
    // callers.
    static const theme::AppTheme theme = theme::BrandThemeMaterialX::light();
    return theme;
}

const theme::AppTheme& themeFor(const QWidget* widget)
{
    const theme::AppTheme* theme = theme::findAppTheme(widget);
    // A theme without colours or metrics counts as none, because the getters below dereference
    // both unchecked.
    if (theme && theme->colors && theme->metrics)
        return *theme;
    // Every miss is counted, while the warning appears only for the first.
    ++g_unthemedLookups;
    static bool warned = false;
    if (!warned) {
        warned = true;
        qWarning("ui: a component is drawn under no app theme; using the light theme");
    }
    return fallbackTheme();
}
} // namespace

int unthemedLookups()
{
    return g_unthemedLookups;
}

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
    // A radius of 16 on a 100 x 20 rectangle becomes 10, so opposite corners never overlap.
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath topRoundedRect(const QRectF& rect, double radius)
{
    // The height is not halved, as only one corner lies on each side: 100 x 20 with radius 16
    // keeps 16.
    const double r = std::min({radius, rect.width() / 2, rect.height()});
    QPainterPath path;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + r);
    // Angles run counter-clockwise from three o'clock, so 180 with a sweep of -90 goes from the
    // left edge to the top; the second arc goes on from the top to the right edge.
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
    // At least one layer is drawn, which also keeps the divisions by steps valid when the blur is
    // below 2.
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
        // Points pass through these in reverse order: the shape's centre moves to the origin, is
        // scaled there, then returns with the shadow's offset. Scaling about any other point would
        // shift the layer.
        t.translate(bounds.center().x() + shadow.offset.x(), bounds.center().y() + shadow.offset.y());
        t.scale(sx, sy);
        t.translate(-bounds.center().x(), -bounds.center().y());
        painter.setBrush(c);
        painter.drawPath(t.map(shape));
    }
    painter.restore();
}

namespace {

// Whether the icon font turns `name` into one glyph of its own.
bool isIconGlyph(const QString& name)
{
    // The name is shaped as ordinary text. A ligature joins it into a single glyph, while an
    // unknown name stays several letters; glyph index 0 marks a character the font lacks.
    QTextLayout layout(name, theme::iconFont(24));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    qsizetype glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 index : run.glyphIndexes()) {
            if (index == 0)
                return false;
            ++glyphs;
        }
    }
    return glyphs == 1;
}

} // namespace

QString iconGlyphName(const QString& name)
{
    // Returned before the cache is touched, so names asked for before the icon font loads are
    // resolved properly later.
    if (name.isEmpty() || !theme::appFontFamilies().iconsLoaded)
        return name;
    static QHash<QString, QString> resolved;
    if (auto it = resolved.constFind(name); it != resolved.constEnd())
        return *it;
    QString glyph;
    if (isIconGlyph(name)) {
        glyph = name;
    } else {
        // Only the regular style is installed: a styled name draws as its regular glyph.
        static const QLatin1String styles[] = {QLatin1String("_outlined"), QLatin1String("_rounded"),
                                               QLatin1String("_sharp"), QLatin1String("_two_tone")};
        QString base = name;
        // Each pass strips one suffix and tries the rest, so "check_rounded_outlined" is tried as
        // "check_rounded", then "check". It ends at the first match or when no suffix is left.
        for (bool stripped = true; stripped && glyph.isEmpty();) {
            stripped = false;
            for (QLatin1String style : styles) {
                if (base.endsWith(style)) {
                    base.chop(style.size());
                    stripped = true;
                    if (isIconGlyph(base))
                        glyph = base;
                    break;
                }
            }
        }
        if (glyph.isEmpty())
            qWarning("ui: the icon font has no icon named \"%s\"; nothing is drawn", qPrintable(name));
    }
    // Failures are stored too, as an empty string, so an unknown name is neither shaped nor warned
    // about again.
    resolved.insert(name, glyph);
    return glyph;
}

void paintIcon(QPainter& painter, const QRectF& box, const QString& name, const QColor& colour, double size)
{
    const QString ligature = iconGlyphName(name);
    if (ligature.isEmpty())
        return;
    painter.save();
    painter.setFont(theme::iconFont(size));
    painter.setPen(colour);
    // The square depends on the box's centre alone: size 24 in a 40 x 40 box at the origin starts
    // at 8, 8.
    const QRectF square(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    painter.drawText(square, Qt::AlignCenter, ligature);
    painter.restore();
}

} // namespace tarvo::ui
