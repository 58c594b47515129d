/*
 * Runs ClockPage against a scripted backend, an in-memory store and a fixed position source. A
 * test first sets what the head answers to `calls::me`, then opens the page, because opening
 * already loads that answer. Presses on the clock button go through the consent dialog and the
 * outbox to the backend, which records the punch commands for the test to read. The page and the
 * tests' own `PunchOutbox` objects share one `store`, so a draft added by a test is seen by the
 * page at its next load. Expected texts are Indonesian unless a test switches to English with
 * `InLanguage`.
 */
#include "person_fixture.h"

#include "testing/screens/feature_screen_fixture.h"

#include "attendance/punch_outbox.h"
#include "attendance/screens/clock_page.h"
#include "core/iso_time.h"
#include "ui/app_bar.h"
#include "ui/app_dialog.h"
#include "ui/app_icon_button.h"
#include "ui/overlay_route.h"
#include "ui/watched.h"

namespace tarvo::attendance::testing {
namespace {

using tarvo::testing::runTask;

// Builds the head's answer to `calls::me`. The `in` flag is given separately from the punches and
// not derived from them, so a test has to keep the two consistent itself.
Json me(bool in, Json punches = Json::array(), bool requireLocation = true)
{
    return Json{{"punches", std::move(punches)}, {"in", in},
                {"policy", Json{{"offline_limit_hours", 24}, {"require_location", requireLocation}}}};
}

class ClockPageTest : public PersonScreenTest {
protected:
    // Each call shows a new page and repoints `page` to it, so tests that open in a loop check the
    // latest one.
    ClockPage* open()
    {
        page = show<ClockPage>();
        return page;
    }
    // Presses the clock button and answers the consent dialog, when one comes, with `allow`.
    void pressClock(std::optional<bool> allow)
    {
        click(find(QStringLiteral("clock-button")));
        auto* dialog = find<ui::AppDialog>(QStringLiteral("app-dialog"));
        // Falls back to any dialog in the window, so that a consent dialog under another object
        // name still counts, above all for the check that none came.
        if (!dialog)
            dialog = window()->findChild<ui::AppDialog*>();
        // Three cases: true confirms, false cancels, and an empty value demands that no dialog
        // appears at all.
        if (allow) {
            // A failed ASSERT leaves only this helper, not the calling test, whose later checks
            // still run.
            ASSERT_NE(dialog, nullptr) << "no consent dialog";
            click(*allow ? dialog->confirmButton() : dialog->cancelButton());
        } else {
            EXPECT_EQ(dialog, nullptr) << "consent asked again";
        }
        settle();
    }
    // Reads through a fresh outbox over the same store, so it shows what was really stored and not
    // what the page holds in memory.
    QList<PunchDraft> waiting() { return runTask(PunchOutbox(store).drafts()); }

