/*
 * Checks the theme layer from single values up to rendered pixels. Some tests take the light or
 * dark theme straight from BrandThemeMaterialX and compare its colours, effects, text styles,
 * fonts and style sheet with fixed numbers or with ColorTokens. Others install a theme on real
 * widgets with applyAppTheme and read it back through the accessors that walk up the parents,
 * through palettes and fonts, and through pixels of a grabbed widget. Installed themes live in one
 * process-wide registry, so those tests share a fixture that clears the application's theme
 * afterwards. Pixels are read only after the window was shown and its events were processed, since
 * layout and polishing happen then.
 */
#include "theme/app_theme.h"
#include "theme/fonts.h"
#include "theme/theme_access.h"

#include "core/error.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRegularExpression>
#include <QFontMetricsF>
#include <QImage>
#include <QStandardPaths>
#include <QCoreApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tarvo::theme;

// Both colours mix the primary at the same opacity and differ only in what lies beneath, the white
// card or the 0xFAFAFA background. Changing either base colour therefore changes the expected
// numbers below.
TEST(AppColors, TintsCompositeOverCardWhileContainersUseBackground)
{
    const AppTheme light = BrandThemeMaterialX::light();
    ASSERT_TRUE(light.colors);
    // 0xC9201A at alpha 31 over white, and over 0xFAFAFA.
    EXPECT_EQ(light.colors->primaryTint().rgba(), 0xFFF8E3E3u);
    // The division drops fractions: red is (31 * 201 + 224 * 250) / 255 = 244.04, so 0xF4, and
    // blue is (31 * 26 + 224 * 250) / 255 = 222.77, so 0xDE and not 0xDF.
    EXPECT_EQ(light.scheme.primaryContainer.rgba(), 0xFFF4DFDEu);
    EXPECT_NE(light.colors->primaryTint(), light.scheme.primaryContainer);
    // The tint is already blended, so it is opaque and looks the same whatever it is painted on.
    EXPECT_EQ(light.colors->primaryTint().alpha(), 255);
    EXPECT_EQ(light.colors->successTint(), light.colors->tintOf(light.colors->tokens.success));
    EXPECT_EQ(light.colors->warningTint(), light.colors->tintOf(light.colors->tokens.warning));
    EXPECT_EQ(light.colors->infoTint(), light.colors->tintOf(light.colors->tokens.info));
}

