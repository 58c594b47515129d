#pragma once

#include <QFont>
#include <QString>

namespace tarvo::theme {

// The families the text styles and icons use, once loaded into the application's font database.
// The families come with the program (its resources), so it looks the same on every machine; a family
// that cannot be found is replaced by the system's sans font (with a warning).
struct AppFontFamilies {
    QString display; // Manrope: display, headline and title styles
    QString body;    // IBM Plex Sans: body and label styles
    QString icons;   // Material Icons, drawn by ligature name
    bool displayLoaded = false;
    bool bodyLoaded = false;
    bool iconsLoaded = false;
};

// Loads the fonts the first time it is called (a QGuiApplication must exist) and gives the families.
const AppFontFamilies& appFontFamilies();

// The folder of the font files compiled into the program, one sub-folder per family with its
// licence ("manrope", "ibm-plex-sans", "material-design-icons-iconfont").
QString appFontFolder();

// A font of `family` at `pixelSize` logical pixels (fractions kept), with weight and letter spacing.
QFont makeFont(const QString& family, double pixelSize, int weight, double letterSpacing = 0);
// The size of a font made by makeFont, in logical pixels.
double fontPixelSize(const QFont& font);
// The icon font at `pixelSize`; an icon is drawn as its ligature name in this font.
QFont iconFont(double pixelSize);

} // namespace tarvo::theme
