/*
 * Finds the app's font families, preferring faces installed on the system to the bundled ones, and
 * builds QFont objects from pixel sizes. The first appFontFamilies() call does the loading and its
 * result is kept for the rest of the run, so it must come after the QGuiApplication is created.
 * makeFont and fontPixelSize convert between pixels and points through the same logicalDpi(), so a
 * size survives the round trip as long as the DPI stays the same.
 */
#include "theme/fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QtDebug>

#include <cmath>
#include <vector>

// The font files compiled into the program (app/theme/CMakeLists.txt). The resources of a static
// library are registered by hand, from outside any namespace.
static void registerBundledFonts()
{
    Q_INIT_RESOURCE(tarvo_fonts);
}

namespace tarvo::theme {

namespace {

constexpr const char* kDisplayFamily = "Manrope";
constexpr const char* kBodyFamily = "IBM Plex Sans";
constexpr const char* kIconFamily = "Material Icons";

struct FontFile {
    const char* file;
    const char* style; // the style name the system's font database gives this face
};

struct FontSource {
    const char* family;
    const char* folder; // under the program's font folder
    std::vector<FontFile> files;
};

// Adds the bundled faces of a family the system does not already offer: a face installed on the
// system is read from there, so the bundled copy would only be read, parsed and kept in memory a
// second time.
bool loadFamily(const FontSource& source)
{
    const QString family = QString::fromLatin1(source.family);
    // An empty list means that no face is skipped below. If the system has only Regular, that face
    // counts as loaded and the others are still added from the bundle.
    const QStringList installed =
        QFontDatabase::families().contains(family) ? QFontDatabase::styles(family) : QStringList();
    bool loaded = false;
    const QDir dir(QDir(appFontFolder()).filePath(QString::fromLatin1(source.folder)));
    for (const FontFile& face : source.files) {
        // One available face is enough for the family to count as loaded; a file that cannot be
        // added is passed over.
        if (installed.contains(QString::fromLatin1(face.style)))
            loaded = true;
        else if (QFontDatabase::addApplicationFont(dir.filePath(QString::fromLatin1(face.file))) >= 0)
            loaded = true;
    }
    // A family the build could not bundle may be installed on the system.
    return loaded || !installed.isEmpty();
}

QString fallbackFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

AppFontFamilies loadFamilies()
{
    AppFontFamilies families;
    families.display = QString::fromLatin1(kDisplayFamily);
    families.body = QString::fromLatin1(kBodyFamily);
    families.icons = QString::fromLatin1(kIconFamily);
    // The font database needs a GUI application, so without one the preferred names are returned
    // as they are and no fallback is tried.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qWarning("theme: fonts are loaded only once the application object exists");
        return families;
    }
    // Must come before the loadFamily calls, whose files are read from the resource path that
    // appFontFolder() returns.
    registerBundledFonts();
    const FontSource display{kDisplayFamily,
                             "manrope",
                             {{"Manrope-Regular.ttf", "Regular"},
                              {"Manrope-Medium.ttf", "Medium"},
                              {"Manrope-SemiBold.ttf", "SemiBold"},
                              {"Manrope-Bold.ttf", "Bold"},
                              {"Manrope-ExtraBold.ttf", "ExtraBold"}}};
    const FontSource body{kBodyFamily,
                          "ibm-plex-sans",
                          {{"IBMPlexSans_400Regular.ttf", "Regular"},
                           {"IBMPlexSans_500Medium.ttf", "Medium"},
                           {"IBMPlexSans_600SemiBold.ttf", "SemiBold"},
                           {"IBMPlexSans_700Bold.ttf", "Bold"}}};
    const FontSource icons{kIconFamily, "material-design-icons-iconfont", {{"MaterialIcons-Regular.ttf", "Regular"}}};

    families.displayLoaded = loadFamily(display);
    families.bodyLoaded = loadFamily(body);
    families.iconsLoaded = loadFamily(icons);
    if (!families.displayLoaded) {
        qWarning("theme: font %s not found; using %s", kDisplayFamily, qPrintable(fallbackFamily()));
        families.display = fallbackFamily();
    }
    if (!families.bodyLoaded) {
        qWarning("theme: font %s not bundled (run scripts/setup before building); using %s", kBodyFamily,
                 qPrintable(fallbackFamily()));
        families.body = fallbackFamily();
    }
    // Unlike the two text families, this one keeps its name when missing, since a general text
    // font could not stand in for the icons.
    if (!families.iconsLoaded)
        qWarning("theme: font %s not found; icons show as their names", kIconFamily);
    return families;
}

double logicalDpi()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QScreen* screen = app->primaryScreen()) {
            const double dpi = screen->logicalDotsPerInchY();
            if (dpi > 0)
                return dpi;
        }
    }
    // Reached when there is no application or screen, or when the screen reports a DPI of zero or
    // less. At 96, one point is 4/3 of a pixel.
    return 96.0;
}

} // namespace

QString appFontFolder()
{
    return QStringLiteral(":/tarvo/fonts");
}

const AppFontFamilies& appFontFamilies()
{
    static const AppFontFamilies families = loadFamilies();
    return families;
}

QFont makeFont(const QString& family, double pixelSize, int weight, double letterSpacing)
{
    QFont font(family);
    // At 96 DPI, 14 px becomes 10.5 pt. QFont takes pixel sizes as whole numbers only, so setting
    // points keeps the fraction of a size such as 14.5.
    font.setPointSizeF(pixelSize * 72.0 / logicalDpi());
    font.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    // Without hinting, glyph outlines are not snapped to the pixel grid and keep their designed
    // shape at each size.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double fontPixelSize(const QFont& font)
{
    // pixelSize() is -1 for a font sized in points, as those from makeFont are; they take the
    // conversion below, where 10.5 pt at 96 DPI gives 14.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / 72.0;
}

QFont iconFont(double pixelSize)
{
    QFont font = makeFont(appFontFamilies().icons, pixelSize, 400);
    // Stops Qt from looking for missing glyphs in other fonts, so an absent icon is not replaced
    // by an unrelated font's symbol.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

} // namespace tarvo::theme