// White on the success fill is the light set's choice; the dark set uses a dark green there, so a
// foreground copied from the light set fails here. Brightness is stored in the theme and again in
// its scheme, and the two have to agree.
TEST(AppColors, DarkThemeKeepsItsOwnForegrounds)
{
    const AppTheme dark = BrandThemeMaterialX::dark();
    EXPECT_EQ(dark.colors->tokens.successForeground.rgba(), 0xFF052E16u);
    EXPECT_EQ(dark.colors->tokens.primaryForeground.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(dark.brightness, Brightness::dark);
    EXPECT_EQ(dark.scheme.brightness, Brightness::dark);
}

TEST(Extensions, InterpolationWithNoneGivesTheSameExtension)
{
    const AppTheme light = BrandThemeMaterialX::light();
    const AppTheme dark = BrandThemeMaterialX::dark();
    // Null stands for a theme that lacks the extension. The position is then ignored, and even at
    // 0.7 the result equals the extension it was called on.
    EXPECT_EQ(light.colors->lerp(nullptr, 0.7), *light.colors);
    EXPECT_EQ(light.effects->lerp(nullptr, 0.7), *light.effects);
    EXPECT_EQ(light.metrics->lerp(nullptr, 0.7), *light.metrics);
    // With a partner present, position 1 gives the partner and position 0 the extension itself.
    // The &* turns what the theme holds into the plain pointer that lerp takes.
    EXPECT_EQ(light.colors->lerp(&*dark.colors, 1), *dark.colors);
    EXPECT_EQ(light.effects->lerp(&*dark.effects, 1).shadowLarge, dark.effects->shadowLarge);
    EXPECT_EQ(light.effects->lerp(&*dark.effects, 0).gradientEnd, light.effects->gradientEnd);
}

TEST(AppEffects, GradientAndShadowsFromForegroundAndPrimary)
{
    // The first colour is the foreground and the second the primary. The gradient starts at the
    // primary unchanged and ends at a darkened primary.
    const AppEffects e = AppEffects::fromColors(QColor::fromRgba(0xFF17181A), QColor::fromRgba(0xFFC9201A));
    EXPECT_EQ(e.gradientStart.rgba(), 0xFFC9201Au);
    // Black at alpha 51 over 0xC9201A: (204 * 0xC9) / 255 = 160, (204 * 0x20) / 255 = 25, (204 * 0x1A) / 255 = 20.
    EXPECT_EQ(e.gradientEnd.rgba(), 0xFFA01914u);
    // The size is asserted before element 0 is read, because indexing an empty list would end the
    // whole run instead of failing this test.
    ASSERT_EQ(e.shadowLarge.size(), 1);
    EXPECT_EQ(e.shadowLarge[0].color.alpha(), 26);
    EXPECT_EQ(e.shadowLarge[0].offset, QPointF(0, 8));
    EXPECT_EQ(e.shadowLarge[0].blurRadius, 24);
    ASSERT_EQ(e.shadowSmall.size(), 1);
    EXPECT_EQ(e.shadowSmall[0].color.alpha(), 15);
    EXPECT_EQ(e.shadowSmall[0].offset, QPointF(0, 2));
    EXPECT_EQ(e.shadowSmall[0].blurRadius, 12);
    // The gradient runs from the top left to the bottom right corner. A QRectF's far corner is
    // position plus size, (100, 50), where an integer QRect would give (99, 49).
    const QLinearGradient g = e.brandGradient(QRectF(0, 0, 100, 50));
    EXPECT_EQ(g.start(), QPointF(0, 0));
    EXPECT_EQ(g.finalStop(), QPointF(100, 50));
}

TEST(ColorScheme, RolesComeFromTheTokens)
{
    const AppTheme t = BrandThemeMaterialX::dark();
    const ColorTokens& k = ColorTokens::dark();
    struct Case {
        QColor role;
        QColor expected;
    };
    // Pairs each scheme role with the token it is taken from. Several roles share one token, such
    // as surface and surfaceContainerLowest, so changing a token moves all roles built on it. The
    // scrim and the surface tint are fixed colours without a token.
    const Case cases[] = {
        {t.scheme.primary, k.primary},
        {t.scheme.onPrimaryContainer, k.primary},
        {t.scheme.tertiary, k.accent},
        {t.scheme.onTertiary, k.accentForeground},
        {t.scheme.onTertiaryContainer, k.accent},
        {t.scheme.error, k.destructive},
        {t.scheme.surface, k.background},
        {t.scheme.surfaceContainerLowest, k.background},
        {t.scheme.surfaceContainerLow, k.card},
        {t.scheme.surfaceContainerHigh, k.popover},
        {t.scheme.surfaceContainerHighest, k.muted},
        {t.scheme.onSurfaceVariant, k.mutedForeground},
        {t.scheme.outline, k.border},
        {t.scheme.outlineVariant, k.input},
        {t.scheme.inverseSurface, k.foreground},
        {t.scheme.onInverseSurface, k.background},
        {t.scheme.scrim, QColor(0, 0, 0, 138)},
        {t.scheme.surfaceTint, QColor(Qt::transparent)},
    };
    // The comparison uses rgba(), so only the 8-bit channels count and not how each QColor was
    // made. The index is printed because a case carries no name.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].role.rgba(), cases[i].expected.rgba()) << "case " << i;
}

TEST(TextTheme, FamiliesWeightsAndSpacing)
{
    const AppFontFamilies& f = appFontFamilies();
    const AppTextTheme t = buildAppTextTheme(QColor(Qt::red));
    // The cases hold references into `t` and `f`, so both have to outlive the table; passing a
    // temporary style or family here would leave a dangling reference.
    struct Case {
        const TextStyle& style;
        const QString& family;
        double size;
        int weight;
        double letterSpacing;
    };
    const Case cases[] = {
        {t.displayLarge, f.display, 57, 400, -0.5},   {t.displaySmall, f.display, 36, 700, -0.5},
        {t.headlineMedium, f.display, 28, 700, -0.5}, {t.titleLarge, f.display, 22, 700, -0.25},
        {t.titleMedium, f.display, 16, 600, 0.15},    {t.titleSmall, f.display, 14, 600, 0.1},
        {t.bodyLarge, f.body, 16, 400, 0.5},          {t.bodyMedium, f.body, 14, 400, 0.25},
        {t.bodySmall, f.body, 12, 400, 0.4},          {t.labelLarge, f.body, 14, 600, 0.1},
        {t.labelMedium, f.body, 12, 500, 0.5},        {t.labelSmall, f.body, 11, 500, 0.5},
    };
    // Red is not a default, so finding it in each style shows that the colour passed to
    // buildAppTextTheme was handed on.
    for (const Case& c : cases) {
        EXPECT_EQ(c.style.family, c.family);
        EXPECT_EQ(c.style.size, c.size);
        EXPECT_EQ(c.style.weight, c.weight);
        EXPECT_DOUBLE_EQ(c.style.letterSpacing, c.letterSpacing);
        EXPECT_EQ(c.style.color, QColor(Qt::red));
    }
    // The height is a factor of the font size, not pixels: 20 / 14 is about 1.43, which a double
    // cannot hold exactly, hence the tolerant comparison.
    EXPECT_DOUBLE_EQ(t.bodyMedium.height * t.bodyMedium.size, 20);
    // Fractional sizes survive the conversion to a QFont.
    EXPECT_NEAR(fontPixelSize(t.bodySmall.withSize(12.5).font()), 12.5, 1e-6);
}

// Also run where fontconfig knows no font at all (the test "theme_without_system_fonts"): the
// program brings its own text and icon fonts, so icons never draw as their names.
TEST(BundledFonts, TextAndIconsResolveFromTheProgramItself)
{
    // The display and icon fonts are required, so the test stops without them. The body font is
    // optional, and its family is checked only when it was loaded.
    const AppFontFamilies& f = appFontFamilies();
    ASSERT_TRUE(f.displayLoaded);
    ASSERT_TRUE(f.iconsLoaded);
    EXPECT_EQ(QFontInfo(makeFont(f.display, 16, 700)).family(), QStringLiteral("Manrope"));
    if (f.bodyLoaded) {
        EXPECT_EQ(QFontInfo(makeFont(f.body, 14, 400)).family(), QStringLiteral("IBM Plex Sans"));
    }
    // QFontInfo reports the font that was really matched, while QFont would just repeat the
    // requested name and hide a fallback.
    EXPECT_EQ(QFontInfo(iconFont(24)).family(), QStringLiteral("Material Icons"));
    // A ligature name draws as one square glyph, not as its letters.
    const QFontMetricsF metrics(iconFont(24));
    // At size 24 the icon is about 24 wide. Were the ligature not applied, "shopping_cart" would
    // be laid out as 13 separate characters and miss the tolerance of 1.
    for (const char* name : {"payments", "credit_card", "shopping_cart"})
        EXPECT_NEAR(metrics.horizontalAdvance(QString::fromLatin1(name)), 24, 1.0) << name;
    // Each family's licence travels with it.
    for (const char* licence : {"manrope/LICENSE", "material-design-icons-iconfont/LICENSE"})
        EXPECT_TRUE(QFile::exists(appFontFolder() + QLatin1Char('/') + QLatin1String(licence))) << licence;

    if (qEnvironmentVariableIsSet("TARVO_TEST_NO_SYSTEM_FONTS")) {
        // The run really has no system font: every family known is one the program brought (with
        // the names of its weights) or one of the generic names fontconfig always answers.
        QStringList others;
        for (const QString& family : QFontDatabase::families()) {
            // A prefix is enough, because a weight can be registered under its own family name
            // that begins with the main one.
            const bool bundled = family.startsWith(f.display) || family.startsWith(f.body) || family.startsWith(f.icons);
            const bool generic = family == QLatin1String("Sans Serif") || family == QLatin1String("Serif") ||
                family == QLatin1String("Monospace");
            if (!bundled && !generic)
                others << family;
        }
        EXPECT_TRUE(others.isEmpty()) << others.join(QStringLiteral(", ")).toStdString();
    }
}

// Resets the application's theme after each test, so one that expects no theme passes in any
// order. Themes of single windows need no reset: a window's entry is removed when it is destroyed,
// and the test's local windows are gone before TearDown runs.
class ThemeAccess : public ::testing::Test {
protected:
    void TearDown() override { clearAppTheme(); }
};

TEST_F(ThemeAccess, WidgetsFindTheThemeOfTheirWindowAndFollowASwitch)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Adding `inner` to the layout makes it a child of the window. The label is thus two levels
    // down, and finding the theme takes a walk over label, inner and window.
    auto* inner = new QWidget;
    auto* label = new QLabel(QStringLiteral("x"), inner);
    layout->addWidget(inner);

    // Before anything is installed, findAppTheme answers null while the accessors throw, so code
    // that can do without a theme has to ask with findAppTheme.
    EXPECT_EQ(findAppTheme(label), nullptr);
    EXPECT_THROW(appColors(label), tarvo::StateError);

    applyAppTheme(&window, BrandThemeMaterialX::light());
    window.show();
    EXPECT_EQ(appColors(label).tokens, ColorTokens::light());
    EXPECT_EQ(radii(label).large, 16);
    EXPECT_EQ(appMetrics(label).spacing.md, 16);
    EXPECT_EQ(window.palette().color(QPalette::Window), ColorTokens::light().background);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ColorTokens::light().foreground);
    // Kept to compare with the dark sheet. The checks on colour names work because QColor::name()
    // gives the "#rrggbb" form in which the sheet spells its colours.
    const QString lightSheet = window.styleSheet();
    EXPECT_TRUE(lightSheet.contains(ColorTokens::light().primary.name()));

    applyAppTheme(&window, BrandThemeMaterialX::dark());
    EXPECT_EQ(appColors(label).tokens, ColorTokens::dark());
    EXPECT_EQ(window.palette().color(QPalette::Window), ColorTokens::dark().background);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ColorTokens::dark().foreground);
    EXPECT_NE(window.styleSheet(), lightSheet);
    EXPECT_TRUE(window.styleSheet().contains(ColorTokens::dark().primary.name()));
    // The second sheet replaces the first one; a light background still found here would mean that
    // rules of both themes are mixed.
    EXPECT_FALSE(window.styleSheet().contains(ColorTokens::light().background.name()));
}

