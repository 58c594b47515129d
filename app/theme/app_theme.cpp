/*
 * Turns a set of colour tokens into a theme and supplies the arithmetic for tinting, shading and
 * interpolating its parts. buildAppTheme brings it together: it maps tokens to colour roles,
 * builds the text styles from the loaded font families and fills in the colour, effect and metric
 * extensions. palette() then translates the finished scheme into Qt's palette roles. The lerp
 * methods blend two extensions at t and return the current one unchanged when the other is null.
 */
#include "theme/app_theme.h"

#include "theme/fonts.h"

namespace tarvo::theme {

namespace {

constexpr double kTintOpacity = 0.12;

// Takes the line height in pixels and stores it as a ratio, so size 16 with line height 24 gives
// 1.5. The fields are filled by position and in another order than these parameters: weight and
// letter spacing come before height.
TextStyle style(const QString& family, double size, double lineHeight, int weight, double letterSpacing,
                const QColor& colour)
{
    return TextStyle{family, size, weight, letterSpacing, lineHeight / size, colour};
}

// At 0.12, a colour channel of 0 over a base of 255 comes out near 224. The base must be opaque
// for the tint to be opaque.
QColor tintOver(const QColor& colour, const QColor& base)
{
    return alphaBlend(withOpacity(colour, kTintOpacity), base);
}

// The missing side borrows its partner's offset and blur, so only its opacity changes. With one
// shadow in `a` and two in `b`, the second starts at alpha 0 already in its place and is halfway
// to its full alpha at t = 0.5.
QVector<BoxShadow> lerpShadows(const QVector<BoxShadow>& a, const QVector<BoxShadow>& b, double t)
{
    // Pairwise; a shadow without a partner fades in or out.
    QVector<BoxShadow> out;
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        BoxShadow from = i < a.size() ? a[i] : BoxShadow{withOpacity(b[i].color, 0), b[i].offset, b[i].blurRadius};
        BoxShadow to = i < b.size() ? b[i] : BoxShadow{withOpacity(a[i].color, 0), a[i].offset, a[i].blurRadius};
        out.push_back(BoxShadow{lerpColor(from.color, to.color, t),
                                QPointF(lerpDouble(from.offset.x(), to.offset.x(), t),
                                        lerpDouble(from.offset.y(), to.offset.y(), t)),
                                lerpDouble(from.blurRadius, to.blurRadius, t)});
    }
    return out;
}

} // namespace

// QFont has no place for line height or colour, so code that draws with this font must apply those
// two fields itself.
QFont TextStyle::font() const
{
    return makeFont(family, size, weight, letterSpacing);
}

// The height ratio is kept, so the line height in pixels scales along: 16 at 1.5 is 24, and
// withSize(20) makes it 30.
TextStyle TextStyle::withSize(double newSize) const
{
    TextStyle s = *this;
    s.size = newSize;
    return s;
}

TextStyle TextStyle::withWeight(int newWeight) const
{
    TextStyle s = *this;
    s.weight = newWeight;
    return s;
}

TextStyle TextStyle::withColor(const QColor& newColor) const
{
    TextStyle s = *this;
    s.color = newColor;
    return s;
}

// Expects a multiple of the size, not pixels: for a 14 px style, 2 means lines of 28 px.
TextStyle TextStyle::withHeight(double newHeight) const
{
    TextStyle s = *this;
    s.height = newHeight;
    return s;
}

AppTextTheme buildAppTextTheme(const QColor& colour)
{
    // The first call loads the fonts and fixes the family names for the whole run, so no theme
    // should be built before the QGuiApplication exists.
    const AppFontFamilies& fonts = appFontFamilies();
    const QString& display = fonts.display;
    const QString& body = fonts.body;
    AppTextTheme t;
    // Sizes, line heights and default letter spacing of the Material Design 3 type scale.
    t.displayLarge = style(display, 57, 64, 400, -0.5, colour);
    t.displayMedium = style(display, 45, 52, 400, -0.5, colour);
    t.displaySmall = style(display, 36, 44, 700, -0.5, colour);
    t.headlineLarge = style(display, 32, 40, 700, -0.5, colour);
    t.headlineMedium = style(display, 28, 36, 700, -0.5, colour);
    t.headlineSmall = style(display, 24, 32, 700, -0.5, colour);
    t.titleLarge = style(display, 22, 28, 700, -0.25, colour);
    t.titleMedium = style(display, 16, 24, 600, 0.15, colour);
    t.titleSmall = style(display, 14, 20, 600, 0.1, colour);
    t.bodyLarge = style(body, 16, 24, 400, 0.5, colour);
    t.bodyMedium = style(body, 14, 20, 400, 0.25, colour);
    t.bodySmall = style(body, 12, 16, 400, 0.4, colour);
    t.labelLarge = style(body, 14, 20, 600, 0.1, colour);
    t.labelMedium = style(body, 12, 16, 500, 0.5, colour);
    t.labelSmall = style(body, 11, 16, 500, 0.5, colour);
    return t;
}

// Blends over card, whereas the container roles in buildAppTheme blend over background, so one
// colour can give two different tints.
QColor AppColors::tintOf(const QColor& colour) const
{
    return tintOver(colour, tokens.card);
}

AppColors AppColors::lerp(const AppColors* other, double t) const
{
    if (!other)
        return *this;
    return AppColors{ColorTokens::lerp(tokens, other->tokens, t)};
}

AppEffects AppEffects::fromColors(const QColor& foreground, const QColor& primary)
{
    AppEffects e;
    e.gradientStart = primary;
    // A fifth of black over the primary: a channel of 200 ends at 160.
    e.gradientEnd = alphaBlend(withOpacity(Qt::black, 0.2), primary);
    e.shadowLarge = {BoxShadow{withOpacity(foreground, 0.1), QPointF(0, 8), 24}};
    e.shadowSmall = {BoxShadow{withOpacity(foreground, 0.06), QPointF(0, 2), 12}};
    return e;
}

