// Attendance between two devices over the test head: a staff member clocks in on their phone and
// the owner sees them at work on today's board; a punch made while the head is away waits in the
// phone's outbox and reaches the head once, when it is back.
#include "person_fixture.h"

#include "attendance/punch_outbox.h"
#include "attendance/screens/clock_page.h"
#include "attendance/screens/review_pages.h"
#include "core/iso_time.h"
#include "testing/head_program/person_devices.h"
#include "ui/app_button.h"
#include "person_ui/list_parts.h"
#include "ui/list_tile.h"
#include "ui/tile_list_view.h"

#include <QDateTime>
#include <QTest>

using namespace tarvo;
using namespace tarvo::attendance;
using namespace std::chrono_literals;
using tarvo::testing::PortOverLink;
using tarvo::testing::runTask;

namespace {

class AttendanceEndToEndTest : public tarvo::testing::TwoDevicesTest {
protected:
    void SetUp() override
    {
        TwoDevicesTest::SetUp();
        store = std::make_shared<tarvo::attendance::testing::MemoryStore>();
        // Sari allowed the phone's location before; it reads her at the seeded shop.
        store->texts.insert(QStringLiteral("attendance.consent"), QStringLiteral("yes"));
        position = std::make_shared<tarvo::attendance::testing::FixedPosition>();
        position->fix = PositionFix{-7257500, 112752100, 12, false};
        staffPort = std::make_shared<PortOverLink<AttendanceBackend>>(staff->link, QStringLiteral("attendance"), false);
        staffScope = std::make_unique<Container>(std::vector<Override>{
            attendanceBackendProvider.overrideWithValue(std::shared_ptr<AttendanceBackend>(staffPort)),
            attendanceStoreProvider.overrideWithValue(std::shared_ptr<KeyValueStore>(store)),
            positionSourceProvider.overrideWithValue(std::make_shared<PositionSourceRef>(position))});
    }
    void TearDown() override
    {
        TwoDevicesTest::TearDown();
        staffScope.reset();
    }

    ClockPage* showClock()
    {
        auto* page = show(new ClockPage(*staffScope));
        EXPECT_TRUE(QTest::qWaitFor([&] { return statusText(page) == QStringLiteral("Not clocked in yet"); }, kWait))
            << statusText(page).toStdString();
        return page;
    }
    static QString statusText(ClockPage* page)
    {
        auto* status = page->findChild<ui::ListTile*>(QStringLiteral("clock-status"));
        return status && status->isVisibleTo(page) ? status->title() : QString();
    }
    // The punch rows of the clock page's list, waiting drafts included.
    static QList<ui::TileRowRef> punchRows(ClockPage* page)
    {
        auto* list = page->findChild<ui::TileListView*>(QStringLiteral("clock-list"));
        return list && list->isVisibleTo(page) ? list->tiles() : QList<ui::TileRowRef>();
    }
    static int pendingTiles(ClockPage* page)
    {
        int pending = 0;
        for (const ui::TileRowRef& row : punchRows(page))
            pending += row.subtitle().startsWith(QStringLiteral("Waiting to reach the head")) ? 1 : 0;
        return pending;
    }
    // Sari's punches as the head holds them, asked by the owner.
    Json sarisPunches() const
    {
        const Json all = runTask(owner->link->call(
            QStringLiteral("attendance.punches"), Json{{"since", toIsoUtc(QDateTime::currentDateTimeUtc().addDays(-1))}}));
        Json hers = Json::array();
        for (const Json& punch : all)
            if (json::getString(punch, "person") == tarvo::testing::SeededCompany::kCashierPerson)
                hers.push_back(punch);
        return hers;
    }

    std::shared_ptr<tarvo::attendance::testing::MemoryStore> store;
    std::shared_ptr<tarvo::attendance::testing::FixedPosition> position;
    std::shared_ptr<PortOverLink<AttendanceBackend>> staffPort;
    std::unique_ptr<Container> staffScope;
};

} // namespace

TEST_F(AttendanceEndToEndTest, AStaffMembersClockInIsOnTheOwnersBoardForToday)
{
    ClockPage* page = showClock();
    page->findChild<ui::AppButton*>(QStringLiteral("clock-button"))->activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusText(page) == QStringLiteral("At work"); }, kWait));
    // The head took it: nothing waits, and the head's own punch is listed, at the shop, unflagged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pendingTiles(page) == 0 && punchRows(page).size() == 1; }, kWait))
        << snackbarText().toStdString();
    EXPECT_TRUE(runTask(PunchOutbox(store).drafts()).isEmpty());
    const Json hers = sarisPunches();
    ASSERT_EQ(hers.size(), 1u);
    EXPECT_EQ(hers[0]["flags"], Json::array());
    EXPECT_EQ(hers[0]["location"], "Main branch shop");

    auto ownerPort = std::make_shared<PortOverLink<AttendanceBackend>>(owner->link, QStringLiteral("attendance"), true);
    Container ownerScope(std::vector<Override>{
        attendanceBackendProvider.overrideWithValue(std::shared_ptr<AttendanceBackend>(ownerPort)),
        positionSourceProvider.overrideWithValue(std::make_shared<PositionSourceRef>(nullptr))});
    auto* board = showForOwner(new BoardPage(ownerScope));
    const auto atWork = [&] {
        auto* list = board->findChild<ui::TileListView*>(QStringLiteral("board-content-list"));
        for (const ui::TileRowRef& tile : list ? person_ui::tilesWithPrefix(list, QStringLiteral("in:")) : QList<ui::TileRowRef>())
            if (tile.title() == tarvo::testing::SeededCompany::kCashierName && tile.subtitle().startsWith(QStringLiteral("In since ")))
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(atWork, kWait));
}

TEST_F(AttendanceEndToEndTest, APunchMadeWhileTheHeadIsAwayWaitsAndReachesItOnceWhenItIsBack)
{
    ClockPage* page = showClock();
    stopHead();

    page->findChild<ui::AppButton*>(QStringLiteral("clock-button"))->activate();
    // The page works from the outbox: at work, one punch waiting, no error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusText(page) == QStringLiteral("At work") && pendingTiles(page) == 1; }, kWait))
        << statusText(page).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isBusy(); }, kWait));
    const QList<PunchDraft> waiting = runTask(PunchOutbox(store).drafts());
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting[0].kind, QStringLiteral("in"));

    restartHead();
    // Two loads at once (a reload and the link's reconnection) flush together; the punch goes once.
    page->reload();
    page->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pendingTiles(page) == 0 && punchRows(page).size() == 1; }, kWait))
        << snackbarText().toStdString();
    EXPECT_EQ(statusText(page), QStringLiteral("At work"));
    EXPECT_TRUE(runTask(PunchOutbox(store).drafts()).isEmpty());
    const Json hers = sarisPunches();
    ASSERT_EQ(hers.size(), 1u);
    EXPECT_EQ(json::getString(hers[0], "id"), waiting[0].id);
    EXPECT_EQ(hers[0]["kind"], "in");

    // Another load sends nothing more.
    page->reload();
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->view()->isLoading(); }, kWait));
    EXPECT_EQ(sarisPunches().size(), 1u);
}