TEST_F(ThemeAccess, WindowThemeWinsOverTheApplicationTheme)
{
    applyAppTheme(BrandThemeMaterialX::dark());
    QWidget plain;
    auto* plainLabel = new QLabel(QStringLiteral("y"), &plain);
    plain.show();
    EXPECT_EQ(plainLabel->palette().color(QPalette::WindowText), ColorTokens::dark().foreground);
    // `plain` is already shown and polished, so this checks that a switch reaches existing widgets
    // and not only those created later.
    applyAppTheme(BrandThemeMaterialX::light());
    EXPECT_EQ(plainLabel->palette().color(QPalette::WindowText), ColorTokens::light().foreground);
    EXPECT_EQ(appColors(plainLabel).tokens, ColorTokens::light());
    applyAppTheme(BrandThemeMaterialX::dark());
    QWidget themed;
    auto* child = new QWidget(&themed);
    EXPECT_EQ(appColors(&plain).tokens, ColorTokens::dark());
    // The walk from `child` meets the entry of `themed` before it falls back to the application's
    // dark theme.
    applyAppTheme(&themed, BrandThemeMaterialX::light());
    EXPECT_EQ(appColors(child).tokens, ColorTokens::light());
}

TEST_F(ThemeAccess, ThemeWithoutExtensionsFails)
{
    QWidget window;
    AppTheme bare; // not made by buildAppTheme
    // Installing such a theme has to work, and appTheme finds it, since an entry is all it needs.
    // Only the accessors for the absent extensions throw; radii does so because it reads through
    // appMetrics.
    applyAppTheme(&window, bare);
    EXPECT_NO_THROW(appTheme(&window));
    EXPECT_THROW(appColors(&window), tarvo::StateError);
    EXPECT_THROW(appMetrics(&window), tarvo::StateError);
    EXPECT_THROW(radii(&window), tarvo::StateError);
}

