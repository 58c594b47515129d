/*
 * Tests a view that loads a value asynchronously, shows a spinner, its content or an error line,
 * and loads again on a change notice. ManualLoads leaves the answers to the test, which decides
 * when they arrive and in what order. The view builds its content through a callback once there is
 * a value to show, then passes later values to the same content. The fixture keeps the change
 * stream and records the builds, the reload function handed to the builder and what was showing at
 * each settled signal.
 */
#include "ui/app_button.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/guard.h"
#include "ui/tile_list_view.h"
#include "ui/watched.h"
#include "ui_fixture.h"

#include "core/async.h"
#include "core/change_stream.h"
#include "core/texts.h"

#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace tarvo;
using namespace tarvo::ui;
using Showing = WatchedView::Showing;

namespace {

// A failure the test policy reads as a call failure.
struct TestCallFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

FeaturePolicy testPolicy(bool reloadToBuilder = false)
{
    FeaturePolicy policy;
    policy.feature = QStringLiteral("test");
    // A function and not a fixed string, so the language is read when the line is asked for; tests
    // switch it while a view exists.
    policy.errorLine = [] {
        return currentLanguage() == Language::Indonesian ? QStringLiteral("Gagal.") : QStringLiteral("Failed.");
    };
    policy.tryAgainLabel = [] {
        return currentLanguage() == Language::Indonesian ? QStringLiteral("Coba lagi") : QStringLiteral("Try again");
    };
    policy.builderGetsReload = reloadToBuilder;
    policy.describe = [](std::exception_ptr failure) {
        // Rethrowing is the way to get the type back out of an exception_ptr. The narrower handler
        // has to come first, because a TestCallFailure is also a std::exception and would
        // otherwise be described as Kind::other.
        try {
            std::rethrow_exception(failure);
        } catch (const TestCallFailure& e) {
            return ActionFailure{ActionFailure::Kind::call, QStringLiteral("refused"), QString::fromUtf8(e.what()),
                                 QStringLiteral("TestCallFailure: ") + QString::fromUtf8(e.what())};
        } catch (const std::exception& e) {
            return ActionFailure{ActionFailure::Kind::other, {}, QString::fromUtf8(e.what()), QString::fromUtf8(e.what())};
        }
    };
    policy.guardCatches = {ActionFailure::Kind::call};
    policy.guardMessage = [](const ActionFailure& f) { return QStringLiteral("Shown: ") + f.message; };
    return policy;
}

// Loads the test answers one by one, in any order.
template <typename T>
class ManualLoads {
public:
    // The state of one load: the event it waits on, and either the value or the failure it ends
    // with.
    struct Slot {
        AsyncEvent done;
        std::optional<T> value;
        std::exception_ptr failure;
    };

    // The returned function keeps a bare pointer to this object, so no load may be started after
    // it has gone. A load already waiting is independent of it, since it shares ownership of its
    // slot.
    std::function<QCoro::Task<T>()> load()
    {
        return [this] {
            auto slot = std::make_shared<Slot>();
            // Stored before the wait begins, so started() counts a load as soon as it is asked
            // for, and a slot's index is its place in the order of starting.
            m_slots.push_back(slot);
            return waitFor(slot);
        };
    }
    int started() const { return static_cast<int>(m_slots.size()); }
    void give(int index, T value)
    {
        // The value goes in before the event is set, because setting it lets the waiting load go
        // on and read it. An index that has not been started throws from at().
        m_slots.at(index)->value.emplace(std::move(value));
        m_slots.at(index)->done.set();
        tarvo::testing::processEvents();
    }
    void fail(int index)
    {
        // A plain runtime_error, which the test policy describes as Kind::other and not as a call
        // failure.
        m_slots.at(index)->failure = std::make_exception_ptr(std::runtime_error("load failed"));
        m_slots.at(index)->done.set();
        tarvo::testing::processEvents();
    }

private:
    // Static, with the slot taken by value: the coroutine keeps its own share in its frame while
    // suspended and touches nothing else of ManualLoads.
    static QCoro::Task<T> waitFor(std::shared_ptr<Slot> slot)
    {
        co_await slot->done.wait();
        if (slot->failure)
            std::rethrow_exception(slot->failure);
        // When T is itself an optional, the slot holds one optional inside another: an empty
        // answer fills the outer one, and this returns the empty inner one.
        co_return T(*slot->value);
    }
    std::vector<std::shared_ptr<Slot>> m_slots;
};

QCoro::Task<int> failingLoad(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    // Not reached, but co_return makes the function a coroutine, so the exception is kept in the
    // task and comes out where that is awaited, not at the call.
    co_return 0;
}

// Content that shows an answer as a line of text and counts what it was given.
class LineContent : public WatchedContent<int> {
public:
    LineContent()
    {
        auto* column = new QVBoxLayout(this);
        line = new AppText(QString(), textStyles().bodyMedium, &theme::ColorTokens::foreground);
        column->addWidget(line);
    }
    void showValue(const int& value) override
    {
        // Keeps the whole history, because the label shows just the last value and would hide an
        // outdated answer that was shown briefly.
        shown.push_back(value);
        line->setText(QString::number(value));
    }
    AppText* line;
    std::vector<int> shown;
};

// Content with a long list whose rows keep their keys from one answer to the next.
class ListContent : public WatchedContent<int> {
public:
    ListContent()
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        list = new TileListView();
        column->addWidget(list);
    }
    void showValue(const int& version) override
    {
        QList<KeyedRow> rows;
        // The keys row-0 to row-59 are the same for each version and only the subtitle changes, so
        // a new answer can be matched to the rows already there.
        for (int i = 0; i < 60; ++i)
            rows.append(tileRow(QStringLiteral("row-%1").arg(i), QStringLiteral("Row %1").arg(i),
                                QStringLiteral("version %1").arg(version)));
        list->keyedModel()->setRows(rows);
    }
    TileListView* list;
};

class WatchedTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The language is shared by the whole process, so it is set here whatever an earlier test
        // left behind.
        setLanguage(Language::English);
    }
    void TearDown() override
    {
        UiTest::TearDown();
    }

    // A view over `loads` with a LineContent, placed in the window.
    Watched<int>* lineView(ManualLoads<int>& loads, FeaturePolicy policy = testPolicy())
    {
        // The builder captures the fixture to record its calls, so the view must be gone before
        // the fixture is; the base TearDown sees to that.
        auto* view = new Watched<int>(std::move(policy), loads.load(), &changes, [this](std::function<void()> reload) {
            ++built;
            handedReload = std::move(reload);
            content = new LineContent();
            return content;
        });
        // Connected before the view is added, since being shown starts the first load. The view is
        // also the context object, so the connection ends with it.
        QObject::connect(view, &WatchedView::settled, view, [this, view] { seen.push_back(view->showing()); });
        return add(view);
    }

    ChangeStream changes;
    int built = 0;
    std::function<void()> handedReload;
    LineContent* content = nullptr;
    std::vector<Showing> seen;
};

} // namespace

TEST_F(WatchedTest, ShowsTheSpinnerUntilTheFirstAnswerThenBuildsTheContentOnceAndShowsEveryAnswerInPlace)
{
    ManualLoads<int> loads;
    auto* view = lineView(loads);
    // Adding the view to the shown window was enough to start the first load.
    ASSERT_EQ(loads.started(), 1);
    EXPECT_EQ(view->showing(), Showing::spinner);
    EXPECT_TRUE(view->spinner()->isVisible());

    loads.give(0, 7);
    EXPECT_EQ(view->showing(), Showing::content);
    EXPECT_FALSE(view->spinner()->isVisible());
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(content->line->text(), QStringLiteral("7"));

    // Every change event loads again; the content stays on the screen meanwhile and is kept.
    changes.notify();
    ASSERT_EQ(loads.started(), 2);
    EXPECT_EQ(view->showing(), Showing::content);
    // Loading and showing are separate states: a load can be running while the old content is
    // still on the screen.
    EXPECT_TRUE(view->isLoading());
    loads.give(1, 8);
    EXPECT_EQ(built, 1);
    // Both values went to the one content that was built, in order.
    EXPECT_EQ(content->shown, (std::vector<int>{7, 8}));
    EXPECT_EQ(view->value(), 8);
    // Without the policy's say-so the builder gets no reload operation.
    EXPECT_FALSE(bool(handedReload));
}

TEST_F(WatchedTest, TheLatestLoadWinsWhenAnswersComeBackInAnotherOrder)
{
    ManualLoads<int> loads;
    auto* view = lineView(loads);
    loads.give(0, 1);
    changes.notify();
    changes.notify();
    // Load 0 has been answered, while loads 1 and 2 now run side by side.
    ASSERT_EQ(loads.started(), 3);

    loads.give(2, 3); // the newer answer arrives first
    EXPECT_EQ(content->line->text(), QStringLiteral("3"));
    loads.give(1, 2); // the older one later: ignored
    EXPECT_EQ(content->line->text(), QStringLiteral("3"));
    // The 2 is missing from the history, so the older answer was never passed on, not merely
    // painted over.
    EXPECT_EQ(content->shown, (std::vector<int>{1, 3}));

    // An older load that fails late changes nothing either.
    changes.notify();
    changes.notify();
    // Loads 3 and 4 are both running here. The newer one answers, and the failure of load 3 after
    // it must not bring up the error view.
    loads.give(4, 5);
    loads.fail(3);
    EXPECT_EQ(view->showing(), Showing::content);
    EXPECT_EQ(content->line->text(), QStringLiteral("5"));
}

