/*
 * Tests a list model that turns its old rows into new ones by key, and the list view that shows
 * such rows as tiles. The model tests hand setRows() one list after another and watch the Qt model
 * signals and persistent indexes, which tell whether rows were inserted, moved or changed without
 * a reset. The view tests put a TileListView in the fixture's window, give it rows and call
 * settle() before they measure, because positions and scroll ranges hold only after the layout has
 * run. Clicks go to the viewport and keys to the list itself, and spies count what the view
 * reports back.
 */
#include "ui/keyed_list_model.h"
#include "ui/tile_list_view.h"
#include "ui_fixture.h"

#include "testing/screens/screenshot.h"

#include <QKeyEvent>
#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QSignalSpy>

using namespace tarvo::ui;

namespace {
// Builds one tile for each key, with the key in capitals as its title: "a" gives a row with the
// key "a" and the title "A". Calling it again with another subtitle gives rows with the same keys
// but other content, which is how the tests make a row change in place.
QList<KeyedRow> rowsOf(const QStringList& keys, const QString& subtitle = {})
{
    QList<KeyedRow> rows;
    for (const QString& key : keys)
        rows.append(tileRow(key, key.toUpper(), subtitle));
    return rows;
}

// Reads the keys back from the model itself, so a test sees the keys the model gave out, which
// differ from those handed in when a key repeats.
QStringList keysOf(const KeyedListModel& model)
{
    QStringList keys;
    for (int i = 0; i < model.rowCount(); ++i)
        keys.append(model.keyAt(i));
    return keys;
}
} // namespace

// Runs each pair of lists through one model. In the case from a, b, c, d to d, x, b, y, the rows a
// and c go, x and y come, b moves from row 1 to row 2 and d from row 3 to row 0. The indexes taken
// before must report just that.
TEST(KeyedListModel, TurnsOneListIntoAnotherWithoutAResetAndFollowsEachRowByItsKey)
{
    struct Case {
        QStringList before;
        QStringList after;
    };
    const Case cases[] = {
        {{}, {"a", "b", "c"}},
        {{"a", "b", "c"}, {}},
        {{"a", "b", "c"}, {"a", "c"}},
        {{"a", "b", "c"}, {"c", "b", "a"}},
        {{"a", "b", "c", "d"}, {"d", "x", "b", "y"}},
        {{"a", "b"}, {"b", "a", "b"}}, // a repeated key stays apart
    };
    for (const Case& c : cases) {
        KeyedListModel model;
        model.setRows(rowsOf(c.before));
        // Qt keeps persistent indexes up to date only through the model's insert, move and remove
        // notices, so they show whether the model announced its changes correctly and not only
        // whether the final rows are right.
        std::vector<QPersistentModelIndex> kept;
        for (int i = 0; i < model.rowCount(); ++i)
            kept.emplace_back(model.index(i));
        // Created after the first setRows(), so it counts only what the change from before to
        // after does.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        // The subtitle was empty before, so a row that stays must also take over its new data, not
        // just its new place.
        model.setRows(rowsOf(c.after, QStringLiteral("new")));

        EXPECT_EQ(resets.count(), 0);
        // ASSERT, because the loop below reads a row for each entry of the new list and needs them
        // all to be there.
        ASSERT_EQ(model.rowCount(), c.after.size()) << c.before.join(',').toStdString();
        for (int i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(model.index(i).data().toString(), c.after[i].toUpper());
            EXPECT_EQ(model.index(i).data(TileSubtitleRole).toString(), QStringLiteral("new"));
        }
        // A row that stayed is still found where it went by an index taken before.
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // None of the before lists repeats a key, so the text in the list is also the key the
            // model uses. In the last case the old b must be found at row 0, since the second b of
            // the new list gets a key of its own.
            const QString key = c.before[static_cast<int>(i)];
            if (c.after.contains(key)) {
                ASSERT_TRUE(kept[i].isValid());
                EXPECT_EQ(model.keyAt(kept[i].row()), key);
            } else {
                EXPECT_FALSE(kept[i].isValid());
            }
        }
    }
    // The first row with a repeated key keeps it as it is; the next ones get # and their number in
    // the run.
    KeyedListModel model;
    model.setRows(rowsOf({"a", "a", "a"}));
    EXPECT_EQ(keysOf(model), (QStringList{"a", "a#2", "a#3"}));
}