TEST(StyleSheet, CoversTheStandardWidgetsWithPictureIndicators)
{
    const QString sheet = BrandThemeMaterialX::light().styleSheet();
    for (const char* selector : {"QPushButton", "QLineEdit", "QListView", "QTabBar::tab", "QMenu", "QScrollBar",
                                 "QCheckBox::indicator", "QCheckBox[switch=\"true\"]", "QCalendarWidget",
                                 "QRadioButton"})
        EXPECT_TRUE(sheet.contains(QLatin1String(selector))) << selector;
    // The focused outline uses the ring colour, errors the destructive colour.
    EXPECT_TRUE(sheet.contains(QStringLiteral("2px solid %1").arg(ColorTokens::light().ring.name())));
    // Group 1 captures the file path between the quotes of each image rule.
    const QRegularExpression image(QStringLiteral("image: url\\(\"([^\"]+)\"\\)"));
    auto it = image.globalMatch(sheet);
    int pictures = 0;
    while (it.hasNext()) {
        EXPECT_TRUE(QFile::exists(it.next().captured(1)));
        ++pictures;
    }
    // Without this the test would also pass for a sheet with no image rule, as the loop above
    // would check nothing.
    EXPECT_GT(pictures, 0);
}

// The indicator pictures are kept in the user's cache folder, so a later start finds them drawn;
// one that went missing meanwhile is drawn again rather than left as a broken reference.
TEST(StyleSheet, PicturesAreKeptForLaterStartsAndDrawnAgainWhenGone)
{
    // Returns the paths in the order of the sheet, so two lists are equal only when the same
    // pictures appear at the same places.
    const auto picturesOf = [](const QString& sheet) {
        QStringList paths;
        auto it = QRegularExpression(QStringLiteral("image: url\\(\"([^\"]+)\"\\)")).globalMatch(sheet);
        while (it.hasNext())
            paths << it.next().captured(1);
        return paths;
    };
    const QStringList paths = picturesOf(BrandThemeMaterialX::dark().styleSheet());
    ASSERT_FALSE(paths.isEmpty());
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    for (const QString& path : paths)
        EXPECT_TRUE(path.startsWith(cache)) << path.toStdString();

    // The picture is loaded before its file is removed, so there is something to compare with
    // later. It must not be null: two images that both failed to load would compare as equal.
    const QImage drawn(paths.first());
    ASSERT_FALSE(drawn.isNull());
    ASSERT_TRUE(QFile::remove(paths.first()));
    // Building the sheet again in the same process has to notice the missing file. The paths must
    // stay the same too, or a later start could not find the pictures kept in the cache.
    EXPECT_EQ(picturesOf(BrandThemeMaterialX::dark().styleSheet()), paths);
    EXPECT_EQ(QImage(paths.first()), drawn);
}

