/*
 * Checks RepositoryUpdateSource against the fixture's till: what it reads from the terminal's row
 * and the open shifts, and what it writes back. The source sees rows that went through the
 * replica, so both tests delete the seeded terminal and register it again before they rely on its
 * row.
 */
#include "pos_till/till_update_source.h"
#include "till_fixture.h"

using namespace tarvo;
using namespace tarvo::till;

namespace {

// Changes one column of a terminal row as a local write in the branch scope, so the value takes
// the replica's path and not plain SQL. The strings are taken by value and live in the coroutine's
// frame; the store must outlive the task.
QCoro::Task<void> writeTerminalField(TillStore* store, QString terminalId, QString field, QString value)
{
    Json cols = Json::object();
    cols[field.toStdString()] = value;
    auto writing = store->replica().write(
        sync::SyncScope::branch(store->branchId()),
        {sync::LocalWrite{QStringLiteral("pos_terminals"), terminalId, sync::ChangeOp::Update, cols}});
    co_await std::move(writing);
}

} // namespace

TEST_F(TillTest, TheUpdaterReadsTheOfferedReleaseFromTheReplicatedTerminalRow)
{
    RepositoryUpdateSource source(repo());
    // The seeded row never came through the replica: no row, no offer.
    EXPECT_EQ(run(source.terminalRelease()), std::nullopt);

    till().execute(QStringLiteral("DELETE FROM pos_terminals"));
    run(repo().registerTerminal(QStringLiteral("Pusat"), QStringLiteral("K01"), QStringLiteral("Depan")));
    // A row without the field offers nothing, as a null field would.
    EXPECT_EQ(run(source.terminalRelease()), std::optional<sync::SyncValue>(sync::SyncValue(nullptr)));

    // The offer comes back as the very text that was written: the source hands the JSON on
    // unparsed.
    const QString offer = QStringLiteral("{\"release\":{\"kid\":\"k1\"}}");
    run(writeTerminalField(&till().store(), repo().terminalId(), QStringLiteral("release"), offer));
    EXPECT_EQ(run(source.terminalRelease()), std::optional<sync::SyncValue>(sync::SyncValue(offer)));
}

TEST_F(TillTest, TheUpdaterSeesOpenShiftsAndReportsTheRunningVersionIntoTheTerminalRow)
{
    RepositoryUpdateSource source(repo());
    EXPECT_FALSE(run(source.shiftOpen()));
    const pos::Shift shift = run(repo().openShift(QStringLiteral("b1"), ana, std::nullopt, 0, QStringLiteral("till-1")));
    EXPECT_TRUE(run(source.shiftOpen()));
    run(repo().closeShift(shift.id, 0, std::nullopt));
    EXPECT_FALSE(run(source.shiftOpen()));

    till().execute(QStringLiteral("DELETE FROM pos_terminals"));
    run(repo().registerTerminal(QStringLiteral("Pusat"), QStringLiteral("K01"), QStringLiteral("Depan")));
    const updates::DeviceVersion version = updates::DeviceVersion::running(QStringLiteral("1.4.0"));
    run(source.reportVersion(version));
    const auto row = run(repo().terminalRow());
    ASSERT_TRUE(row);
    // The column holds the encoded version as one value, so it is compared with encode() and not
    // field by field.
    EXPECT_EQ(*row->find(u"app"), sync::SyncValue(version.encode()));
}
