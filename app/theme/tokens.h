#pragma once

#include <QColor>

#include <array>

namespace tarvo::theme {

// The thirty named colours every theme and component draws from; one set for light, one for dark.
struct ColorTokens {
    QColor background;
    QColor foreground;
    QColor card;
    QColor cardForeground;
    QColor popover;
    QColor popoverForeground;
    QColor primary;
    QColor primaryForeground;
    QColor secondary;
    QColor secondaryForeground;
    QColor muted;
    QColor mutedForeground;
    QColor accent;
    QColor accentForeground;
    QColor destructive;
    QColor destructiveForeground;
    QColor success;
    QColor successForeground;
    QColor warning;
    QColor warningForeground;
    QColor info;
    QColor infoForeground;
    QColor border;
    QColor input;
    QColor ring;
    QColor chart1;
    QColor chart2;
    QColor chart3;
    QColor chart4;
    QColor chart5;

    static const ColorTokens& light();
    static const ColorTokens& dark();

    // Every token interpolated channel by channel (alpha, red, green, blue) at t.
    static ColorTokens lerp(const ColorTokens& a, const ColorTokens& b, double t);

    bool operator==(const ColorTokens& other) const;
    bool operator!=(const ColorTokens& other) const { return !(*this == other); }
};

// A token picked by name; components keep these rather than colours so they follow a theme switch.
using ColorToken = QColor ColorTokens::*;

struct ColorTokenInfo {
    const char* name;
    ColorToken member;
};
// The tokens in their fixed order, with their names.
const std::array<ColorTokenInfo, 30>& colorTokenList();

// Corner radii in logical pixels. `full` gives round ends on anything shorter than 1998.
struct RadiusScale {
    double small = 10;
    double medium = 12;
    double large = 16;
    double full = 999;

    static const RadiusScale& standard();
    static RadiusScale lerp(const RadiusScale& a, const RadiusScale& b, double t);
    bool operator==(const RadiusScale&) const = default;
};

// Spacing steps in logical pixels.
struct SpacingScale {
    double xxs = 4;
    double xs = 8;
    double sm = 12;
    double md = 16;
    double lg = 20;
    double xl = 24;
    double xxl = 32;
    double xxxl = 40;

    static const SpacingScale& standard();
    static SpacingScale lerp(const SpacingScale& a, const SpacingScale& b, double t);
    bool operator==(const SpacingScale&) const = default;
};

// Colour helpers with the rounding the themes rely on.
// The colour with its alpha replaced by round(255 x opacity).
QColor withOpacity(const QColor& colour, double opacity);
// `top` painted over `bottom` (channels in integer arithmetic, truncating).
QColor alphaBlend(const QColor& top, const QColor& bottom);
// Each ARGB channel interpolated linearly at t (truncated, kept within 0..255).
QColor lerpColor(const QColor& a, const QColor& b, double t);
// How well two colours read against each other: the ratio of their relative luminances (each plus
// 0.05), from 1 (the same) to 21 (black on white). Text wants 4.5 or more.
double contrastRatio(const QColor& a, const QColor& b);
double lerpDouble(double a, double b, double t);

} // namespace tarvo::theme
