#pragma once

#include "theme/tokens.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPalette>
#include <QPointF>
#include <QString>
#include <QVector>

#include <optional>

namespace tarvo::theme {

enum class Brightness { light, dark };

// One text style: family, size and line height in logical pixels, weight 100..900, colour.
struct TextStyle {
    QString family;
    double size = 14;
    int weight = 400;
    double letterSpacing = 0;
    double height = 1; // line height as a multiple of the size
    QColor color;

    QFont font() const;
    TextStyle withSize(double newSize) const;
    TextStyle withWeight(int newWeight) const;
    TextStyle withColor(const QColor& newColor) const;
    TextStyle withHeight(double newHeight) const;
    bool operator==(const TextStyle&) const = default;
};

// The fifteen styles of the type scale.
struct AppTextTheme {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
};

// The type scale in the app's families, every style in `colour`.
AppTextTheme buildAppTextTheme(const QColor& colour);

// The colour roles the standard widgets are styled from.
struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor onSurfaceVariant;
    QColor outline, outlineVariant;
    QColor shadow, scrim;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor surfaceTint;
};

// The colour tokens of a theme, for the app's own components.
struct AppColors {
    ColorTokens tokens;

    // `colour` at opacity 0.12 over the set's card colour (opaque).
    QColor tintOf(const QColor& colour) const;
    QColor primaryTint() const { return tintOf(tokens.primary); }
    QColor successTint() const { return tintOf(tokens.success); }
    QColor warningTint() const { return tintOf(tokens.warning); }
    QColor infoTint() const { return tintOf(tokens.info); }

    // Interpolated towards `other` at t; without another, this one.
    AppColors lerp(const AppColors* other, double t) const;
    bool operator==(const AppColors&) const = default;
};

struct BoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    bool operator==(const BoxShadow&) const = default;
};

struct AppEffects {
    // Top-left to bottom-right through these two colours.
    QColor gradientStart;
    QColor gradientEnd;
    QVector<BoxShadow> shadowLarge;
    QVector<BoxShadow> shadowSmall;

    static AppEffects fromColors(const QColor& foreground, const QColor& primary);
    // The gradient over a box of the given size.
    QLinearGradient brandGradient(const QRectF& box) const;
    AppEffects lerp(const AppEffects* other, double t) const;
    bool operator==(const AppEffects&) const = default;
};

struct AppMetrics {
    SpacingScale spacing;
    RadiusScale radii;

    AppMetrics lerp(const AppMetrics* other, double t) const;
    bool operator==(const AppMetrics&) const = default;
};

// A theme: colour roles, text styles, the standard widgets' palette and style sheet, and the
// three extensions the app's components read. A theme not made by buildAppTheme has no extensions.
struct AppTheme {
    Brightness brightness = Brightness::light;
    ColorScheme scheme;
    AppTextTheme text;
    std::optional<AppColors> colors;
    std::optional<AppEffects> effects;
    std::optional<AppMetrics> metrics;

    QPalette palette() const;
    // The style sheet for the standard widgets (buttons, fields, lists, tabs, menus, scroll bars,
    // check boxes, switches, date pickers), generated from the tokens.
    QString styleSheet() const;
};

AppTheme buildAppTheme(Brightness brightness, const ColorTokens& tokens);

// The two themes of the brand; each call builds a new theme.
struct BrandThemeMaterialX {
    static AppTheme light();
    static AppTheme dark();
};

// Component settings shared between the style sheet and the app's own components.
namespace themeconst {
inline constexpr double dialogRadius = 20;
inline constexpr double sheetRadius = 20;
inline constexpr double checkboxRadius = 4;
inline constexpr double focusedOutlineWidth = 1.5;
inline constexpr double navigationBarHeight = 64;
} // namespace themeconst

} // namespace tarvo::theme