    ClockPage* page = nullptr;
};

TEST_F(ClockPageTest, TheFirstClockActionAsksForConsentAndAllowReadsThePositionOnce)
{
    backend->answers.insert(calls::me, me(false));
    position->fix = PositionFix{-7257500, 112752100, 13, false};
    open();
    EXPECT_EQ(find<ui::AppButton>(QStringLiteral("clock-button"))->label(), QStringLiteral("Absen masuk"));

    pressClock(true);
    EXPECT_EQ(store->texts.value(kConsentKey), QStringLiteral("yes"));
    ASSERT_EQ(backend->commandsNamed(calls::punch).size(), 1u);
    const Json sent = backend->commandsNamed(calls::punch)[0];
    EXPECT_EQ(sent["kind"], "in");
    EXPECT_EQ(sent["position"], position->fix->toJson());
    EXPECT_TRUE(QString::fromStdString(sent["at"].get<std::string>()).endsWith(QLatin1Char('Z')));

    // From here the head answers as it would after taking the first punch.
    backend->answers.insert(calls::me, me(true));
    settle();
    pressClock(std::nullopt);
    // Consent is remembered but the position is not: two punches make two readings, with the
    // dialog shown only for the first.
    EXPECT_EQ(position->readings, 2);
    EXPECT_EQ(backend->commandsNamed(calls::punch).size(), 2u);
}

TEST_F(ClockPageTest, DontAllowQueuesThePunchWithoutAPositionWarnsAndAsksAgainNextTime)
{
    backend->answers.insert(calls::me, me(false));
    position->fix = PositionFix{1, 2, 3, false};
    open();
    pressClock(false);
    // Only a yes is stored. A refusal leaves no key behind, which is why the next press asks
    // again.
    EXPECT_FALSE(store->texts.contains(kConsentKey));
    EXPECT_EQ(position->readings, 0);
    ASSERT_EQ(backend->commandsNamed(calls::punch).size(), 1u);
    // The key is left out altogether, not sent as null, and the punch still goes to the head.
    EXPECT_FALSE(backend->commandsNamed(calls::punch)[0].contains("position"));
    EXPECT_EQ(toast(), QStringLiteral("Lokasi perangkat tidak terbaca: absensi ini akan ditandai."));
    // This press is itself the check: the helper fails if no dialog comes.
    pressClock(false);
}

TEST_F(ClockPageTest, NoFixWarnsOnlyWhenThePolicyRequiresALocation)
{
    store->texts.insert(kConsentKey, QStringLiteral("yes"));
    for (bool required : {true, false}) {
        SCOPED_TRACE(required);
        // The first round leaves a warning on screen; without this the second round, which expects
        // none, could still find it.
        ui::dismissSnackbar();
        backend->answers.insert(calls::me, me(false, Json::array(), required));
        open();
        pressClock(std::nullopt);
        EXPECT_EQ(toast().isEmpty(), !required);
    }
    // The counter runs over both rounds, so the position is read even when the policy does not
    // require it.
    EXPECT_EQ(position->readings, 2);
}

TEST_F(ClockPageTest, AMockedFixTravelsMarkedAndTheHeadsFlagShows)
{
    store->texts.insert(kConsentKey, QStringLiteral("yes"));
    position->fix = PositionFix{-7257500, 112752100, 8, true};
    backend->answers.insert(calls::me, me(false));
    open();
    pressClock(std::nullopt);
    EXPECT_EQ(backend->commandsNamed(calls::punch)[0]["position"]["mocked"], true);
    backend->answers.insert(calls::me, me(true, Json::array({punchJson("p1", "in", "2026-03-02T01:00:00Z", Json::array({"mocked"}))})));
    // The notification alone makes the page load again; no `reload()` is called here.
    backend->stream.notify();
    settle();
    auto tiles = listTiles(QStringLiteral("clock-list"), QStringLiteral("punch:"));
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles[0].subtitle(), QStringLiteral("Lokasi palsu"));
    EXPECT_EQ(tiles[0].mark(), QStringLiteral("flag"));
}

TEST_F(ClockPageTest, WithTheHeadOutOfReachThePageWorksFromTheWaitingDrafts)
{
    backend->refuse.insert(calls::me, QStringLiteral("closed"));
    // Outcomes are used up one per punch sent. Three are enough for one draft at the first load
    // and two at the second, so none gets through.
    backend->punchOutcomes = {QStringLiteral("closed"), QStringLiteral("closed"), QStringLiteral("closed")};
    runTask(PunchOutbox(store).add(QStringLiteral("in"), QDateTime::currentDateTime(), std::nullopt));
    open();
    // With no answer from the head, the newest draft decides: an "in" means at work, and the
    // button offers clocking out.
    EXPECT_EQ(find<ui::ListTile>(QStringLiteral("clock-status"))->title(), QStringLiteral("Sedang bekerja"));
    EXPECT_EQ(find<ui::AppButton>(QStringLiteral("clock-button"))->label(), QStringLiteral("Absen pulang"));
    auto tiles = listTiles(QStringLiteral("clock-list"), QString());
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles[0].subtitle(), QStringLiteral("Menunggu terkirim ke kepala toko"));
    EXPECT_EQ(tiles[0].mark(), QString());

    // Out as well: the newest draft decides, and shows on top.
    runTask(PunchOutbox(store).add(QStringLiteral("out"), QDateTime::currentDateTime().addSecs(60), std::nullopt));
    // The draft was added behind the page's back, so the page learns of it only by loading again.
    page->reload();
    settle();
    EXPECT_EQ(find<ui::ListTile>(QStringLiteral("clock-status"))->title(), QStringLiteral("Belum absen masuk"));
    tiles = listTiles(QStringLiteral("clock-list"), QString());
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_TRUE(tiles[0].title().startsWith(QStringLiteral("Pulang")));
    EXPECT_TRUE(tiles[1].title().startsWith(QStringLiteral("Masuk")));
}

