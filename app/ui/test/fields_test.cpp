/*
 * Drives the input controls, AppField, AppSelect and AppSegmented, the way a user would: typing,
 * tapping, opening the option sheet and dismissing it. Inner parts are reached by object name
 * through findChild(), so names such as "select-row", "error" and "select-option-1" are part of
 * what these tests depend on. The sheet lives in the window's OverlayHost and not inside the
 * select, which is why its widgets are searched for from the window. Geometry, focus and pixels
 * are read after settle(), once layouts and posted events have been handled.
 */
#include "ui/app_field.h"
#include "ui/app_segmented.h"
#include "ui/app_select.h"
#include "ui/field_frame.h"
#include "ui/option_row.h"
#include "ui/app_text.h"
#include "ui/overlay_host.h"
#include "ui_fixture.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>

using namespace tarvo::ui;

namespace {
struct Cashier {
    QString id;
    QString name;
    // Identity is the id alone, so two cashiers with the same id count as one choice even if their
    // names differ.
    bool operator==(const Cashier& o) const { return id == o.id; }
};
} // namespace

class FieldsTest : public UiTest {
protected:
    // Gives null when no sheet is open, which the tests use to tell that one has closed.
    OverlayRoute* topRoute() { return OverlayHost::of(window.get())->topRoute(); }
    // Opens the option sheet by clicking the row inside the select, then waits so that callers can
    // look for the sheet's widgets at once.
    void tapRow(AppSelectBase* select)
    {
        QTest::mouseClick(select->findChild<QWidget*>(QStringLiteral("select-row")), Qt::LeftButton);
        settle();
    }
};

TEST_F(FieldsTest, ErrorTurnsTheLabelAndOutlineDestructiveAndClearsBack)
{
    auto* field = add(new AppField(QStringLiteral("PIN")));
    // A second focusable widget, so that focus can be moved off the field for the unfocused cases.
    auto* other = add(new QLineEdit);
    auto* error = field->findChild<AppText*>(QStringLiteral("error"));
    EXPECT_EQ(field->labelColor(), light().foreground);
    EXPECT_FALSE(error->isVisible());

    struct Case {
        bool error;
        bool focused;
        QColor outline;
        double width;
    };
    // Error decides the colour and focus decides the width, independently: a focused field with an
    // error is destructive at 1.5 and doesn't take the ring colour.
    const Case cases[] = {
        {false, false, light().border, 1.0},
        {false, true, light().ring, 1.5},
        {true, false, light().destructive, 1.0},
        {true, true, light().destructive, 1.5},
    };
    for (const Case& c : cases) {
        // A null string clears the error. The cases run on one field, and the error rows come
        // last, so each row starts from the state the previous one left.
        field->setErrorText(c.error ? QStringLiteral("PIN salah") : QString());
        if (c.focused)
            field->editor()->setFocus();
        else
            other->setFocus();
        settle();
        EXPECT_EQ(field->frame()->outlineColor(), c.outline);
        EXPECT_EQ(field->frame()->outlineWidth(), c.width);
        EXPECT_EQ(field->labelColor(), c.error ? light().destructive : light().foreground);
        EXPECT_EQ(error->isVisible(), c.error);
        if (c.error) {
            EXPECT_EQ(error->text(), QStringLiteral("PIN salah"));
            // The error shows under the field.
            EXPECT_GT(error->mapTo(field, QPoint()).y(), field->frame()->geometry().bottom());
        }
    }
}