TEST_F(ThemeAccess, StandardWidgetsTakeTheLookAndSwitchWithIt)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Simpan"));
    auto* disabled = new QPushButton(QStringLiteral("Hapus"));
    disabled->setEnabled(false);
    auto* edit = new QLineEdit;
    auto* label = new QLabel(QStringLiteral("Nama"));
    layout->addWidget(button);
    layout->addWidget(disabled);
    layout->addWidget(edit);
    layout->addWidget(label);
    // Unfocused looks (focus and hover add an overlay or the ring outline).
    button->setFocusPolicy(Qt::NoFocus);
    edit->setFocusPolicy(Qt::NoFocus);
    applyAppTheme(&window, BrandThemeMaterialX::light());
    window.resize(300, 300);
    window.show();
    QCoreApplication::processEvents();

    // Renders the widget alone and takes one pixel. Widget coordinates are used directly as image
    // coordinates, which holds at a device pixel ratio of 1.
    auto pixel = [](QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); };
    // The points avoid text: three pixels below a button's top edge lies its fill, the line edit
    // is empty in the middle, and its row 0 is the border.
    const auto check = [&](const ColorTokens& t) {
        EXPECT_EQ(pixel(button, QPoint(button->width() / 2, 3)), t.primary);
        EXPECT_EQ(pixel(disabled, QPoint(disabled->width() / 2, 3)), t.muted);
        EXPECT_EQ(pixel(edit, QPoint(edit->width() / 2, edit->height() / 2)), t.card);
        EXPECT_EQ(pixel(edit, QPoint(edit->width() / 2, 0)), t.border);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), t.foreground);
        EXPECT_EQ(window.palette().color(QPalette::Window), t.background);
    };
    check(ColorTokens::light());
    applyAppTheme(&window, BrandThemeMaterialX::dark());
    QCoreApplication::processEvents();
    check(ColorTokens::dark());
}

