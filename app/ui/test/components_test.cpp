/*
 * Tests behaviour shared across the components: reading the theme only once they sit in the
 * window, and turning icon names into glyphs. The first test builds every listed component from a
 * factory and watches the fixture's counter of unthemed lookups before and after adding it. The
 * second compares names and rendered pixels, and uses WarningLog to capture what Qt prints for an
 * unknown icon.
 */
#include "theme/fonts.h"
#include "ui/app_avatar.h"
#include "ui/app_button.h"
#include "ui/app_card.h"
#include "ui/app_chip.h"
#include "ui/app_dialog.h"
#include "ui/app_empty_state.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_segmented.h"
#include "ui/app_select.h"
#include "ui/app_text.h"
#include "ui/count_badge.h"
#include "ui/option_row.h"
#include "ui/status_badge.h"
#include "ui/toast.h"
#include "ui_fixture.h"

#include <QLabel>

#include <functional>

using namespace tarvo::ui;

using ComponentsTest = UiTest;

namespace {
// Collects the warnings printed while it lives.
class WarningLog {
public:
    // Installing a handler returns the one it replaces, which the destructor puts back. Qt takes a
    // plain function pointer with no object attached, so the lines are static and cleared for each
    // new log; two logs alive at once would share them.
    WarningLog() : m_previous(qInstallMessageHandler(&WarningLog::handle)) { s_lines.clear(); }
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }

private:
    // Messages of other types are dropped while the log lives, as nothing is passed on to the
    // previous handler.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtWarningMsg)
            s_lines << message;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};
} // namespace

TEST_F(ComponentsTest, ComponentsBuiltBeforeTheyHaveAParentReadTheThemeOnlyOnceShown)
{
    // Factories instead of finished widgets, because each constructor has to run inside the loop,
    // after the counter has been read.
    const std::function<QWidget*()> makers[] = {
        [] { return new AppButton(QStringLiteral("Bayar"), AppButtonVariant::primary, AppButtonSize::large); },
        [] { return new AppIconButton(QStringLiteral("add")); },
        [] { return new AppChip(QStringLiteral("Minuman"), true); },
        [] { return new StatusBadge(QStringLiteral("Lunas"), StatusTone::success); },
        [] { return new CountBadge(120); },
        [] { return new AppAvatar(QStringLiteral("Budi Santoso")); },
        [] { return new AppField(QStringLiteral("PIN")); },
        [] { return new AppSelect<int>(QStringLiteral("Kasir"), QStringLiteral("Pilih"), [](const int& i) { return QString::number(i); }); },
        [] { return new AppSegmented({QStringLiteral("%"), QStringLiteral("Rp")}); },
        [] { return new AppCard(new QLabel(QStringLiteral("x"))); },
        [] { return new AppEmptyState(QStringLiteral("inventory_2"), QStringLiteral("T"), QStringLiteral("M"),
                                      QStringLiteral("Coba Lagi")); },
        [] { return new AppDialog(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("Ya"), QStringLiteral("Tidak")); },
        [] { return new OptionRow(QStringLiteral("Tunai"), true); },
        [] { return new AppToastCard(QStringLiteral("Tersimpan"), AppAlertTone::success); },
    };
    switchToDark();
    for (const auto& make : makers) {
        // The counter is compared with its own earlier value, so lookups from elsewhere in the run
        // don't matter.
        const int before = unthemedLookups();
        QWidget* widget = make();
        SCOPED_TRACE(widget->metaObject()->className());
        EXPECT_EQ(unthemedLookups(), before);
        add(widget);
        // grab() renders at once, which brings lookups made during painting into the count as
        // well.
        widget->grab();
        EXPECT_EQ(unthemedLookups(), before);
    }
}

TEST_F(ComponentsTest, StyledIconNamesDrawTheirRegularGlyph)
{
    if (!tarvo::theme::appFontFamilies().iconsLoaded)
        GTEST_SKIP() << "Material Icons is not installed";
    struct Case {
        const char* name;
        const char* glyph;
    };
    // The endings "_outlined" and "_rounded" are removed, but "error_outline" is a glyph in its
    // own right and must stay whole.
    const Case cases[] = {
        {"shopping_cart", "shopping_cart"},
        {"shopping_cart_outlined", "shopping_cart"},
        {"inventory_2_outlined", "inventory_2"},
        {"check_rounded", "check"},
        {"error_outline", "error_outline"},
        {"cloud_off_rounded", "cloud_off"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(iconGlyphName(QString::fromLatin1(c.name)), QString::fromLatin1(c.glyph)) << c.name;

    // A styled name draws the same pixels as its regular glyph.
    auto* styled = add(new AppIconButton(QStringLiteral("shopping_cart_outlined")));
    auto* regular = add(new AppIconButton(QStringLiteral("shopping_cart")));
    EXPECT_EQ(styled->grab().toImage(), regular->grab().toImage());
    // An icon button with an empty name draws no glyph. Differing from it shows that the equality
    // above did not come from two blank buttons.
    EXPECT_NE(styled->grab().toImage(), add(new AppIconButton(QString()))->grab().toImage());

    // A name with no glyph at all draws nothing and says so once.
    WarningLog log;
    // The second lookup of the same name must stay silent. Use a name here that no other code
    // looks up, since an earlier lookup in the same run could use up its only warning.
    EXPECT_EQ(iconGlyphName(QStringLiteral("no_such_icon_outlined")), QString());
    EXPECT_EQ(iconGlyphName(QStringLiteral("no_such_icon_outlined")), QString());
    // front() on an empty list is not allowed, so a wrong count stops the test first.
    ASSERT_EQ(WarningLog::lines().size(), 1);
    EXPECT_TRUE(WarningLog::lines().front().contains(QStringLiteral("no_such_icon_outlined")));
}
