/*
 * Pins down the colour sets, scales and blending helpers that themes are built from, without
 * creating a widget. Tokens are reached through pointers to members, so one loop can apply the
 * same check to many of them in the light and the dark set. Readability is tested as a minimum
 * contrast, while blended and interpolated colours are compared with exact channel values. Those
 * values depend on fractions being dropped, whereas the radius and spacing scales keep theirs.
 */
#include "theme/tokens.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tarvo::theme;

// Every pair the components draw text with reads at 4.5:1 or more in both sets: the texts on the
// surfaces, the tones on the surfaces and on their own tints, the text colours on their fills.
// The focus ring is told from an error and stands out from the surfaces (3:1, as a control's edge).
TEST(ColorTokens, TextsReadAndFocusIsNotAnError)
{
    // The sets are visited by address, which also tells which one is being tested, as light() and
    // dark() return references to lasting objects.
    for (const auto* set : {&ColorTokens::light(), &ColorTokens::dark()}) {
        const ColorTokens& t = *set;
        const char* which = set == &ColorTokens::light() ? "light" : "dark";
        // Builds the tint as a 12% layer over the card, because a tone's text stands on that
        // blended colour and not on the card itself.
        const auto tint = [&t](const QColor& c) { return alphaBlend(withOpacity(c, 0.12), t.card); };
        // Four surfaces times six text colours give 24 pairs in each set. Changing one surface
        // therefore affects six contrasts at once.
        for (const QColor& surface : {t.background, t.card, t.muted, t.popover}) {
            for (const ColorToken text : {&ColorTokens::foreground, &ColorTokens::mutedForeground,
                                          &ColorTokens::destructive, &ColorTokens::success, &ColorTokens::warning,
                                          &ColorTokens::info}) {
                EXPECT_GE(contrastRatio(t.*text, surface), 4.5) << which << " " << (t.*text).name().toStdString()
                                                                 << " on " << surface.name().toStdString();
            }
        }
        for (const ColorToken tone : {&ColorTokens::destructive, &ColorTokens::success, &ColorTokens::warning,
                                      &ColorTokens::info})
            EXPECT_GE(contrastRatio(t.*tone, tint(t.*tone)), 4.5) << which << " " << (t.*tone).name().toStdString();
        // In each pair the text comes first and the fill it is drawn on second.
        const std::pair<ColorToken, ColorToken> onFills[] = {
            {&ColorTokens::primaryForeground, &ColorTokens::primary},
            {&ColorTokens::destructiveForeground, &ColorTokens::destructive},
            {&ColorTokens::accentForeground, &ColorTokens::accent},
            {&ColorTokens::secondaryForeground, &ColorTokens::secondary},
            {&ColorTokens::mutedForeground, &ColorTokens::muted},
        };
        for (const auto& [text, fill] : onFills)
            EXPECT_GE(contrastRatio(t.*text, t.*fill), 4.5) << which << " " << (t.*text).name().toStdString();
        EXPECT_NE(t.ring, t.destructive) << which;
        EXPECT_GE(contrastRatio(t.ring, t.card), 3.0) << which;
        EXPECT_GE(contrastRatio(t.ring, t.background), 3.0) << which;
    }
}

TEST(ColorTokens, EndpointsOfInterpolationAreTheSetsThemselves)
{
    const auto& light = ColorTokens::light();
    const auto& dark = ColorTokens::dark();
    const ColorTokens atZero = ColorTokens::lerp(light, dark, 0);
    const ColorTokens atOne = ColorTokens::lerp(light, dark, 1);
    // Comparing token by token names the one that differs; the comparison of whole sets further
    // down would only say that something does.
    for (const auto& token : colorTokenList()) {
        EXPECT_EQ((atZero.*token.member).rgba(), (light.*token.member).rgba()) << token.name;
        EXPECT_EQ((atOne.*token.member).rgba(), (dark.*token.member).rgba()) << token.name;
    }
    EXPECT_EQ(atZero, light);
    EXPECT_EQ(atOne, dark);
    // If the sets were equal, the checks at both ends would pass even if lerp ignored its
    // position.
    EXPECT_NE(light, dark);
}

