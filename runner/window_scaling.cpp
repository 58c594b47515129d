/*
 * Turns logical window places into physical ones and a theme setting into a title bar choice, by
 * arithmetic and comparison alone.
 */
#include "runner/window_scaling.h"

namespace tarvo::runner {

namespace {
int scaled(int logical, double factor)
{
    // Truncation towards zero, as the conversion to int does.
    return static_cast<int>(logical * factor);
}
} // namespace

PhysicalPlacement scaleForMonitor(QPoint logicalOrigin, QSize logicalSize, int dpi)
{
    // The double keeps the fraction: 120 / 96 gives 1.25, where integer division would give 1.
    const double factor = dpi / double(kLogicalDpi);
    return {QPoint(scaled(logicalOrigin.x(), factor), scaled(logicalOrigin.y(), factor)),
            QSize(scaled(logicalSize.width(), factor), scaled(logicalSize.height(), factor))};
}

std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0;
}

} // namespace tarvo::runner