// As the program runs: the application's theme is light (till and start pages), the window's
// theme follows the desktop and switches while pages are up. What a page fills (a scroll area's
// content) takes the new background, and its text the new colour, on the window's first theme and
// on every switch after.
TEST_F(ThemeAccess, APageUnderTheApplicationsThemeFollowsItsWindowsSwitch)
{
    applyAppTheme(BrandThemeMaterialX::light());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // No margins here and no frame on the scroll area, so the content reaches the window's edges
    // and a pixel of the window is a pixel of the content.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* label = new QLabel(QStringLiteral("Selamat datang"));
    column->addWidget(label);
    // The stretch keeps the label at the top and leaves the lower part empty, where the background
    // is sampled at (150, 250).
    column->addStretch(1);
    // setWidget turns on the content's automatic background fill, so what is painted there comes
    // from the content's own palette.
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll);
    window.resize(300, 300);
    window.show();
    QCoreApplication::processEvents();

    const auto check = [&](const ColorTokens& t, const char* when) {
        QCoreApplication::processEvents();
        // The whole window is grabbed, not the content, so the pixel shows what a user would see
        // after all layers are painted.
        const QImage picture = window.grab().toImage();
        EXPECT_EQ(picture.pixelColor(150, 250), t.background) << when;
        EXPECT_EQ(label->palette().color(QPalette::WindowText), t.foreground) << when;
        EXPECT_EQ(content->palette().color(QPalette::Window), t.background) << when;
    };
    check(ColorTokens::light(), "under the application's theme");
    // The window had no entry until now, so this first call moves it from the application's theme
    // to its own. The calls after it replace that entry, and both ways have to repaint the page.
    applyAppTheme(&window, BrandThemeMaterialX::dark());
    check(ColorTokens::dark(), "the window's first theme");
    applyAppTheme(&window, BrandThemeMaterialX::light());
    check(ColorTokens::light(), "switched to light");
    applyAppTheme(&window, BrandThemeMaterialX::dark());
    check(ColorTokens::dark(), "switched to dark again");
    // A page added after the switch takes the window's theme too.
    auto* later = new QLabel(QStringLiteral("Nanti"));
    // Index 1 lies between the label and the stretch, so the sampled area below stays empty.
    column->insertWidget(1, later);
    QCoreApplication::processEvents();
    EXPECT_EQ(later->palette().color(QPalette::WindowText), ColorTokens::dark().foreground);
}