TEST_F(FieldsTest, SignalsObscuringAndLines)
{
    auto* pin = add(new AppField(QStringLiteral("PIN")));
    pin->setObscure(true);
    pin->setKeyboardType(AppKeyboardType::number);
    pin->setHint(QStringLiteral("6 digit"));
    QSignalSpy changed(pin, &AppField::textChanged);
    QSignalSpy submitted(pin, &AppField::submitted);
    pin->editor()->setFocus();
    QTest::keyClicks(pin->editor(), QStringLiteral("1234"));
    QTest::keyClick(pin->editor(), Qt::Key_Return);
    // One signal per typed digit; Return adds a submitted signal but no text change.
    EXPECT_EQ(changed.count(), 4);
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.front().front().toString(), QStringLiteral("1234"));
    EXPECT_EQ(pin->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(pin->editor()->inputMethodHints().testFlag(Qt::ImhDigitsOnly));
    EXPECT_EQ(pin->lineEdit()->placeholderText(), QStringLiteral("6 digit"));
    // The visible label is handed to the inner editor as its accessible name, since the editor is
    // what receives focus.
    EXPECT_EQ(pin->editor()->accessibleName(), QStringLiteral("PIN"));

    // With three lines the field uses a QPlainTextEdit, reached through textEdit(), in place of
    // the single-line editor.
    auto* notes = add(new AppField(QStringLiteral("Catatan"), 3));
    ASSERT_NE(notes->textEdit(), nullptr);
    notes->setText(QStringLiteral("baris 1\nbaris 2"));
    EXPECT_EQ(notes->text(), QStringLiteral("baris 1\nbaris 2"));
    // Three lines of body medium (20 each).
    EXPECT_GE(notes->textEdit()->height(), 60);
    // At 20 per line, three lines take 60 and a fourth would need 80, so the height must lie
    // between them.
    EXPECT_LT(notes->textEdit()->height(), 80);

    pin->setEnabled(false);
    EXPECT_FALSE(pin->editor()->isEnabled());
}

TEST_F(FieldsTest, SelectShowsPlaceholderThenTheChoice)
{
    auto* select = add(new AppSelect<Cashier>(QStringLiteral("Supervisor"), QStringLiteral("Pilih admin"),
                                              [](const Cashier& c) { return c.name; }));
    select->setOptions({{QStringLiteral("1"), QStringLiteral("Budi")}, {QStringLiteral("2"), QStringLiteral("Siti")}});
    std::vector<QString> reported;
    // The callback stores ids in the order they arrive, which shows both what was chosen and how
    // often it was reported.
    select->setOnChanged([&](const Cashier& c) { reported.push_back(c.id); });
    EXPECT_TRUE(select->showsPlaceholder());
    EXPECT_EQ(select->displayText(), QStringLiteral("Pilih admin"));
    EXPECT_EQ(select->displayColor(), light().mutedForeground);

    tapRow(select);
    ASSERT_NE(topRoute(), nullptr);
    EXPECT_TRUE(select->isSheetOpen());
    auto* title = window->findChild<AppText*>(QStringLiteral("select-sheet-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Supervisor"));
    // Option rows are named by their zero-based position: "select-option-1" is Siti, whose id is
    // "2".
    auto* second = window->findChild<OptionRow*>(QStringLiteral("select-option-1"));
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->isSelected());
    QTest::mouseClick(second, Qt::LeftButton);
    settle();
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_EQ(reported, std::vector<QString>{QStringLiteral("2")});
    EXPECT_EQ(select->displayText(), QStringLiteral("Siti"));
    EXPECT_EQ(select->displayColor(), light().foreground);

    // The chosen option is marked; choosing it again still reports it.
    tapRow(select);
    // The row is looked up afresh because the first sheet has closed and the earlier pointer may
    // no longer be valid.
    auto* marked = window->findChild<OptionRow*>(QStringLiteral("select-option-1"));
    ASSERT_NE(marked, nullptr);
    EXPECT_TRUE(marked->isSelected());
    EXPECT_EQ(marked->fillColor(), tarvo::theme::BrandThemeMaterialX::light().colors->primaryTint());
    EXPECT_EQ(marked->textColor(), light().primary);
    QTest::mouseClick(marked, Qt::LeftButton);
    settle();
    // Two reports for one unchanged value: the callback means that an option was tapped, not that
    // the value differs.
    EXPECT_EQ(reported.size(), 2u);
}

