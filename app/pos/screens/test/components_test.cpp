/*
 * Checks how typed rupiah amounts are grouped and capped, first through the pure function
 * `formatRupiahEdit` and then through the field with real key presses. The function gets the text
 * and caret before and after an edit and returns what to show, so its cases need no widget. The
 * last test covers callouts and summary rows, whose colours are compared with the theme tokens of
 * the shown widget instead of fixed values.
 */
#include "pos/screens/callout.h"
#include "pos/screens/rupiah_field.h"
#include "pos/screens/summary_row.h"
#include "testing/pos_screens/screen_fixture.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

class PosComponents : public ScreenFixture {};

TEST_F(PosComponents, RupiahEditsGroupRefuseAboveTheMaximumAndKeepTheCaret)
{
    // Carets count characters, dots included. In "typing at the end", "1.5000" with caret 6 has
    // five digits before the caret, so after regrouping to "15.000" the caret is again at 6,
    // behind the fifth digit.
    struct Case {
        const char* what;
        QString oldText;
        int oldCursor;
        QString newText;
        int newCursor;
        QString text;
        int cursor;
        bool accepted;
    };
    const qint64 max = 100000000000;
    for (const auto& c : {
             Case{"typing at the end", "1.500", 5, "1.5000", 6, "15.000", 6, true},
             Case{"a digit inside", "15.000", 2, "159.000", 3, "159.000", 3, true},
             Case{"deleting inside", "15.000", 2, "1.000", 1, "1.000", 1, true},
             Case{"paste with letters", "", 0, "Rp 25.000,-", 11, "25.000", 6, true},
             Case{"zeros alone", "", 0, "000", 3, "0", 1, true},
             Case{"last digit deleted", "5", 1, "", 0, "", 0, true},
             Case{"letters only", "", 0, "abc", 3, "", 0, true},
             Case{"the maximum", "10.000.000.000", 14, "10.000.000.0000", 15, "100.000.000.000", 15, true},
             Case{"above the maximum", "100.000.000.000", 15, "100.000.000.0001", 16, "100.000.000.000", 15, false},
             Case{"digits beyond any integer", "1", 1, "1" + QString(30, QLatin1Char('9')), 31, "1", 1, false},
         }) {
        const RupiahEdit edit = formatRupiahEdit(c.oldText, c.oldCursor, c.newText, c.newCursor, max);
        EXPECT_EQ(edit.text, c.text) << c.what;
        EXPECT_EQ(edit.cursor, c.cursor) << c.what;
        EXPECT_EQ(edit.accepted, c.accepted) << c.what;
    }
}

TEST_F(PosComponents, RupiahFieldReportsEveryEdit)
{
    auto* field = show(new RupiahField(QStringLiteral("Opening cash"), 0, 100000000000));
    QList<qint64> reported;
    QObject::connect(field, &RupiahField::amountChanged, field, [&](qint64 amount) { reported << amount; });
    // A starting amount of 0 shows as an empty field, not as "0".
    EXPECT_EQ(field->text(), QString());
    field->lineEdit()->setFocus();
    QStringList shown;
    for (const char d : {'1', '5', '0', '0', '0'}) {
        QTest::keyClick(field->lineEdit(), d);
        shown << field->text();
    }
    EXPECT_EQ(shown, (QStringList{"1", "15", "150", "1.500", "15.000"}));
    EXPECT_EQ(reported, (QList<qint64>{1, 15, 150, 1500, 15000}));
    // Five presses remove the five digits; the sixth falls on an already empty field and must do
    // no harm.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QString());
    // An emptied field reports 0, so listeners don't keep the last typed amount.
    EXPECT_EQ(reported.last(), 0);

    auto* started = show(new RupiahField(QStringLiteral("Counted"), 250000, 100000000000));
    EXPECT_EQ(started->text(), QStringLiteral("250.000"));
    auto* negative = show(new RupiahField(QStringLiteral("Counted"), -5, 100000000000));
    EXPECT_EQ(negative->text(), QString());
}

TEST_F(PosComponents, CalloutsAndSummaryRows)
{
    // The button needs both a label and a callback. The second callout has the label alone and
    // gets no button.
    auto* withAction = show(new PosCallout(ui::StatusTone::warning, QStringLiteral("Title"), QStringLiteral("Message"),
                                           {}, QStringLiteral("Act"), [] {}));
    EXPECT_NE(withAction->actionButton(), nullptr);
    EXPECT_EQ(withAction->borderColor(), ui::tokensFor(withAction).warning);
    auto* labelOnly = show(new PosCallout(ui::StatusTone::danger, QStringLiteral("Title"), std::nullopt, {},
                                          QStringLiteral("Act")));
    EXPECT_EQ(labelOnly->actionButton(), nullptr);
    EXPECT_EQ(labelOnly->borderColor(), ui::tokensFor(labelOnly).destructive);

    auto* plain = show(new PosSummaryRow(QStringLiteral("Cash"), QStringLiteral("Rp500")));
    auto* strong = show(new PosSummaryRow(QStringLiteral("Total"), QStringLiteral("Rp500"), {}, true));
    // Emphasis leaves the value's colour alone: both rows use the plain foreground.
    EXPECT_EQ(plain->valueColor(), ui::tokensFor(plain).foreground);
    EXPECT_EQ(strong->valueColor(), ui::tokensFor(strong).foreground);
}