// The tester checks the model whenever it signals a change and ends the program at the first
// broken rule, so the loop itself only needs to compare the keys. The steps build on each other:
// each one starts from the rows the step before left.
TEST(KeyedListModel, PassesTheModelTesterThroughEveryKindOfChange)
{
    // The upper end is left out: keys(0, 50) gives k0 to k49.
    const auto keys = [](int from, int to) {
        QStringList out;
        for (int i = from; i < to; ++i)
            out.append(QStringLiteral("k%1").arg(i));
        return out;
    };
    QStringList shuffled = keys(0, 50);
    // Turns round rows 10 to 29 only, so k29 stands at row 10 and k10 at row 29, while the rows on
    // both sides keep their order.
    std::reverse(shuffled.begin() + 10, shuffled.begin() + 30);
    const QList<QStringList> steps = {
        {},
        keys(0, 50),
        keys(0, 50),                              // unchanged
        QStringList{"new"} + keys(0, 50),         // one above
        keys(5, 60),                              // some gone at the top, some new at the bottom
        shuffled,                                 // moved about
        keys(0, 20) + keys(40, 50),               // a run gone from the middle
        {"a", "k3", "b", "k1", "c"},              // everything at once
        {},
    };
    KeyedListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const QStringList& step : steps) {
        // The subtitle is the number of rows. The two equal steps of 50 rows therefore match in
        // content too, while the next one, with 51, changes the data of every row that stays as
        // well as adding one.
        model.setRows(rowsOf(step, QString::number(step.size())));
        EXPECT_EQ(keysOf(model), step);
    }
}

// A view does work for each insertion it is told of, so 1000 rows must arrive as one notice and
// not as 1000.
TEST(KeyedListModel, AFirstAnswerIsOneInsertion)
{
    KeyedListModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QStringList keys;
    for (int i = 0; i < 1000; ++i)
        keys.append(QString::number(i));
    model.setRows(rowsOf(keys));
    ASSERT_EQ(inserted.count(), 1);
    // The arguments of rowsInserted are the parent, the first row and the last row, so the third
    // one is 999 when rows 0 to 999 come together.
    EXPECT_EQ(inserted.front().at(2).toInt(), 999);
    // New rows next to each other come in one insertion too.
    inserted.clear();
    model.setRows(rowsOf(QStringList{"x", "y", "z"} + keys));
    EXPECT_EQ(inserted.count(), 1);
}

