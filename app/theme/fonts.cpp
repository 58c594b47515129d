#include "theme/fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QtDebug>

#include <cmath>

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

struct FontSource {
    const char* family;
    const char* folder; // under the program's font folder
    QStringList files;
};

bool loadFamily(const FontSource& source)
{
    bool loaded = false;
    const QDir dir(QDir(appFontFolder()).filePath(QString::fromLatin1(source.folder)));
    for (const QString& file : source.files) {
        if (QFontDatabase::addApplicationFont(dir.filePath(file)) >= 0)
            loaded = true;
    }
    // A family the build could not bundle may be installed on the system.
    return loaded || QFontDatabase::families().contains(QString::fromLatin1(source.family));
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
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qWarning("theme: fonts are loaded only once the application object exists");
        return families;
    }
    registerBundledFonts();
    const FontSource display{kDisplayFamily, "manrope",
                             {"Manrope-Regular.ttf", "Manrope-Medium.ttf", "Manrope-SemiBold.ttf",
                              "Manrope-Bold.ttf", "Manrope-ExtraBold.ttf"}};
    const FontSource body{kBodyFamily, "ibm-plex-sans",
                          {"IBMPlexSans_400Regular.ttf", "IBMPlexSans_500Medium.ttf",
                           "IBMPlexSans_600SemiBold.ttf", "IBMPlexSans_700Bold.ttf"}};
    const FontSource icons{kIconFamily, "material-design-icons-iconfont", {"MaterialIcons-Regular.ttf"}};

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
    font.setPointSizeF(pixelSize * 72.0 / logicalDpi());
    font.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double fontPixelSize(const QFont& font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / 72.0;
}

QFont iconFont(double pixelSize)
{
    QFont font = makeFont(appFontFamilies().icons, pixelSize, 400);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

} // namespace tarvo::theme
