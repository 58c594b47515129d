#pragma once

#include <QPoint>
#include <QSize>

#include <cstdint>
#include <optional>

namespace tarvo::runner {

// Logical pixels per inch: a monitor at this DPI shows one logical pixel as one physical pixel.
inline constexpr int kLogicalDpi = 96;

// A window's place in physical pixels.
struct PhysicalPlacement {
    QPoint origin;
    QSize size;
    bool operator==(const PhysicalPlacement&) const = default;
};

// The physical place of a window given in logical pixels on a monitor of `dpi`: each value times
// dpi / 96, truncated towards zero (at 120 DPI the origin 10 becomes 12).
PhysicalPlacement scaleForMonitor(QPoint logicalOrigin, QSize logicalSize, int dpi);

// The title bar for the system's "AppsUseLightTheme" value: dark (true) for 0, light (false) for
// any other number; none, leaving the title bar alone, when the value could not be read.
std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme);

} // namespace tarvo::runner
