/*
 * Holds the light and dark colour sets, the radius and spacing scales, and the colour arithmetic
 * that blends, fades and compares them. Each set is built once, on first use, and handed out by
 * const reference. colorTokenList() pairs each colour field with its name through a member
 * pointer, and both ColorTokens::lerp and operator== walk that list instead of naming the fields.
 * The struct, the two value tables and the list therefore have to change together. The scales have
 * fixed fields and are interpolated one by one through lerpDouble.
 */
#include "theme/tokens.h"

#include <algorithm>
#include <cmath>

namespace tarvo::theme {

namespace {

QColor argb(quint32 value)
{
    // fromRgba keeps the top byte as alpha, while the QColor constructor that takes a QRgb would
    // ignore it and make the colour opaque.
    return QColor::fromRgba(value);
}

// The values follow the brand's table with these changes, so that every text reads at 4.5:1 or
// more on the surfaces and tints it is drawn on and focus never looks like an error: light
// success, warning and info are darker (as text on their own tint they read at 3.2 to 4.1:1);
// `ring` is blue in both sets (red rings looked like fields in error); dark `destructive` is a
// lighter red with dark text on it (the brand red read at 3.6:1 as error text on dark surfaces).
ColorTokens makeLight()
{
    // The values are matched to the fields of ColorTokens by position alone: the first is
    // background, the second foreground, the last chart5. Two swapped values still compile, so a
    // field added or moved in the struct needs the same change here and in makeDark().
    return ColorTokens{
        argb(0xFFFAFAFA), argb(0xFF17181A), argb(0xFFFFFFFF), argb(0xFF17181A), argb(0xFFFFFFFF),
        argb(0xFF17181A), argb(0xFFC9201A), argb(0xFFFFFFFF), argb(0xFFF0F0F1), argb(0xFF17181A),
        argb(0xFFF0F0F1), argb(0xFF5C5F66), argb(0xFFFDECEB), argb(0xFFC9201A), argb(0xFFC9201A),
        argb(0xFFFFFFFF), argb(0xFF177548), argb(0xFFFFFFFF), argb(0xFF8C5A0C), argb(0xFFFFFFFF),
        argb(0xFF2160C4), argb(0xFFFFFFFF), argb(0xFFE8E9EB), argb(0xFFD6D8DB), argb(0xFF2160C4),
        argb(0xFFC9201A), argb(0xFF2A6FDB), argb(0xFF1F8A5B), argb(0xFFB7791F), argb(0xFF7A5EA8),
    };
}

ColorTokens makeDark()
{
    return ColorTokens{
        argb(0xFF131416), argb(0xFFF2F2F3), argb(0xFF1C1D20), argb(0xFFF2F2F3), argb(0xFF1C1D20),
        argb(0xFFF2F2F3), argb(0xFFE0261F), argb(0xFFFFFFFF), argb(0xFF26282C), argb(0xFFF2F2F3),
        argb(0xFF26282C), argb(0xFF9CA0A6), argb(0xFF2A1614), argb(0xFFFF8A85), argb(0xFFFF6B63),
        argb(0xFF2B0705), argb(0xFF4CBF8B), argb(0xFF052E16), argb(0xFFE0A93A), argb(0xFF2A1D00),
        argb(0xFF6BA5F5), argb(0xFF0A1A33), argb(0xFF2A2C30), argb(0xFF34363B), argb(0xFF6BA5F5),
        argb(0xFFE0261F), argb(0xFF6BA5F5), argb(0xFF4CBF8B), argb(0xFFE0A93A), argb(0xFFB39DDB),
    };
}

// Works out one 0..255 channel for lerpColor. From 0 to 255 at t = 0.5 the value is 127.5, which
// gives 127. A t outside 0..1 overshoots: from 10 to 0 at t = 1.5 it is -5, which the clamp turns
// into 0.
int lerpChannel(int a, int b, double t)
{
    // Truncation toward zero, then clamped, as the colour interpolation of the screens does.
    const double v = a + (b - a) * t;
    return std::clamp(static_cast<int>(v), 0, 255);
}

} // namespace

const ColorTokens& ColorTokens::light()
{
    // A static inside the function is built on the first call, under the language's thread-safe
    // initialisation, and the reference stays valid until the program ends.
    static const ColorTokens tokens = makeLight();
    return tokens;
}

const ColorTokens& ColorTokens::dark()
{
    static const ColorTokens tokens = makeDark();
    return tokens;
}

const std::array<ColorTokenInfo, 30>& colorTokenList()
{
    // The array's size is fixed at thirty. With fewer entries the rest would hold null names and
    // null member pointers, which lerp and operator== would then follow. A field that is in the
    // struct but not here would stay an invalid colour after lerp and be ignored by the
    // comparison.
    static const std::array<ColorTokenInfo, 30> list{{
        {"background", &ColorTokens::background},
        {"foreground", &ColorTokens::foreground},
        {"card", &ColorTokens::card},
        {"cardForeground", &ColorTokens::cardForeground},
        {"popover", &ColorTokens::popover},
        {"popoverForeground", &ColorTokens::popoverForeground},
        {"primary", &ColorTokens::primary},
        {"primaryForeground", &ColorTokens::primaryForeground},
        {"secondary", &ColorTokens::secondary},
        {"secondaryForeground", &ColorTokens::secondaryForeground},
        {"muted", &ColorTokens::muted},
        {"mutedForeground", &ColorTokens::mutedForeground},
        {"accent", &ColorTokens::accent},
        {"accentForeground", &ColorTokens::accentForeground},
        {"destructive", &ColorTokens::destructive},
        {"destructiveForeground", &ColorTokens::destructiveForeground},
        {"success", &ColorTokens::success},
        {"successForeground", &ColorTokens::successForeground},
        {"warning", &ColorTokens::warning},
        {"warningForeground", &ColorTokens::warningForeground},
        {"info", &ColorTokens::info},
        {"infoForeground", &ColorTokens::infoForeground},
        {"border", &ColorTokens::border},
        {"input", &ColorTokens::input},
        {"ring", &ColorTokens::ring},
        {"chart1", &ColorTokens::chart1},
        {"chart2", &ColorTokens::chart2},
        {"chart3", &ColorTokens::chart3},
        {"chart4", &ColorTokens::chart4},
        {"chart5", &ColorTokens::chart5},
    }};
    return list;
}

ColorTokens ColorTokens::lerp(const ColorTokens& a, const ColorTokens& b, double t)
{
    // The colours start out invalid; the loop fills them all because the list covers each field.
    ColorTokens out;
    for (const auto& token : colorTokenList())
        out.*token.member = lerpColor(a.*token.member, b.*token.member, t);
    return out;
}

bool ColorTokens::operator==(const ColorTokens& other) const
{
    for (const auto& token : colorTokenList()) {
        // Comparing rgba() looks at the 8-bit channels only. QColor's own comparison also counts
        // the colour model and the finer 16-bit values, so two colours that look alike could
        // differ there.
        if ((this->*token.member).rgba() != (other.*token.member).rgba())
            return false;
    }
    return true;
}

const RadiusScale& RadiusScale::standard()
{
    // The empty braces take the default values written at the fields in the header, so those are
    // the one place to change the standard scale.
    static const RadiusScale scale{};
    return scale;
}

RadiusScale RadiusScale::lerp(const RadiusScale& a, const RadiusScale& b, double t)
{
    // These are positional too, in the order small, medium, large, full. Halfway between radii of
    // 10 and 16 the result is 13, and fractions are kept.
    return RadiusScale{lerpDouble(a.small, b.small, t), lerpDouble(a.medium, b.medium, t),
                       lerpDouble(a.large, b.large, t), lerpDouble(a.full, b.full, t)};
}

const SpacingScale& SpacingScale::standard()
{
    static const SpacingScale scale{};
    return scale;
}

SpacingScale SpacingScale::lerp(const SpacingScale& a, const SpacingScale& b, double t)
{
    return SpacingScale{lerpDouble(a.xxs, b.xxs, t), lerpDouble(a.xs, b.xs, t), lerpDouble(a.sm, b.sm, t),
                        lerpDouble(a.md, b.md, t),   lerpDouble(a.lg, b.lg, t), lerpDouble(a.xl, b.xl, t),
                        lerpDouble(a.xxl, b.xxl, t), lerpDouble(a.xxxl, b.xxxl, t)};
}

QColor withOpacity(const QColor& colour, double opacity)
{
    QColor out = colour;
    // Opacity is held to 0..1 first, so alpha stays in range. The result is rounded, not
    // truncated: 0.5 gives 127.5 and so 128. An alpha the colour already had is replaced, not
    // multiplied.
    out.setAlpha(static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0)));
    return out;
}