TEST_F(ClockPageTest, APunchAddedAboveKeepsTheFocusedPunchInPlaceAndADraftLeavesForTheHeadsPunch)
{
    const auto punches = [](int count) {
        Json list = Json::array();
        // Counts down so the newest punch comes first. With 60, the top one is p59, odd and so
        // "out", at 09:50; with 61 it is p60, "in", at 10:00. That matches the `in` flags passed
        // to `me` below.
        for (int i = count - 1; i >= 0; --i)
            list.push_back(punchJson(QStringLiteral("p%1").arg(i), i % 2 ? QStringLiteral("out") : QStringLiteral("in"),
                                     toIsoUtc(QDateTime(QDate(2026, 3, 2), QTime(0, 0), Qt::UTC).addSecs(600 * i))));
        return list;
    };
    backend->answers.insert(calls::me, me(false, punches(60)));
    open();
    // The new punch pushes every older row down by one, so a focus kept by row number would land
    // on a different punch.
    tarvo::testing::expectFocusedRowStaysOnReload(find<ui::TileListView>(QStringLiteral("clock-list")), [&] {
        backend->answers.insert(calls::me, me(true, punches(61)));
        page->reload();
        settle();
    });
    EXPECT_EQ(find<ui::ListTile>(QStringLiteral("clock-status"))->title(), QStringLiteral("Sedang bekerja"));

    // A waiting draft shows on top until the head takes it; its row then goes and the head's
    // punch is known by its own id.
    backend->refuse.insert(calls::me, QStringLiteral("closed"));
    backend->punchOutcomes = {QStringLiteral("closed"), QStringLiteral("closed")};
    const PunchDraft draft = runTask(PunchOutbox(store).add(QStringLiteral("out"), QDateTime::currentDateTime(), std::nullopt));
    page->reload();
    settle();
    auto rows = listTiles(QStringLiteral("clock-list"), QString());
    // While the head refuses `calls::me`, its 61 punches are not listed and the draft stands
    // alone.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].key(), QStringLiteral("draft:") + draft.id);
    backend->refuse.clear();
    backend->punchOutcomes.clear();
    // The head's punch carries the draft's own id, so only the key's prefix tells the two rows
    // apart.
    backend->answers.insert(calls::me, me(false, Json::array({punchJson(draft.id, QStringLiteral("out"), toIsoUtc(draft.at))})));
    page->reload();
    settle();
    rows = listTiles(QStringLiteral("clock-list"), QString());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].key(), QStringLiteral("punch:") + draft.id);
    EXPECT_TRUE(waiting().isEmpty());
}

// Unlike the test with waiting drafts, here neither the head nor the outbox tells whether the
// person is in, so the page has no punch to offer.
TEST_F(ClockPageTest, NothingWaitingAndNoHeadShowsTheErrorWithoutAClockButton)
{
    backend->refuse.insert(calls::me, QStringLiteral("closed"));
    open();
    EXPECT_EQ(page->view()->showing(), ui::WatchedView::Showing::error);
    EXPECT_EQ(findAll<ui::AppButton>(QStringLiteral("clock-button")).size(), 0);
    backend->refuse.clear();
    backend->answers.insert(calls::me, me(false));
    click(page->view()->tryAgainButton());
    EXPECT_EQ(findAll<ui::AppButton>(QStringLiteral("clock-button")).size(), 1);
    EXPECT_EQ(listRowText(QStringLiteral("clock-list"), QStringLiteral("clock-empty")), QStringLiteral("Belum ada absensi."));
}

TEST_F(ClockPageTest, ARefusedDraftLeavesTheOutboxIsToldOnceAndTheNextIsStillSent)
{
    InLanguage english(Language::English);
    backend->answers.insert(calls::me, me(false));
    const QDateTime at(QDate(2026, 3, 2), QTime(8, 0));
    const PunchDraft first = runTask(PunchOutbox(store).add(QStringLiteral("in"), at, std::nullopt));
    runTask(PunchOutbox(store).add(QStringLiteral("out"), at.addSecs(3600), std::nullopt));
    // The first draft is refused for good, the second is taken. A refusal must not hold up the
    // drafts behind it, whereas "closed" leaves them waiting.
    backend->punchOutcomes = {QStringLiteral("too_late"), std::nullopt};
    open();
    EXPECT_EQ(toast(), QStringLiteral("Attendance at ") + when(at) + QStringLiteral(" was refused: Refused: too_late"));
    EXPECT_EQ(backend->commandsNamed(calls::punch).size(), 2u);
    EXPECT_TRUE(waiting().isEmpty());
}

TEST_F(ClockPageTest, OnlyManagersSeeEveryoneAndWorkLocations)
{
    InLanguage english(Language::English);
    backend->answers.insert(calls::me, me(false));
    for (bool manages : {false, true}) {
        // Set before `open()`, since the page is built anew in each round.
        backend->manages = manages;
        open();
        QStringList tooltips;
        for (auto* b : page->appBar()->findChildren<ui::AppIconButton*>())
            if (b->isVisibleTo(page) && b->objectName().startsWith(QLatin1String("clock-")))
                tooltips << b->toolTip();
        EXPECT_EQ(tooltips, manages ? QStringList({"Requests", "Everyone", "Work locations", "Refresh"})
                                    : QStringList({"Requests", "Refresh"}));
    }
    // Works only because the loop ends with the manager's page, the one that has this button.
    click(find(QStringLiteral("clock-everyone")));
    EXPECT_EQ(navigator()->depth(), 2);
    EXPECT_NE(find(QStringLiteral("attendance-page")), nullptr);
}

TEST_F(ClockPageTest, F5AndTheRefreshButtonLoadAgain)
{
    backend->answers.insert(calls::me, me(false));
    open();
    const auto before = backend->calls.size();
    click(find(QStringLiteral("clock-refresh")));
    // The key goes to the clock button, not to the page, so F5 has to work while a control inside
    // has the focus.
    QTest::keyClick(find(QStringLiteral("clock-button")), Qt::Key_F5);
    settle();
    // The count was taken after the opening load, and the outbox is empty, so each refresh adds
    // exactly one call.
    EXPECT_EQ(backend->calls.size(), before + 2);
}

} // namespace
} // namespace tarvo::attendance::testing
