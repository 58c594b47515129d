/*
 * Drives a PIN entry widget with mouse clicks and key events and compares the digits it holds with
 * the PINs it hands to its callback. The fixture puts a pad in the shown window and collects the
 * callback's values in one list, so a digit that was merely stored can be told from a PIN that was
 * sent. A pad of fixed length sends itself at its last digit, while a variable one waits for
 * Enter. Error texts come from outside through setErrorText, and what they do to the digits
 * depends on the kind of pad.
 */
#include "ui/pin_pad.h"
#include "ui/test/ui_fixture.h"

#include <QAccessible>
#include <QKeyEvent>

using namespace tarvo::ui;

class PinPadTest : public UiTest {
protected:
    // The callback captures the fixture and appends to completed, so the pad must not outlive it;
    // the base TearDown destroys the window, and the pad in it, while the fixture still exists.
    PinPad* pad(int length = 4)
    {
        auto* p = add(new PinPad(length, [this](const QString& pin) { completed << pin; }, QStringLiteral("Delete")));
        p->setFocus();
        settle();
        return p;
    }
    // Searches the whole window by object name and gives null when nothing matches, so a name must
    // belong to a widget that is already in the window.
    QWidget* child(const QString& name) const { return window->findChild<QWidget*>(name); }
    // sendEvent delivers the event before it returns, past the event queue, so the result can be
    // checked on the next line. With repeat set, the event looks like one from a key that is held
    // down.
    static void press(QWidget* target, Qt::Key key, const QString& text = {}, bool repeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text, repeat);
        QApplication::sendEvent(target, &event);
    }

    // PINs in the order they were sent, with duplicates kept, so a second sending of the same PIN
    // shows as a second entry.
    QStringList completed;
};

