#pragma once

#include "theme/app_theme.h"
#include "theme/tokens.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <cmath>

class QPainter;
class QWidget;

namespace tarvo::ui {

// A length in pixels rounded up, so text measured in fractions is never cut.
inline int ceilInt(double v)
{
    return static_cast<int>(std::ceil(v));
}

// Durations of the components' animations go through here, so tests can make them instant.
class Animations {
public:
    static bool instant();
    static void setInstant(bool instant);
    // `ms`, or 0 while animations are instant.
    static int duration(int ms);
};

// The text styles of the app (their families and sizes do not change with light or dark).
const theme::AppTextTheme& textStyles();

// The colour tokens that apply to `widget`. Components never fail to draw: under no app theme they
// use the light set and say so once on the debug console.
const theme::ColorTokens& tokensFor(const QWidget* widget);
const theme::AppColors& colorsFor(const QWidget* widget);
const theme::RadiusScale& radiiFor(const QWidget* widget);
const theme::ColorScheme& schemeFor(const QWidget* widget);
// How many times a component looked for its theme and found none (it should look only once it is
// shown or painted, inside a themed window).
int unthemedLookups();

// A rounded rectangle whose radius is held to half its shorter side (a stadium at most).
QPainterPath roundedRect(const QRectF& rect, double radius);
// Only the top corners rounded.
QPainterPath topRoundedRect(const QRectF& rect, double radius);
// A soft shadow under `shape`, drawn as layered translucent copies spread over the blur radius.
void paintShadow(QPainter& painter, const QPainterPath& shape, const theme::BoxShadow& shadow);
// The ligature that draws the icon `name`: the name itself when the icon font has it, else the
// regular glyph of a styled name ("shopping_cart_outlined", "check_rounded" draw as "shopping_cart",
// "check"), else empty (warned once per name). While the icon font is missing, the name as given.
QString iconGlyphName(const QString& name);
// A Material Icons glyph by name (see iconGlyphName), centred in `box`.
void paintIcon(QPainter& painter, const QRectF& box, const QString& name, const QColor& colour, double size);

} // namespace tarvo::ui