namespace {
// Whether some pixel of `area` is within a small distance of `colour` (drawn shapes are smoothed).
bool drawsColour(const QImage& image, const QRect& area, const QColor& colour)
{
    // The bounds are inclusive, because QRect's bottom() and right() name the last row and column
    // inside it. The area has to lie within the image.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The differences of the three channels are added up: 7 off in each gives 21 and
            // matches, 8 off in each gives 24 and does not.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue()) < 24)
                return true;
        }
    }
    return false;
}
} // namespace

TEST_F(ThemeAccess, ComboSpinBoxAndTabBarDrawTheirPartsInThemeColours)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Satu"), QStringLiteral("Dua")});
    auto* spin = new QSpinBox;
    spin->setRange(0, 10);
    // A value strictly inside the range keeps both steppers enabled; at 0 or 10 one of them could
    // be drawn in its disabled look.
    spin->setValue(3);
    auto* tabs = new QTabBar;
    tabs->addTab(QStringLiteral("Hari ini"));
    tabs->addTab(QStringLiteral("Minggu ini"));
    layout->addWidget(combo);
    layout->addWidget(spin);
    layout->addWidget(tabs);
    for (QWidget* w : {static_cast<QWidget*>(combo), static_cast<QWidget*>(spin), static_cast<QWidget*>(tabs)})
        w->setFocusPolicy(Qt::NoFocus);
    window.resize(320, 300);
    window.show();
    // The same visible window goes through both passes, so the dark pass also tests a switch.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        applyAppTheme(&window, dark ? BrandThemeMaterialX::dark() : BrandThemeMaterialX::light());
        QCoreApplication::processEvents();
        const ColorTokens& t = dark ? ColorTokens::dark() : ColorTokens::light();

        // The combo box's arrow sits in the last 40 pixels, drawn in `mutedForeground`.
        const QImage comboImage = combo->grab().toImage();
        const QRect arrowArea(combo->width() - 40, 4, 36, combo->height() - 8);
        EXPECT_TRUE(drawsColour(comboImage, arrowArea, t.mutedForeground));
        // The same colour must be absent from the middle, which shows that the arrow was found as
        // a shape and not because the whole box has that colour.
        EXPECT_FALSE(drawsColour(comboImage, QRect(combo->width() / 2, 4, 20, combo->height() - 8), t.mutedForeground));

        // The spin box's up and down steppers each show their chevron.
        const QImage spinImage = spin->grab().toImage();
        // Splits the box so that one chevron cannot satisfy both checks: at a height of 40 the
        // upper area covers rows 2 to 19 and the lower one rows 20 to 37.
        const int half = spin->height() / 2;
        EXPECT_TRUE(drawsColour(spinImage, QRect(spin->width() - 36, 2, 32, half - 2), t.mutedForeground));
        EXPECT_TRUE(drawsColour(spinImage, QRect(spin->width() - 36, half, 32, half - 2), t.mutedForeground));

        // The tab bar's base line is the `border` divider, under the unselected tab too.
        const QImage tabImage = tabs->grab().toImage();
        // The first tab added becomes the current one, so index 1 is unselected.
        const QRect second = tabs->tabRect(1);
        EXPECT_EQ(tabImage.pixelColor(second.center().x(), tabs->height() - 1), t.border);
    }
}

TEST_F(ThemeAccess, StandardTextInputsKeepTheBodyLetterSpacingThroughASwitch)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* text = new QPlainTextEdit;
    layout->addWidget(edit);
    layout->addWidget(text);
    window.show();
    // Taken from the light theme and used for both, so the themes have to share this spacing.
    const double spacing = BrandThemeMaterialX::light().text.bodyMedium.letterSpacing;
    // Covers the first installation, a switch and the way back. The spacing comes with the font
    // set on the window and has to survive the new style sheet put on after it.
    for (const bool dark : {false, true, false}) {
        applyAppTheme(&window, dark ? BrandThemeMaterialX::dark() : BrandThemeMaterialX::light());
        QCoreApplication::processEvents();
        EXPECT_DOUBLE_EQ(edit->font().letterSpacing(), spacing);
        EXPECT_DOUBLE_EQ(text->font().letterSpacing(), spacing);
    }
}
