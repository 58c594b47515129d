/*
 * Checks small controls such as chips, badges and avatars on a themed test window: the colours
 * they pick, the text they derive from counts and names, and the role and state they report to
 * accessibility. Tests build their controls through the fixture's add(), which hands back the
 * pointer it was given, then read getters, grabbed pixels or signal counts. Expected colours are
 * taken from the light tokens or from a light BrandThemeMaterialX, so a new palette value needs no
 * edit here, while a control that switches to another token fails.
 */
#include "ui/app_avatar.h"
#include "ui/app_chip.h"
#include "ui/app_segmented.h"
#include "ui/count_badge.h"
#include "ui/option_row.h"
#include "ui/status_badge.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QSignalSpy>

#include <set>

using namespace tarvo::ui;

using BadgesTest = UiTest;

TEST_F(BadgesTest, ChipLooksFollowSelection)
{
    auto* chip = add(new AppChip(QStringLiteral("Minuman")));
    EXPECT_EQ(chip->fillColor(), light().background);
    EXPECT_EQ(chip->labelColor(), light().mutedForeground);
    EXPECT_EQ(chip->outlineColor(), light().input);
    EXPECT_EQ(chip->labelWeight(), 500);
    chip->setSelected(true);
    EXPECT_EQ(chip->fillColor(), light().foreground);
    EXPECT_EQ(chip->labelColor(), light().background);
    // An invalid QColor means no outline is drawn, so a selected chip stands out by its fill and
    // heavier label alone.
    EXPECT_FALSE(chip->outlineColor().isValid());
    EXPECT_EQ(chip->labelWeight(), 600);
    // Padding 14 across and 7 down around the label.
    EXPECT_EQ(pixel(chip, QPoint(chip->width() / 2, 2)), light().foreground);

    QSignalSpy taps(chip, &AppChip::clicked);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(taps.count(), 1);
    chip->setEnabled(false);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(taps.count(), 1);
}

TEST_F(BadgesTest, StatusBadgeTones)
{
    const auto theme = tarvo::theme::BrandThemeMaterialX::light();
    // c refers into what theme.colors holds, so theme stays a named local for as long as c is
    // read.
    const auto& c = *theme.colors;
    struct Case {
        StatusTone tone;
        QColor text;
        QColor fill;
    };
    // Success, warning and info have tints of their own; danger derives its fill with tintOf()
    // from the destructive colour, and neutral uses the plain muted token.
    const Case cases[] = {
        {StatusTone::success, light().success, c.successTint()},
        {StatusTone::warning, light().warning, c.warningTint()},
        {StatusTone::danger, light().destructive, c.tintOf(light().destructive)},
        {StatusTone::info, light().info, c.infoTint()},
        {StatusTone::neutral, light().mutedForeground, light().muted},
    };
    for (const Case& k : cases) {
        auto* badge = add(new StatusBadge(QStringLiteral("Aktif"), k.tone));
        EXPECT_EQ(badge->textColor(), k.text);
        EXPECT_EQ(badge->fillColor(), k.fill);
    }
}

TEST_F(BadgesTest, CountBadgeCapsAtMax)
{
    struct Case {
        int count;
        const char* text;
    };
    // The cap is inclusive: 99 is still written out and 100 is the first count shown as "99+".
    // Zero is shown as "0", not as an empty badge.
    const Case cases[] = {{0, "0"}, {7, "7"}, {99, "99"}, {100, "99+"}, {1500, "99+"}};
    auto* badge = add(new CountBadge(0));
    for (const Case& c : cases) {
        badge->setCount(c.count);
        EXPECT_EQ(badge->text(), QString::fromLatin1(c.text));
    }
    // The last count set was 1500, so the badge now reads "99+" and its width is only bounded from
    // below. The layout must run before the real size is read.
    settle();
    EXPECT_EQ(badge->height(), 16);
    EXPECT_GE(badge->width(), 16);
    // A single digit fits in the 16-pixel minimum, which makes the badge as wide as it is high.
    badge->setCount(1);
    EXPECT_EQ(badge->sizeHint().width(), 16);
}