QColor alphaBlend(const QColor& top, const QColor& bottom)
{
    const int alpha = top.alpha();
    // A fully transparent top leaves the bottom as it is. Returning here also keeps outAlpha above
    // zero in the divisions further down.
    if (alpha == 0)
        return bottom;
    const int invAlpha = 255 - alpha;
    int backAlpha = bottom.alpha();
    if (backAlpha == 255) {
        // On an opaque bottom the two weights add up to 255 and the result is opaque. Black at
        // alpha 128 over white gives (0 + 127 * 255) / 255 = 127 in each channel.
        return QColor((alpha * top.red() + invAlpha * bottom.red()) / 255,
                      (alpha * top.green() + invAlpha * bottom.green()) / 255,
                      (alpha * top.blue() + invAlpha * bottom.blue()) / 255, 255);
    }
    // The bottom counts only as far as the top lets it through. With both alphas at 128 it keeps
    // 128 * 127 / 255 = 63, so the result has alpha 191 and each channel is the average weighted
    // by 128 and 63.
    backAlpha = (backAlpha * invAlpha) / 255;
    const int outAlpha = alpha + backAlpha;
    return QColor((top.red() * alpha + bottom.red() * backAlpha) / outAlpha,
                  (top.green() * alpha + bottom.green() * backAlpha) / outAlpha,
                  (top.blue() * alpha + bottom.blue() * backAlpha) / outAlpha, outAlpha);
}

QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB curve, because luminance is a weighted sum of linear light. Alpha plays
        // no part, so a translucent colour has to be blended onto its surface first, for instance
        // with alphaBlend.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Putting the lighter colour on top makes the order of the arguments irrelevant. Black and
    // white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double lerpDouble(double a, double b, double t)
{
    // t is not clamped here, so a value outside 0..1 goes past a or b, unlike in lerpColor.
    return a + (b - a) * t;
}

} // namespace tarvo::theme