TEST(KeyedListModel, AnUnchangedRowIsNotReportedAsChanged)
{
    KeyedListModel model;
    model.setRows(rowsOf({"a", "b"}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The same two rows again with only the second subtitle altered: one dataChanged, for row 1,
    // is expected, and none for row 0.
    auto rows = rowsOf({"a", "b"});
    rows[1].data.insert(TileSubtitleRole, QStringLiteral("changed"));
    model.setRows(rows);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().at(0).value<QModelIndex>().row(), 1);
}

// Adds nothing to UiTest; the window, add() and settle() used below come from there.
class TileListTest : public UiTest {};

// The rows take 560 px and with the room 648. Between these heights a bar that hides and shows
// again by its own effect on the layout would flicker, so the window grows in steps of 4 px from
// 480 to 800 and each step must come to rest.
TEST_F(TileListTest, RoomBelowTheLastRowNeverTradesTheScrollBarBackAndForth)
{
    // Ten rows of 56 px and 88 px of room below them: at heights between the rows' and the rows'
    // and the room's, only the room makes the list scroll.
    auto* list = add(new TileListView());
    QStringList keys;
    for (int i = 0; i < 10; ++i)
        keys.append(QStringLiteral("r%1").arg(i));
    list->setTrailingSpace(88);
    list->showRows(rowsOf(keys));
    window->resize(400, 480);
    settle();
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    tarvo::testing::VisibilityChanges changes(bar);
    int crossed = 0;
    bool wasShown = bar->isVisible();
    for (int height = 480; height <= 800; height += 4) {
        window->resize(400, height);
        settle();
        // The first settle() may show or hide the bar; the second must change nothing.
        const int settled = changes.count();
        settle();
        // Once laid out, nothing moves any more.
        EXPECT_EQ(changes.count(), settled) << height;
        EXPECT_EQ(bar->isVisible(), bar->maximum() > 0) << height;
        // Compares the settled state of one height with that of the last, while the changes
        // counter above also sees a bar that comes and goes within one step.
        if (bar->isVisible() != wasShown)
            ++crossed;
        wasShown = bar->isVisible();
        // Scrolled to the end, the last row stands the room above the bottom edge.
        if (bar->isVisible()) {
            bar->setValue(bar->maximum());
            settle();
            const QRect last = list->visualRect(list->model()->index(keys.size() - 1, 0));
            // QRect::bottom() is the last pixel inside the row, hence the extra 1: in a viewport
            // 480 high, a last row with bottom() at 391 leaves 480 - 391 - 1 = 88.
            EXPECT_EQ(list->viewport()->height() - last.bottom() - 1, 88) << height;
        }
    }
    // The bar went away once, as the window grew past the rows and the room.
    EXPECT_EQ(crossed, 1);
}

TEST_F(TileListTest, TapsAndKeysActivateEnabledRowsOnly)
{
    auto* list = add(new TileListView());
    QList<KeyedRow> rows = rowsOf({"a", "b"});
    rows[1].enabled = false;
    list->keyedModel()->setRows(rows);
    settle();
    QSignalSpy activated(list, &TileListView::rowActivated);

    // Both rows are clicked, but the spy must hold one entry, with the key of the enabled row.
    // Return on that row then brings the count to 2.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.front().at(0).toString(), QStringLiteral("a"));

    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(activated.count(), 2);
}

TEST_F(TileListTest, TheRoomBelowLetsTheLastRowScrollClearOfIt)
{
    window->resize(400, 300);
    auto* list = add(new TileListView());
    QStringList keys;
    for (int i = 0; i < 20; ++i)
        keys.append(QStringLiteral("r%1").arg(i));
    list->setTrailingSpace(88);
    list->showRows(rowsOf(keys));
    settle();
    list->scrollToBottom();
    // Sets the bar to the very end of its range, because the room is measured from there.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
    const QRect last = list->visualRect(list->model()->index(19, 0));
    EXPECT_EQ(list->viewport()->height() - last.bottom() - 1, 88);
}

TEST_F(TileListTest, ARowAddedAboveDoesNotMoveTheRowThePersonLooksAt)
{
    window->resize(400, 400);
    auto* list = add(new TileListView());
    QStringList keys;
    for (int i = 0; i < 60; ++i)
        keys.append(QStringLiteral("r%1").arg(i));
    list->showRows(rowsOf(keys, QStringLiteral("two lines")));
    settle();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(30, 0));
    list->scrollTo(list->currentIndex(), QAbstractItemView::PositionAtCenter);
    settle();
    const int top = list->visualRect(list->currentIndex()).top();
    // Makes sure the list is really scrolled; at the top, the check of the place would say little.
    ASSERT_GT(list->verticalScrollBar()->value(), 0);

    // Two rows above and a heading: the focused row keeps its key, its focus and its place.
    QList<KeyedRow> grown = rowsOf({"n1", "n2"}, QStringLiteral("two lines"));
    // The heading goes above n1 and n2, so three rows come in front and r30 moves from row 30 to
    // row 33. To keep its place on the screen, the list has to scroll by the height of those
    // three.
    grown.prepend(headingRow(QStringLiteral("h"), QStringLiteral("New")));
    grown.append(rowsOf(keys, QStringLiteral("two lines")));
    list->showRows(grown);
    settle();
    EXPECT_EQ(list->keyedModel()->keyAt(list->currentIndex().row()), QStringLiteral("r30"));
    EXPECT_EQ(list->visualRect(list->currentIndex()).top(), top);

    // Without a current row in view, the top row shown stays where it is.
    list->setCurrentIndex(QModelIndex());
    // The row at the top edge may be partly cut off, so its top can be negative. The key is
    // remembered rather than the row number, which grows by one when n0 comes in above.
    const QModelIndex first = list->indexAt(QPoint(10, 0));
    const QString firstKey = list->keyedModel()->keyAt(first.row());
    const int firstTop = list->visualRect(first).top();
    grown.prepend(tileRow(QStringLiteral("n0"), QStringLiteral("N0")));
    list->showRows(grown);
    settle();
    const std::optional<int> row = list->keyedModel()->rowOf(firstKey);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(list->visualRect(list->model()->index(*row, 0)).top(), firstTop);
}