// The end points are the box's own corners, so `box` must be in the coordinates the painter uses,
// and a gradient made for one rectangle no longer fits once that rectangle moves or resizes.
QLinearGradient AppEffects::brandGradient(const QRectF& box) const
{
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, gradientStart);
    g.setColorAt(1, gradientEnd);
    return g;
}

AppEffects AppEffects::lerp(const AppEffects* other, double t) const
{
    if (!other)
        return *this;
    AppEffects e;
    e.gradientStart = lerpColor(gradientStart, other->gradientStart, t);
    e.gradientEnd = lerpColor(gradientEnd, other->gradientEnd, t);
    e.shadowLarge = lerpShadows(shadowLarge, other->shadowLarge, t);
    e.shadowSmall = lerpShadows(shadowSmall, other->shadowSmall, t);
    return e;
}

AppMetrics AppMetrics::lerp(const AppMetrics* other, double t) const
{
    if (!other)
        return *this;
    return AppMetrics{SpacingScale::lerp(spacing, other->spacing, t), RadiusScale::lerp(radii, other->radii, t)};
}

// `brightness` is only stored, in the theme and in its scheme, and selects no colour; the caller
// must pass the token set that matches it.
AppTheme buildAppTheme(Brightness brightness, const ColorTokens& tokens)
{
    AppTheme theme;
    theme.brightness = brightness;
    ColorScheme& s = theme.scheme;
    const QColor& bg = tokens.background;
    s.brightness = brightness;
    s.primary = tokens.primary;
    s.onPrimary = tokens.primaryForeground;
    s.primaryContainer = tintOver(tokens.primary, bg);
    s.onPrimaryContainer = tokens.primary;
    s.secondary = tokens.secondary;
    s.onSecondary = tokens.secondaryForeground;
    s.secondaryContainer = tintOver(tokens.secondary, bg);
    // Text on this container takes the foreground token, while the primary, tertiary and error
    // containers use their own main colour for text.
    s.onSecondaryContainer = tokens.secondaryForeground;
    s.tertiary = tokens.accent;
    s.onTertiary = tokens.accentForeground;
    s.tertiaryContainer = tintOver(tokens.accent, bg);
    s.onTertiaryContainer = tokens.accent;
    s.error = tokens.destructive;
    s.onError = tokens.destructiveForeground;
    s.errorContainer = tintOver(tokens.destructive, bg);
    s.onErrorContainer = tokens.destructive;
    s.surface = tokens.background;
    s.onSurface = tokens.foreground;
    // The five container levels share four tokens: low and plain are both card, so moving a widget
    // between those two changes nothing visible, and lowest is the same colour as the surface.
    s.surfaceContainerLowest = tokens.background;
    s.surfaceContainerLow = tokens.card;
    s.surfaceContainer = tokens.card;
    s.surfaceContainerHigh = tokens.popover;
    s.surfaceContainerHighest = tokens.muted;
    s.onSurfaceVariant = tokens.mutedForeground;
    s.outline = tokens.border;
    s.outlineVariant = tokens.input;
    s.shadow = QColor(Qt::black);
    s.scrim = withOpacity(Qt::black, 0.54);
    s.inverseSurface = tokens.foreground;
    s.onInverseSurface = tokens.background;
    s.inversePrimary = tokens.primary;
    s.surfaceTint = QColor(Qt::transparent);

    theme.text = buildAppTextTheme(tokens.foreground);
    theme.colors = AppColors{tokens};
    theme.effects = AppEffects::fromColors(tokens.foreground, tokens.primary);
    theme.metrics = AppMetrics{SpacingScale::standard(), RadiusScale::standard()};
    return theme;
}

// Qt keeps separate colours for each group, so the roles are set three times. Only the text,
// button fill and button label roles differ when disabled. Active and inactive are identical, so a
// selection keeps its colour when the window loses focus.
QPalette AppTheme::palette() const
{
    const ColorScheme& s = scheme;
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? s.onSurfaceVariant : s.onSurface;
        p.setColor(group, QPalette::Window, s.surface);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, s.surfaceContainer);
        p.setColor(group, QPalette::AlternateBase, s.surfaceContainerHighest);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, s.onSurfaceVariant);
        p.setColor(group, QPalette::Button, disabled ? s.surfaceContainerHighest : s.primary);
        p.setColor(group, QPalette::ButtonText, disabled ? s.onSurfaceVariant : s.onPrimary);
        p.setColor(group, QPalette::BrightText, s.onError);
        p.setColor(group, QPalette::Highlight, s.primary);
        p.setColor(group, QPalette::HighlightedText, s.onPrimary);
        p.setColor(group, QPalette::Link, s.primary);
        p.setColor(group, QPalette::LinkVisited, s.primary);
        p.setColor(group, QPalette::ToolTipBase, s.inverseSurface);
        p.setColor(group, QPalette::ToolTipText, s.onInverseSurface);
        p.setColor(group, QPalette::Light, s.surfaceContainer);
        p.setColor(group, QPalette::Midlight, s.outline);
        p.setColor(group, QPalette::Mid, s.outlineVariant);
        p.setColor(group, QPalette::Dark, s.onSurfaceVariant);
        p.setColor(group, QPalette::Shadow, s.shadow);
    }
    return p;
}

AppTheme BrandThemeMaterialX::light()
{
    return buildAppTheme(Brightness::light, ColorTokens::light());
}

AppTheme BrandThemeMaterialX::dark()
{
    return buildAppTheme(Brightness::dark, ColorTokens::dark());
}

} // namespace tarvo::theme