TEST_F(BadgesTest, AvatarInitials)
{
    struct Case {
        const char* name;
        const char* initials;
    };
    // Any run of whitespace separates words, and outer blanks are dropped. Two or more words give
    // the first letters of the first and last, so "budi adi santoso" skips "adi" and gives BS. One
    // word gives up to two letters, and a name with no letters at all gives "?".
    const Case cases[] = {
        {"  budi  ", "BU"}, {"Budi Santoso", "BS"}, {"budi adi santoso", "BS"}, {"b", "B"},
        {"", "?"},          {"   ", "?"},           {"siti\t\nrahma", "SR"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(avatarInitials(QString::fromUtf8(c.name)), QString::fromLatin1(c.initials)) << c.name;
}

TEST_F(BadgesTest, AvatarColoursAreAStableFunctionOfTheName)
{
    const auto theme = tarvo::theme::BrandThemeMaterialX::light();
    const auto& colours = *theme.colors;
    // Both arrays follow the order of avatarPaletteIndex(): index 1 pairs infoTint() with info.
    // Reordering one array alone breaks the pairing.
    const QColor fills[] = {light().accent, colours.infoTint(), colours.successTint(), colours.warningTint()};
    const QColor texts[] = {light().accentForeground, light().info, light().success, light().warning};
    std::set<int> seen;
    for (const char* name : {"Budi", "Siti", "Agus", "Dewi", "Rina", "Joko", "Wati", "Eko"}) {
        auto* a = add(new AppAvatar(QString::fromLatin1(name)));
        auto* b = add(new AppAvatar(QString::fromLatin1(name)));
        const int index = avatarPaletteIndex(a->name());
        // The index is used as a subscript below, so a value outside 0 to 3 has to stop the test
        // here.
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 4);
        seen.insert(index);
        EXPECT_EQ(a->fillColor(), fills[index]);
        EXPECT_EQ(a->textColor(), texts[index]);
        EXPECT_EQ(a->fillColor(), b->fillColor());
        EXPECT_EQ(a->size(), QSize(32, 32));
        EXPECT_DOUBLE_EQ(a->fontSize(), 11.52);
    }
    // Rules out an index that is the same for every name. Eight names need to reach only two of
    // the four entries.
    EXPECT_GT(seen.size(), 1u);
}

TEST_F(BadgesTest, EachComponentTellsAssistiveTechnologyItsRoleAndState)
{
    // The chip and the row keep their own variables because their states are read again after the
    // table of roles.
    auto* chip = add(new AppChip(QStringLiteral("Minuman"), true));
    auto* row = add(new OptionRow(QStringLiteral("Tunai"), true));
    struct Case {
        QWidget* widget;
        QAccessible::Role role;
    };
    const Case cases[] = {
        {chip, QAccessible::Button},
        {row, QAccessible::Button},
        {add(new StatusBadge(QStringLiteral("Lunas"), StatusTone::success)), QAccessible::StaticText},
        {add(new CountBadge(3)), QAccessible::StaticText},
        {add(new AppAvatar(QStringLiteral("Budi Santoso"))), QAccessible::StaticText},
        {add(new AppSegmented({QStringLiteral("%"), QStringLiteral("Rp")})), QAccessible::PageTabList},
    };
    for (const Case& c : cases) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(a, nullptr) << c.widget->metaObject()->className();
        EXPECT_EQ(a->role(), c.role) << c.widget->metaObject()->className();
    }
    QAccessibleInterface* chipA = QAccessible::queryAccessibleInterface(chip);
    EXPECT_TRUE(chipA->state().checkable);
    EXPECT_TRUE(chipA->state().checked);
    chip->setSelected(false);
    // The interface fetched before the change is reused, which shows that state() reads the widget
    // live and holds no copy.
    EXPECT_FALSE(chipA->state().checked);
    QAccessibleInterface* rowA = QAccessible::queryAccessibleInterface(row);
    EXPECT_TRUE(rowA->state().selectable);
    EXPECT_TRUE(rowA->state().selected);
    // Without an action a pressable component offers no press and reads as disabled.
    chip->setEnabled(false);
    EXPECT_TRUE(chipA->state().disabled);
    EXPECT_TRUE(chipA->actionInterface()->actionNames().isEmpty());
}