TEST_F(TileListTest, AnEndButtonIsTappedAndReachedByTheKeyboard)
{
    auto* list = add(new TileListView());
    QList<KeyedRow> rows = rowsOf({"a", "b"});
    // Only row a gets a button; row b serves at the end as the row without one.
    rows[0].data.insert(TileActionRole, QStringLiteral("Pay"));
    list->showRows(rows);
    settle();
    QSignalSpy actions(list, &TileListView::actionActivated);
    QSignalSpy activated(list, &TileListView::rowActivated);
    const QModelIndex first = list->model()->index(0, 0);
    // The delegate works out where the button is from the row's content rectangle, so the click
    // lands on it without fixed coordinates. A tap there must count as the action only, not as a
    // tap on the row too.
    const QRect button = TileDelegate::actionRect(list->contentRectOf(list->visualRect(first)), first);
    ASSERT_FALSE(button.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(activated.count(), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).topLeft() + QPoint(20, 20));
    EXPECT_EQ(activated.count(), 1);

    list->setFocus();
    list->setCurrentIndex(first);
    // Right moves the focus from the row to its button and Left moves it back. Return goes to
    // whichever has it, so each count rises by one in turn.
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_TRUE(list->isActionFocused());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(actions.count(), 2);
    QTest::keyClick(list, Qt::Key_Left);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(activated.count(), 2);
    // A row without a button keeps the focus on the row.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_FALSE(list->isActionFocused());
}

TEST_F(TileListTest, AParagraphRowShowsItsWholeTextAndFollowsTheListsWidth)
{
    const QString message = QStringLiteral("Everyone in by seven on Friday for the stock take; bring gloves, a pen and your own "
                                           "water bottle, and tell your manager before Thursday if you cannot come.");
    auto* list = add(new TileListView());
    list->showRows({paragraphRow(QStringLiteral("p"), message, QStringLiteral("Who needs to read it")),
                    tileRow(QStringLiteral("a"), QStringLiteral("A"))});
    // Resizes the window, waits for the layout and measures the paragraph, so the same row can be
    // compared at several widths.
    const auto heightAt = [&](int width) {
        window->resize(width, 600);
        settle();
        return list->visualRect(list->model()->index(0, 0)).height();
    };
    const int wide = heightAt(1200);
    const int narrow = heightAt(360);
    // Wrapped over more lines where the list is narrow, and back again.
    EXPECT_GT(narrow, wide);
    // The height must come from the current width: one kept from the narrow layout would leave a
    // gap here.
    EXPECT_EQ(heightAt(1200), wide);
    // The row below starts where the paragraph ends, and the paragraph cannot be chosen.
    EXPECT_EQ(list->visualRect(list->model()->index(1, 0)).top(), list->visualRect(list->model()->index(0, 0)).bottom() + 1);
    EXPECT_FALSE(list->model()->index(0, 0).flags().testFlag(Qt::ItemIsEnabled));
    // tiles() leaves the paragraph out, so the one entry is the row below it.
    ASSERT_EQ(list->tiles().size(), 1);
    EXPECT_EQ(list->tiles().at(0).key(), QStringLiteral("a"));
}