TEST_F(PinPadTest, PinPadTakesTapsAndKeysUpToItsLength)
{
    PinPad* p = pad();
    QTest::mouseClick(child(QStringLiteral("pin-key-1")), Qt::LeftButton);
    press(p, Qt::Key_2, QStringLiteral("2"));
    press(p, Qt::Key_3, QStringLiteral("3"));
    EXPECT_EQ(p->digits(), QStringLiteral("123"));
    EXPECT_TRUE(completed.isEmpty());
    press(p, Qt::Key_4, QStringLiteral("4")); // a keypad digit arrives the same way
    EXPECT_EQ(completed, QStringList{QStringLiteral("1234")});
    // The pad is full at four digits: a fifth is dropped, does not push out an older one and does
    // not send the PIN again.
    press(p, Qt::Key_5, QStringLiteral("5"));
    EXPECT_EQ(p->digits(), QStringLiteral("1234"));
    EXPECT_EQ(completed.size(), 1);
    press(p, Qt::Key_Enter);
    EXPECT_EQ(completed, (QStringList{QStringLiteral("1234"), QStringLiteral("1234")}));
    press(p, Qt::Key_Backspace);
    EXPECT_EQ(p->digits(), QStringLiteral("123"));
    QTest::mouseClick(child(QStringLiteral("pin-key-delete")), Qt::LeftButton);
    EXPECT_EQ(p->digits(), QStringLiteral("12"));

    // Keys are announced as buttons named by their digit, the delete key by its label.
    for (const char* key : {"pin-key-0", "pin-key-delete"}) {
        // The result is null when the widget has no accessible interface, hence the ASSERT before
        // it is dereferenced.
        QAccessibleInterface* announced = QAccessible::queryAccessibleInterface(child(QString::fromLatin1(key)));
        ASSERT_NE(announced, nullptr) << key;
        EXPECT_EQ(announced->role(), QAccessible::Button) << key;
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(child(QStringLiteral("pin-key-delete")))->text(QAccessible::Name),
              QStringLiteral("Delete"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(child(QStringLiteral("pin-key-0")))->text(QAccessible::Name),
              QStringLiteral("0"));
}

TEST_F(PinPadTest, PinPadIgnoresRepeatsLettersAndInputWhileDisabled)
{
    PinPad* p = pad();
    press(p, Qt::Key_1, QStringLiteral("1"));
    press(p, Qt::Key_1, QStringLiteral("1"), true);
    press(p, Qt::Key_1, QStringLiteral("1"), true);
    EXPECT_EQ(p->digits(), QStringLiteral("1"));
    press(p, Qt::Key_2, QStringLiteral("2"));
    // The pad holds 12 here: this repeat is ignored, the real press removes the 2, and the repeat
    // after it leaves the 1.
    press(p, Qt::Key_Backspace, {}, true); // holding Backspace removes one digit only
    press(p, Qt::Key_Backspace);
    press(p, Qt::Key_Backspace, {}, true);
    EXPECT_EQ(p->digits(), QStringLiteral("1"));
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(p, &letter);
    // An unaccepted key event is offered to the parent widgets in turn, so a false flag here means
    // that neither the pad nor a parent took the letter.
    EXPECT_FALSE(letter.isAccepted());
    EXPECT_EQ(p->digits(), QStringLiteral("1"));

    // The key code stays Key_0 while the text changes, so reaching 1234 shows that the digit is
    // read from the event's text.
    for (const char* d : {"2", "3", "4"})
        press(p, Qt::Key_0, QString::fromLatin1(d));
    ASSERT_EQ(completed.size(), 1);
    // Backspace and the delete tap are the telling steps below, since a full pad drops the 5 in
    // either state.
    p->setPadEnabled(false);
    press(p, Qt::Key_Backspace);
    QTest::mouseClick(child(QStringLiteral("pin-key-delete")), Qt::LeftButton);
    press(p, Qt::Key_5, QStringLiteral("5"));
    EXPECT_EQ(p->digits(), QStringLiteral("1234"));
    press(p, Qt::Key_Return); // a complete PIN still completes
    EXPECT_EQ(completed.size(), 2);
}

TEST_F(PinPadTest, PinPadClearsOnANewErrorOnly)
{
    PinPad* p = pad();
    press(p, Qt::Key_1, QStringLiteral("1"));
    p->setErrorText(QStringLiteral("Wrong PIN. Please try again."));
    EXPECT_EQ(p->digits(), QString());
    EXPECT_TRUE(child(QStringLiteral("pin-error"))->isVisible());
    EXPECT_EQ(child(QStringLiteral("pin-dot-0"))->objectName(), QStringLiteral("pin-dot-0"));
    press(p, Qt::Key_7, QStringLiteral("7"));
    // The same text again is no new error, so the 7 typed since then stays. Taking the error away
    // clears nothing either, but the different text further down empties the pad again.
    p->setErrorText(QStringLiteral("Wrong PIN. Please try again."));
    EXPECT_EQ(p->digits(), QStringLiteral("7"));
    p->setErrorText(std::nullopt);
    EXPECT_EQ(p->digits(), QStringLiteral("7"));
    EXPECT_FALSE(child(QStringLiteral("pin-error"))->isVisible());
    p->setErrorText(QStringLiteral("Too many PIN attempts. Try again after 14.05."));
    EXPECT_EQ(p->digits(), QString());
}


// The keypad stays where it is when an error shows or goes (the error line keeps its room).
TEST_F(PinPadTest, TheKeypadDoesNotMoveWithTheError)
{
    PinPad* p = pad();
    // Taken in window coordinates, so a shift of the whole pad would count as well as one inside
    // it.
    const QPoint before = child(QStringLiteral("pin-key-1"))->mapTo(window.get(), QPoint());
    p->setErrorText(QStringLiteral("Too many PIN attempts. Try again after 14.05."));
    // Without this the position could be read before the layout had reacted to the error line, and
    // the comparison would prove nothing.
    settle();
    EXPECT_EQ(child(QStringLiteral("pin-key-1"))->mapTo(window.get(), QPoint()), before);
    p->setErrorText(std::nullopt);
    settle();
    EXPECT_EQ(child(QStringLiteral("pin-key-1"))->mapTo(window.get(), QPoint()), before);
}

// Of a variable length: up to its longest, sent by Enter whatever its length, kept after an error.
TEST_F(PinPadTest, AVariablePinIsSentByEnterAndKeptAfterAnError)
{
    auto* p = add(PinPad::upTo(6, [this](const QString& pin) { completed << pin; }, QStringLiteral("Delete")));
    p->setFocus();
    // Seven digits are offered to a pad of at most six, so the 7 is dropped.
    for (const char* d : {"1", "2", "3", "4", "5", "6", "7"})
        press(p, Qt::Key_0, QString::fromLatin1(d));
    EXPECT_EQ(p->digits(), QStringLiteral("123456"));
    EXPECT_TRUE(completed.isEmpty()); // the longest PIN is not sent by itself
    press(p, Qt::Key_Backspace);
    press(p, Qt::Key_Backspace);
    press(p, Qt::Key_Backspace);
    press(p, Qt::Key_Return);
    EXPECT_EQ(completed, QStringList{QStringLiteral("123")});
    // A fixed pad empties on a new error; this one keeps 123 for the user to correct.
    p->setErrorText(QStringLiteral("Wrong PIN."));
    EXPECT_EQ(p->digits(), QStringLiteral("123"));
}
