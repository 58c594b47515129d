#include "pos/screens/callout.h"
#include "pos/screens/pin_pad.h"
#include "pos/screens/rupiah_field.h"
#include "pos/screens/summary_row.h"
#include "testing/pos_screens/screen_fixture.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

class PosComponents : public ScreenFixture {
protected:
    PinPad* pad(int length = 4)
    {
        auto* p = show(new PinPad(length, [this](const QString& pin) { completed << pin; }, QStringLiteral("Delete")));
        p->setFocus();
        settle();
        return p;
    }
    static void press(QWidget* target, Qt::Key key, const QString& text = {}, bool repeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text, repeat);
        QApplication::sendEvent(target, &event);
    }
    int filledBoxes(PinPad* p) const
    {
        int filled = 0;
        for (int i = 0; i < p->length(); ++i)
            filled += i < p->digits().size() ? 1 : 0;
        return filled;
    }

    QStringList completed;
};

TEST_F(PosComponents, PinPadTakesTapsAndKeysUpToItsLength)
{
    PinPad* p = pad();
    QTest::mouseClick(find(QStringLiteral("pin-key-1")), Qt::LeftButton);
    press(p, Qt::Key_2, QStringLiteral("2"));
    press(p, Qt::Key_3, QStringLiteral("3"));
    EXPECT_EQ(p->digits(), QStringLiteral("123"));
    EXPECT_TRUE(completed.isEmpty());
    press(p, Qt::Key_4, QStringLiteral("4")); // a keypad digit arrives the same way
    EXPECT_EQ(completed, QStringList{QStringLiteral("1234")});
    press(p, Qt::Key_5, QStringLiteral("5"));
    EXPECT_EQ(p->digits(), QStringLiteral("1234"));
    EXPECT_EQ(completed.size(), 1);
    press(p, Qt::Key_Enter);
    EXPECT_EQ(completed, (QStringList{QStringLiteral("1234"), QStringLiteral("1234")}));
    press(p, Qt::Key_Backspace);
    EXPECT_EQ(p->digits(), QStringLiteral("123"));
    QTest::mouseClick(find(QStringLiteral("pin-key-delete")), Qt::LeftButton);
    EXPECT_EQ(p->digits(), QStringLiteral("12"));

    // Keys are announced as buttons named by their digit, the delete key by its label.
    for (const char* key : {"pin-key-0", "pin-key-delete"}) {
        QAccessibleInterface* announced = QAccessible::queryAccessibleInterface(find(QString::fromLatin1(key)));
        ASSERT_NE(announced, nullptr) << key;
        EXPECT_EQ(announced->role(), QAccessible::Button) << key;
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(find(QStringLiteral("pin-key-delete")))->text(QAccessible::Name),
              QStringLiteral("Delete"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(find(QStringLiteral("pin-key-0")))->text(QAccessible::Name),
              QStringLiteral("0"));
}

TEST_F(PosComponents, PinPadIgnoresRepeatsLettersAndInputWhileDisabled)
{
    PinPad* p = pad();
    press(p, Qt::Key_1, QStringLiteral("1"));
    press(p, Qt::Key_1, QStringLiteral("1"), true);
    press(p, Qt::Key_1, QStringLiteral("1"), true);
    EXPECT_EQ(p->digits(), QStringLiteral("1"));
    press(p, Qt::Key_2, QStringLiteral("2"));
    press(p, Qt::Key_Backspace, {}, true); // holding Backspace removes one digit only
    press(p, Qt::Key_Backspace);
    press(p, Qt::Key_Backspace, {}, true);
    EXPECT_EQ(p->digits(), QStringLiteral("1"));
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(p, &letter);
    EXPECT_FALSE(letter.isAccepted());
    EXPECT_EQ(p->digits(), QStringLiteral("1"));

    for (const char* d : {"2", "3", "4"})
        press(p, Qt::Key_0, QString::fromLatin1(d));
    ASSERT_EQ(completed.size(), 1);
    p->setPadEnabled(false);
    press(p, Qt::Key_Backspace);
    QTest::mouseClick(find(QStringLiteral("pin-key-delete")), Qt::LeftButton);
    press(p, Qt::Key_5, QStringLiteral("5"));
    EXPECT_EQ(p->digits(), QStringLiteral("1234"));
    press(p, Qt::Key_Return); // a complete PIN still completes
    EXPECT_EQ(completed.size(), 2);
}

TEST_F(PosComponents, PinPadClearsOnANewErrorOnly)
{
    PinPad* p = pad();
    press(p, Qt::Key_1, QStringLiteral("1"));
    p->setErrorText(QStringLiteral("Wrong PIN. Please try again."));
    EXPECT_EQ(p->digits(), QString());
    EXPECT_TRUE(find(QStringLiteral("pin-error"))->isVisible());
    EXPECT_EQ(find(QStringLiteral("pin-dot-0"))->objectName(), QStringLiteral("pin-dot-0"));
    press(p, Qt::Key_7, QStringLiteral("7"));
    p->setErrorText(QStringLiteral("Wrong PIN. Please try again."));
    EXPECT_EQ(p->digits(), QStringLiteral("7"));
    p->setErrorText(std::nullopt);
    EXPECT_EQ(p->digits(), QStringLiteral("7"));
    EXPECT_FALSE(find(QStringLiteral("pin-error"))->isVisible());
    p->setErrorText(QStringLiteral("Too many PIN attempts. Try again after 14.05."));
    EXPECT_EQ(p->digits(), QString());
}

TEST_F(PosComponents, RupiahEditsGroupRefuseAboveTheMaximumAndKeepTheCaret)
{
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
    EXPECT_EQ(field->text(), QString());
    field->lineEdit()->setFocus();
    QStringList shown;
    for (const char d : {'1', '5', '0', '0', '0'}) {
        QTest::keyClick(field->lineEdit(), d);
        shown << field->text();
    }
    EXPECT_EQ(shown, (QStringList{"1", "15", "150", "1.500", "15.000"}));
    EXPECT_EQ(reported, (QList<qint64>{1, 15, 150, 1500, 15000}));
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(reported.last(), 0);

    auto* started = show(new RupiahField(QStringLiteral("Counted"), 250000, 100000000000));
    EXPECT_EQ(started->text(), QStringLiteral("250.000"));
    auto* negative = show(new RupiahField(QStringLiteral("Counted"), -5, 100000000000));
    EXPECT_EQ(negative->text(), QString());
}

TEST_F(PosComponents, CalloutsAndSummaryRows)
{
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
    EXPECT_EQ(plain->valueColor(), ui::tokensFor(plain).foreground);
    EXPECT_EQ(strong->valueColor(), ui::tokensFor(strong).foreground);
}
