#include "ui/keyed_list_model.h"
#include "ui/tile_list_view.h"
#include "ui_fixture.h"

#include <QKeyEvent>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QSignalSpy>

using namespace tarvo::ui;

namespace {
QList<KeyedRow> rowsOf(const QStringList& keys, const QString& subtitle = {})
{
    QList<KeyedRow> rows;
    for (const QString& key : keys)
        rows.append(tileRow(key, key.toUpper(), subtitle));
    return rows;
}

QStringList keysOf(const KeyedListModel& model)
{
    QStringList keys;
    for (int i = 0; i < model.rowCount(); ++i)
        keys.append(model.keyAt(i));
    return keys;
}
} // namespace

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
        std::vector<QPersistentModelIndex> kept;
        for (int i = 0; i < model.rowCount(); ++i)
            kept.emplace_back(model.index(i));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        model.setRows(rowsOf(c.after, QStringLiteral("new")));

        EXPECT_EQ(resets.count(), 0);
        ASSERT_EQ(model.rowCount(), c.after.size()) << c.before.join(',').toStdString();
        for (int i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(model.index(i).data().toString(), c.after[i].toUpper());
            EXPECT_EQ(model.index(i).data(TileSubtitleRole).toString(), QStringLiteral("new"));
        }
        // A row that stayed is still found where it went by an index taken before.
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const QString key = c.before[static_cast<int>(i)];
            if (c.after.contains(key)) {
                ASSERT_TRUE(kept[i].isValid());
                EXPECT_EQ(model.keyAt(kept[i].row()), key);
            } else {
                EXPECT_FALSE(kept[i].isValid());
            }
        }
    }
    KeyedListModel model;
    model.setRows(rowsOf({"a", "a", "a"}));
    EXPECT_EQ(keysOf(model), (QStringList{"a", "a#2", "a#3"}));
}

TEST(KeyedListModel, AnUnchangedRowIsNotReportedAsChanged)
{
    KeyedListModel model;
    model.setRows(rowsOf({"a", "b"}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    auto rows = rowsOf({"a", "b"});
    rows[1].data.insert(TileSubtitleRole, QStringLiteral("changed"));
    model.setRows(rows);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().at(0).value<QModelIndex>().row(), 1);
}

class TileListTest : public UiTest {};

TEST_F(TileListTest, TapsAndKeysActivateEnabledRowsOnly)
{
    auto* list = add(new TileListView());
    QList<KeyedRow> rows = rowsOf({"a", "b"});
    rows[1].enabled = false;
    list->keyedModel()->setRows(rows);
    settle();
    QSignalSpy activated(list, &TileListView::rowActivated);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.front().at(0).toString(), QStringLiteral("a"));

    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(activated.count(), 2);
}

TEST_F(TileListTest, TheBottomGapLetsTheLastRowScrollClearOfIt)
{
    window->resize(400, 300);
    auto* list = add(new TileListView());
    QStringList keys;
    for (int i = 0; i < 20; ++i)
        keys.append(QStringLiteral("r%1").arg(i));
    list->keyedModel()->setRows(rowsOf(keys));
    list->setBottomGap(88);
    settle();
    list->scrollToBottom();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
    const QRect last = list->visualRect(list->model()->index(19, 0));
    EXPECT_EQ(list->viewport()->height() - last.bottom() - 1, 88);
}