TEST(ColorTokens, InterpolatesEachChannelAndTruncates)
{
    // background: 0xFFFAFAFA -> 0xFF131416 halfway: 250+(19-250)/2 = 134.5 -> 134, 135, 136.
    const ColorTokens mid = ColorTokens::lerp(ColorTokens::light(), ColorTokens::dark(), 0.5);
    // Green goes from 250 to 20 and blue from 250 to 22, which gives exactly 135 and 136. Only red
    // has a fraction to drop, so it alone tells truncating from rounding: 134 is 0x86, rounding up
    // would give 0x87.
    EXPECT_EQ(mid.background.rgba(), 0xFF868788u);
    // Alpha takes part too.
    EXPECT_EQ(lerpColor(QColor::fromRgba(0x00000000), QColor::fromRgba(0xFF0000FF), 0.5).rgba(), 0x7F00007Fu);
    // Beyond the ends the channels stay within 0..255.
    EXPECT_EQ(lerpColor(QColor::fromRgba(0xFF000000), QColor::fromRgba(0xFFFFFFFF), 1.5).rgba(), 0xFFFFFFFFu);
}

TEST(ColorTokens, ThirtyDistinctTokensWithTheBrandsSampleColours)
{
    std::set<std::string> names;
    for (const auto& token : colorTokenList())
        names.insert(token.name);
    // The set drops repeated names, so among thirty entries one that reuses another's name brings
    // the count below 30.
    EXPECT_EQ(names.size(), 30u);

    struct Case {
        ColorToken token;
        quint32 light;
        quint32 dark;
    };
    // Values are written as 0xAARRGGBB, the layout of rgba(). In the light set accentForeground
    // equals primary, but in the dark set they differ, so one cannot stand in for the other.
    const Case cases[] = {
        {&ColorTokens::background, 0xFFFAFAFA, 0xFF131416},
        {&ColorTokens::primary, 0xFFC9201A, 0xFFE0261F},
        {&ColorTokens::accentForeground, 0xFFC9201A, 0xFFFF8A85},
        {&ColorTokens::successForeground, 0xFFFFFFFF, 0xFF052E16},
        {&ColorTokens::warningForeground, 0xFFFFFFFF, 0xFF2A1D00},
        {&ColorTokens::ring, 0xFF2160C4, 0xFF6BA5F5},
        {&ColorTokens::chart5, 0xFF7A5EA8, 0xFFB39DDB},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((ColorTokens::light().*c.token).rgba(), c.light);
        EXPECT_EQ((ColorTokens::dark().*c.token).rgba(), c.dark);
    }
}

TEST(Scales, StandardValuesAndInterpolation)
{
    const RadiusScale& r = RadiusScale::standard();
    EXPECT_EQ(r.small, 10);
    EXPECT_EQ(r.medium, 12);
    EXPECT_EQ(r.large, 16);
    EXPECT_EQ(r.full, 999);
    EXPECT_EQ(RadiusScale::lerp(r, r, 0.5), r);

    const RadiusScale zero{0, 0, 0, 0};
    // Halfway from zero is half of each radius: 12 gives 6 and 999 gives 499.5, so the scales are
    // not rounded to whole pixels.
    const RadiusScale half = RadiusScale::lerp(zero, r, 0.5);
    EXPECT_DOUBLE_EQ(half.medium, 6);
    EXPECT_DOUBLE_EQ(half.full, 499.5);

    const SpacingScale& s = SpacingScale::standard();
    EXPECT_EQ(s.xxs, 4);
    EXPECT_EQ(s.xxxl, 40);
    // Each step is twice the standard one, so a quarter of the way adds a quarter: md is 16 + 16 *
    // 0.25 = 20 and xxl is 32 + 32 * 0.25 = 40.
    const SpacingScale doubled{8, 16, 24, 32, 40, 48, 64, 80};
    const SpacingScale quarter = SpacingScale::lerp(s, doubled, 0.25);
    EXPECT_DOUBLE_EQ(quarter.md, 20);
    EXPECT_DOUBLE_EQ(quarter.xxl, 40);
    EXPECT_EQ(SpacingScale::lerp(s, doubled, 0), s);
}

TEST(ColourHelpers, BlendingRoundsTheWayTheThemesExpect)
{
    // 0.12 opacity is alpha 31 (30.6 rounded).
    EXPECT_EQ(withOpacity(QColor(Qt::black), 0.12).alpha(), 31);
    // Transparent over anything leaves it unchanged; opaque over anything replaces it.
    EXPECT_EQ(alphaBlend(QColor(0, 0, 0, 0), QColor(10, 20, 30)).rgba(), QColor(10, 20, 30).rgba());
    EXPECT_EQ(alphaBlend(QColor(1, 2, 3), QColor(10, 20, 30)).rgba(), QColor(1, 2, 3).rgba());
    // Over a translucent base the result's alpha grows.
    const QColor over = alphaBlend(QColor(255, 0, 0, 128), QColor(0, 0, 255, 128));
    // The base adds its alpha only through the 127 parts that the top layer leaves open: 128 * 127
    // / 255 = 63.75, cut to 63, which makes 191.
    EXPECT_EQ(over.alpha(), 128 + (128 * 127) / 255);
}