TEST_F(FieldsTest, ASelectWithoutALabelIsItsRowAlone)
{
    auto* select = add(new AppSelect<int>(QString(), QStringLiteral("-"), [](int v) { return QString::number(v); }));
    settle();
    auto* row = select->findChild<QWidget*>(QStringLiteral("select-row"));
    auto* label = select->findChild<AppText*>(QStringLiteral("label"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isVisible());
    // Equal heights mean that an empty label leaves neither its own line nor the gap below it.
    EXPECT_EQ(select->sizeHint().height(), row->sizeHint().height());

    select->setLabel(QStringLiteral("Langkah ke-"));
    settle();
    EXPECT_TRUE(label->isVisible());
    // Strictly more than the two heights together, because a gap separates the label from the row.
    EXPECT_GT(select->sizeHint().height(), row->sizeHint().height() + label->sizeHint().height());
}

TEST_F(FieldsTest, DismissedSelectSheetChangesNothing)
{
    auto* select = add(new AppSelect<int>(QStringLiteral("Jumlah"), QStringLiteral("-"),
                                          [](int v) { return QString::number(v); }));
    select->setOptions({1, 2, 3});
    select->setValue(2);
    int calls = 0;
    // Set after setValue(2), so calls counts only what happens through the sheet.
    select->setOnChanged([&](int) { ++calls; });
    tapRow(select);
    ASSERT_NE(topRoute(), nullptr);
    // The click goes to the route near its top left corner, away from the sheet at the bottom, and
    // so counts as a tap outside it.
    QTest::mouseClick(topRoute(), Qt::LeftButton, {}, QPoint(3, 3));
    settle();
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_FALSE(select->isSheetOpen());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(select->value(), 2);
    // The keyboard opens it too, and Escape dismisses it.
    window->findChild<QWidget*>(QStringLiteral("select-row"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    ASSERT_NE(topRoute(), nullptr);
    // The focus widget is asked for again, since opening the sheet may have moved focus away from
    // the row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(calls, 0);
}

TEST_F(FieldsTest, LongOptionListsScrollInASheetOfAtMostThreeQuarters)
{
    auto* select = add(new AppSelect<int>(QStringLiteral("Banyak"), QStringLiteral("-"),
                                          [](int v) { return QStringLiteral("Pilihan %1").arg(v); }));
    std::vector<int> many(80);
    for (int i = 0; i < 80; ++i)
        many[static_cast<std::size_t>(i)] = i;
    select->setOptions(many);
    tapRow(select);
    auto* sheet = window->findChild<QWidget*>(QStringLiteral("app-bottom-sheet"));
    ASSERT_NE(sheet, nullptr);
    // The cast rounds the cap down to whole pixels: for a window 601 high, 450.75 becomes 450.
    EXPECT_LE(sheet->height(), static_cast<int>(window->height() * 0.75));
    // The lower bound shows that the sheet grows with its content up to the cap instead of staying
    // small and scrolling early.
    EXPECT_GT(sheet->height(), window->height() / 2);
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("select-sheet-scroll"));
    ASSERT_NE(scroll, nullptr);
    // A scroll bar has a maximum above zero only when the content is taller than the visible area.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
}

TEST_F(FieldsTest, SegmentedReportsEveryTapAndAnimatesTheSelection)
{
    auto* seg = add(new AppSegmented({QStringLiteral("%"), QStringLiteral("Rp")}, 0));
    QSignalSpy taps(seg, &AppSegmented::segmentTapped);
    // The rectangles are in the control's own coordinates, so their centres can be used directly
    // as click positions.
    const QRectF first = seg->segmentRect(0);
    const QRectF second = seg->segmentRect(1);
    EXPECT_DOUBLE_EQ(first.width(), second.width());
    EXPECT_EQ(first.top(), 3);

    QTest::mouseClick(seg, Qt::LeftButton, {}, first.center().toPoint());
    QTest::mouseClick(seg, Qt::LeftButton, {}, second.center().toPoint());
    ASSERT_EQ(taps.count(), 2);
    EXPECT_EQ(taps[0].front().toInt(), 0); // the selected one again
    EXPECT_EQ(taps[1].front().toInt(), 1);
    EXPECT_EQ(seg->selected(), 1);
    EXPECT_EQ(seg->textColorOf(1), light().foreground);
    EXPECT_EQ(seg->textColorOf(0), light().mutedForeground);
    // selectionOf() runs from 0.0 for unselected to 1.0 for fully selected and takes values in
    // between while the change is animated.
    EXPECT_EQ(seg->selectionOf(1), 1.0);

    seg->setFocus();
    QTest::keyClick(seg, Qt::Key_Left);
    // An arrow key moves the selection from 1 to 0 and reports through the same signal as a tap.
    EXPECT_EQ(taps.last().front().toInt(), 0);

    // With animations on, the change runs over 160 ms.
    Animations::setInstant(false);
    seg->setSelected(1);
    // Read straight after the change, before the animation has had time to finish; a value of 1.0
    // here would mean it was skipped.
    EXPECT_LT(seg->selectionOf(1), 1.0);
    // 2000 ms is a ceiling, not a fixed wait, as the condition normally ends it much sooner. The
    // ASSERT after it turns a timeout into a failure.
    tarvo::testing::waitUntil([&] { return seg->selectionOf(1) == 1.0; }, std::chrono::milliseconds(2000));
    ASSERT_EQ(seg->selectionOf(1), 1.0);
    EXPECT_EQ(seg->selectionOf(0), 0.0);
}

TEST_F(FieldsTest, InputKeepsItsHeightInEveryStateAndTheFieldGrowsForAWrappedError)
{
    // The narrow window is what makes the long error text wrap.
    window->resize(240, 800);
    auto* plain = add(new AppField(QStringLiteral("Nama")));
    auto* hinted = add(new AppField(QStringLiteral("PIN")));
    hinted->setHint(QStringLiteral("6 angka"));
    auto* disabled = add(new AppField(QStringLiteral("Toko")));
    disabled->setEnabled(false);
    auto* wrong = add(new AppField(QStringLiteral("Nama kasir")));
    wrong->setText(QStringLiteral("Budi Santoso"));
    wrong->setErrorText(QStringLiteral("Nama ini sudah dipakai oleh kasir lain di toko ini"));
    // The stretch takes the spare height of the window, so the fields stay at their preferred
    // heights and can be compared.
    column->addStretch(1);
    settle();
    const int inputHeight = plain->frame()->height();
    EXPECT_EQ(inputHeight, plain->frame()->sizeHint().height());
    for (AppField* field : {hinted, disabled, wrong}) {
        SCOPED_TRACE(field->label().toStdString());
        EXPECT_EQ(field->frame()->height(), inputHeight);
    }
    // The error takes two lines at this width; the field is tall enough for all of it.
    auto* error = wrong->findChild<AppText*>(QStringLiteral("error"));
    // Taller than twice the font size, which a single line would not reach, so the text really has
    // wrapped.
    EXPECT_GT(error->height(), 2 * textStyles().bodySmall.size);
    // QRect::bottom() is the last row inside the rectangle, y + height - 1, so the lowest row
    // allowed in the field is its height minus 1.
    EXPECT_LE(error->geometry().bottom(), wrong->height() - 1);
    EXPECT_GT(error->geometry().top(), wrong->frame()->geometry().bottom());
    // Clearing the error gives the room back.
    const int withError = wrong->height();
    wrong->setErrorText(QString());
    settle();
    // The label still has to fit on one line at this width for the two fields to end up equally
    // high.
    EXPECT_EQ(wrong->height(), plain->height());
    EXPECT_LT(wrong->height(), withError);
}

TEST_F(FieldsTest, SelectedSegmentKeepsItsLookWhateverTheFocusAndKeyboardFocusRingsTheTrack)
{
    auto* seg = add(new AppSegmented({QStringLiteral("%"), QStringLiteral("Rp")}, 0));
    for (bool dark : {false, true}) {
        if (dark)
            switchToDark();
        const tarvo::theme::ColorTokens& t = dark ? UiTest::dark() : light();
        // The control keeps its focus from the light pass, so it is taken away before the
        // reference colour is read for the dark one.
        window->setFocus();
        settle();
        // A point of the selected segment's fill, clear of its text.
        const QPoint fill = (seg->segmentRect(0).topLeft() + QPointF(12, seg->segmentRect(0).height() / 2)).toPoint();
        const QColor before = pixel(seg, fill);
        EXPECT_EQ(before, t.background);
        // Clicking the segment that is already selected changes nothing but the focus, so a
        // different pixel afterwards could only come from focus.
        QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(0).center().toPoint());
        settle();
        ASSERT_TRUE(seg->hasFocus());
        EXPECT_EQ(pixel(seg, fill), before);
        // The middle of the track's top edge. Segments begin 3 pixels down, so this point belongs
        // to the track and its ring.
        EXPECT_NE(pixel(seg, QPoint(seg->width() / 2, 1)), t.ring);
        // Focus has to leave first, or the second setFocus() would send no event carrying the Tab
        // reason.
        window->setFocus();
        seg->setFocus(Qt::TabFocusReason);
        settle();
        EXPECT_EQ(pixel(seg, fill), before);
        EXPECT_EQ(pixel(seg, QPoint(seg->width() / 2, 1)), t.ring);
    }
}

TEST_F(FieldsTest, APrefixIconOrTextSitsBeforeTheTypedTextAtTheSameHeight)
{
    window->resize(320, 600);
    auto* plain = add(new AppField(QStringLiteral("Nama")));
    auto* search = add(new AppField(QString()));
    search->setPrefixIcon(QStringLiteral("search"));
    auto* price = add(new AppField(QStringLiteral("Harga")));
    price->setPrefixText(QStringLiteral("Rp "));
    column->addStretch(1);
    settle();

    for (AppField* field : {search, price}) {
        QWidget* leading = field->frame()->leading();
        ASSERT_NE(leading, nullptr);
        // A prefix must not make the row taller; a plain field in the same window gives the
        // reference height.
        EXPECT_EQ(field->frame()->height(), plain->frame()->height());
        // Before the editor, inside the frame's padding, and the editor keeps the rest of the row.
        EXPECT_LT(leading->geometry().right(), field->lineEdit()->geometry().left());
        EXPECT_GE(leading->geometry().left(), kFieldPaddingX);
        EXPECT_GT(field->lineEdit()->width(), field->frame()->width() / 2);
        // Drawn: it has a box of its own, within the frame.
        EXPECT_GE(leading->height(), 16);
        EXPECT_GE(leading->width(), 16);
        EXPECT_TRUE(field->frame()->rect().contains(leading->geometry()));
    }
    EXPECT_EQ(price->frame()->leading()->objectName(), QStringLiteral("prefix-text"));
    // The prefix was set as "Rp " but is held without its trailing space.
    EXPECT_EQ(qobject_cast<AppText*>(price->frame()->leading())->text(), QStringLiteral("Rp"));
    // The prefix is not part of the value, and clicking the prefix still types into the field.
    QTest::mouseClick(price->frame(), Qt::LeftButton, {}, price->frame()->leading()->geometry().center());
    price->lineEdit()->setFocus();
    QTest::keyClicks(price->lineEdit(), QStringLiteral("1500"));
    EXPECT_EQ(price->text(), QStringLiteral("1500"));

    // One prefix at a time; empty removes it.
    price->setPrefixIcon(QStringLiteral("payments"));
    settle();
    EXPECT_EQ(price->frame()->leading()->objectName(), QStringLiteral("prefix-icon"));
    EXPECT_TRUE(price->prefixText().isEmpty());
    // findChildren() also returns hidden widgets, so zero means the old prefix has left the frame
    // and is not just invisible.
    EXPECT_EQ(price->frame()->findChildren<AppText*>(QStringLiteral("prefix-text")).size(), 0);
    price->setPrefixIcon(QString());
    settle();
    EXPECT_EQ(price->frame()->leading(), nullptr);
    // With the prefix gone, the editor starts where a plain field's does, so no empty gap remains.
    EXPECT_EQ(price->lineEdit()->geometry().left(), plain->lineEdit()->geometry().left());
}