TEST_F(WatchedTest, AFailedReloadShowsTheErrorViewAndTheNextAnswerTheContentWithNoSpinnerBetween)
{
    ManualLoads<int> loads;
    auto* view = lineView(loads);
    loads.give(0, 1);
    changes.notify();
    loads.fail(1);
    // A failed latest load takes the content off the screen even though an earlier value exists.
    EXPECT_EQ(view->showing(), Showing::error);
    EXPECT_TRUE(view->errorView()->isVisible());
    auto* line = view->errorView()->findChild<AppText*>(QStringLiteral("watched-error-line"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("Failed."));
    EXPECT_EQ(view->tryAgainButton()->label(), QStringLiteral("Try again"));

    // "Try again" starts a load; the error view stays until it ends.
    view->tryAgainButton()->activate();
    tarvo::testing::processEvents();
    ASSERT_EQ(loads.started(), 3);
    EXPECT_EQ(view->showing(), Showing::error);
    loads.give(2, 4);
    EXPECT_EQ(view->showing(), Showing::content);
    EXPECT_EQ(content->line->text(), QStringLiteral("4"));
    // One entry for each of the three loads that ended, with no spinner among them.
    EXPECT_EQ(seen, (std::vector<Showing>{Showing::content, Showing::error, Showing::content}));
    // The content survived behind the error view and was used again, not rebuilt.
    EXPECT_EQ(built, 1);

    // The error line follows the language.
    setLanguage(Language::Indonesian);
    changes.notify();
    loads.fail(3);
    EXPECT_EQ(line->text(), QStringLiteral("Gagal."));
    EXPECT_EQ(view->tryAgainButton()->label(), QStringLiteral("Coba lagi"));
    // The setting outlives this test, and SetUp resets it for this fixture's tests only.
    setLanguage(Language::English);
}

TEST_F(WatchedTest, AFirstLoadThatFailsShowsTheErrorViewAndNeverTheFailuresText)
{
    ManualLoads<int> loads;
    auto* view = lineView(loads);
    loads.fail(0);
    EXPECT_EQ(view->showing(), Showing::error);
    // The content is built on the first value, so a view that has only failed has none.
    EXPECT_EQ(built, 0);
    // The failure's own text must not reach the user through a label anywhere in the view.
    for (auto* text : view->findChildren<AppText*>())
        EXPECT_FALSE(text->text().contains(QStringLiteral("load failed")));
    // It stays until a change event or "Try again".
    tarvo::testing::processEvents();
    EXPECT_EQ(loads.started(), 1);
    changes.notify();
    loads.give(1, 2);
    EXPECT_EQ(view->showing(), Showing::content);
}

TEST_F(WatchedTest, TheErrorLineIsTheFeaturesLineForTheFailureThatCameAndFollowsTheLanguage)
{
    FeaturePolicy policy = testPolicy();
    // Set in addition to errorLine, and used in its place: a call failure shows its message, while
    // another kind gets a general line.
    policy.failureLine = [](const ActionFailure& failure) {
        const bool english = currentLanguage() == Language::English;
        return failure.kind == ActionFailure::Kind::call ? (english ? QStringLiteral("Refused: ") : QStringLiteral("Ditolak: ")) + failure.message
                                                         : (english ? QStringLiteral("Other.") : QStringLiteral("Lain."));
    };
    // Shared with the load function, which reads it at each call, so the test can swap the failure
    // between two loads.
    auto slot = std::make_shared<std::exception_ptr>(std::make_exception_ptr(TestCallFailure("not yours")));
    auto* view = add(new Watched<int>(
        policy,
        [slot]() -> QCoro::Task<int> { return failingLoad(*slot); },
        &changes, [](std::function<void()>) { return new LineContent(); }));
    tarvo::testing::processEvents();
    auto* line = view->errorView()->findChild<AppText*>(QStringLiteral("watched-error-line"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(view->showing(), Showing::error);
    EXPECT_EQ(line->text(), QStringLiteral("Refused: not yours"));
    setLanguage(Language::Indonesian);
    // No load ran in between: the line for the failure already shown is made again as soon as the
    // language changes.
    EXPECT_EQ(line->text(), QStringLiteral("Ditolak: not yours"));
    setLanguage(Language::English);
    // The next failure is another kind: its own line.
    *slot = std::make_exception_ptr(std::runtime_error("broken"));
    changes.notify();
    tarvo::testing::processEvents();
    EXPECT_EQ(line->text(), QStringLiteral("Other."));
}

TEST_F(WatchedTest, AnAnswerWithNoValueKeepsTheSpinner)
{
    ManualLoads<std::optional<int>> loads;
    int builds = 0;
    auto* view = add(new Watched<std::optional<int>>(testPolicy(), loads.load(), &changes, [&](std::function<void()>) {
        ++builds;
        struct Content : WatchedContent<std::optional<int>> {
            void showValue(const std::optional<int>&) override {}
        };
        return new Content();
    }));
    // The load succeeds, but an empty optional counts as nothing to show yet, so the builder is
    // not called.
    loads.give(0, std::nullopt);
    EXPECT_EQ(view->showing(), Showing::spinner);
    EXPECT_EQ(builds, 0);
    changes.notify();
    loads.give(1, 3);
    EXPECT_EQ(view->showing(), Showing::content);
    // A later empty answer shows the spinner again.
    changes.notify();
    loads.give(2, std::nullopt);
    EXPECT_EQ(view->showing(), Showing::spinner);
}

TEST_F(WatchedTest, LoadsOnlyFromTheFirstShowUntilItGoesAndALateAnswerFindsNothingToTouch)
{
    ManualLoads<int> loads;
    auto* view = new Watched<int>(testPolicy(), loads.load(), &changes, [](std::function<void()>) {
        return new LineContent();
    });
    // Neither a change notice nor an explicit reload starts a load before the view is first shown.
    changes.notify();
    view->reload();
    EXPECT_EQ(loads.started(), 0); // not on the screen yet
    add(view);
    EXPECT_EQ(loads.started(), 1);
    EXPECT_TRUE(view->isSubscribed());
    // Hiding and showing again does not subscribe or load a second time.
    view->hide();
    view->show();
    tarvo::testing::processEvents();
    EXPECT_EQ(loads.started(), 1);

    // Load 0 is still waiting at this point. Deleting the view also ends its subscription, so the
    // notice that follows starts nothing.
    delete view;
    changes.notify();
    EXPECT_EQ(loads.started(), 1);
    loads.give(0, 1); // the answer to a view that has gone is dropped
}

TEST_F(WatchedTest, TheBuilderGetsTheReloadOperationWhenThePolicySaysSo)
{
    ManualLoads<int> loads;
    auto* view = lineView(loads, testPolicy(true));
    loads.give(0, 1);
    ASSERT_TRUE(bool(handedReload));
    handedReload();
    EXPECT_EQ(loads.started(), 2);
    loads.give(1, 2);
    EXPECT_EQ(content->line->text(), QStringLiteral("2"));
    delete view;
    // The function is kept in the fixture and outlives the view, so it has to notice that the view
    // has gone; the count stays at 2.
    handedReload(); // after the view has gone it does nothing
    EXPECT_EQ(loads.started(), 2);
}

TEST_F(WatchedTest, AReloadKeepsTheScrollPositionTheCurrentRowTheFocusAndAnOpenMenu)
{
    ManualLoads<int> loads;
    ListContent* list = nullptr;
    auto* view = add(new Watched<int>(testPolicy(), loads.load(), &changes, [&](std::function<void()>) {
        list = new ListContent();
        return list;
    }));
    // Low enough that the 60 rows do not fit, which the check for a scroll range below depends on.
    window->resize(480, 500);
    loads.give(0, 1);
    settle();
    ASSERT_NE(list, nullptr);
    auto* bar = list->list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Halfway down, so that both a jump to the top and a jump to the end would be noticed.
    bar->setValue(bar->maximum() / 2);
    const int position = bar->value();
    list->list->setFocus();
    // Row 30 of 60 lies about where the halfway position puts the view, so making it current need
    // not move the bar from the value just saved.
    const QModelIndex current = list->list->model()->index(30, 0);
    list->list->setCurrentIndex(current);
    // The menu is a child of the content, so building the content anew would take the menu away
    // with it.
    auto* menu = new QMenu(list);
    menu->addAction(QStringLiteral("Something"));
    menu->popup(list->list->mapToGlobal(QPoint(20, 20)));
    settle();
    ASSERT_TRUE(menu->isVisible());

    // A change notice arrives and a newer answer is shown.
    changes.notify();
    loads.give(1, 2);
    settle();
    EXPECT_EQ(view->showing(), Showing::content);
    // Shows that the new answer did reach the rows; without this, keeping the position and the
    // focus would prove little.
    EXPECT_EQ(list->list->model()->index(30, 0).data(TileSubtitleRole).toString(), QStringLiteral("version 2"));
    EXPECT_EQ(bar->value(), position);
    EXPECT_EQ(list->list->currentIndex().row(), 30);
    EXPECT_TRUE(list->list->hasFocus());
    EXPECT_TRUE(menu->isVisible());
    // An open popup captures mouse and keyboard input, so it is closed before the teardown.
    menu->close();
}
