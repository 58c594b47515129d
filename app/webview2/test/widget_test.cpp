// Where and when the view widget shows the browser, with timers driven by a fake clock.
#include "webview2/webview2_widget.h"

#include "ui/overlay_host.h"
#include "testing/webview2/fake_browser_plugin.h"
#include "testing/run_task.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::webview2;
using embedding::EncodableMap;
using embedding::EncodableValue;
using tarvo::testing::processEvents;
using webview2::testing::FakeBrowserPlugin;

namespace {

// Single-shot timers that fire when the test moves the fake clock past their time.
class ManualTimers {
public:
    // No due time means idle. A second start() overwrites both the time and the callback, so only
    // the latest shot can fire.
    class Timer final : public ViewTimer {
    public:
        explicit Timer(ManualTimers* owner) : m_owner(owner) {}
        void start(std::chrono::milliseconds delay, std::function<void()> fire) override
        {
            m_due = m_owner->clock.nowMs() + delay.count();
            m_fire = std::move(fire);
        }
        void stop() override { m_due.reset(); }
        bool isActive() const override { return m_due.has_value(); }
        void fireIfDue()
        {
            // The due time itself counts: a shot of 350 ms started at clock 0 stays pending at 349
            // and fires at 350.
            if (m_due && *m_due <= m_owner->clock.nowMs()) {
                // Cleared before the call, so that isActive() is false inside the callback and a
                // start() made from it is not wiped afterwards.
                m_due.reset();
                m_fire();
            }
        }

    private:
        ManualTimers* m_owner;
        std::optional<qint64> m_due;
        std::function<void()> m_fire;
    };

    // The caller owns the timer it gets and the list keeps a bare pointer, so advance() may be
    // called only while the widgets holding those timers are alive.
    ViewTimerFactory factory()
    {
        return [this] {
            auto timer = std::make_unique<Timer>(this);
            timers.push_back(timer.get());
            return timer;
        };
    }
    // Moves the clock once, fires the due timers in the order they were made, then runs the event
    // loop so that the resulting calls are recorded.
    void advance(qint64 ms)
    {
        clock.advanceMs(ms);
        for (Timer* timer : timers)
            timer->fireIfDue();
        processEvents();
    }

    FakeClock clock;
    std::vector<Timer*> timers;
};

struct Placed {
    bool visible;
    QRect rect;
    bool operator==(const Placed&) const = default;
};

class WidgetTest : public ::testing::Test {
protected:
    // Puts a 100 pixel high widget above the view, without margins or spacing, so the view starts
    // at y = 100. The closing processEvents() lets the first placement arrive before a test body
    // starts.
    WidgetTest()
    {
        window.resize(800, 600);
        window.setLayout(new QVBoxLayout);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.layout()->setSpacing(0);
        auto* top = new QWidget;
        top->setFixedHeight(100);
        window.layout()->addWidget(top);
        controller = std::make_shared<WebView2Controller>(platform);
        view = new WebView2Widget(controller, nullptr, timers.factory());
        window.layout()->addWidget(view);
        window.show();
        processEvents();
    }

    std::vector<Placed> placements() const
    {
        std::vector<Placed> sent;
        for (const auto& call : plugin.calls) {
            if (call.method != QLatin1String("placement"))
                continue;
            // QRect takes its corners as inclusive, so edges 0 and 800 give right() == 800 but
            // width() == 801. expectedRect() builds from corners too, which keeps the two
            // comparable.
            const auto edge = [&](const char* key) { return *call.arguments.find(QLatin1String(key))->getIf<qint32>(); };
            sent.push_back({*call.arguments.find(QStringLiteral("visible"))->getIf<bool>(),
                            QRect(QPoint(edge("left"), edge("top")), QPoint(edge("right"), edge("bottom")))});
        }
        return sent;
    }
    QRect expectedRect() const
    {
        const qreal ratio = view->devicePixelRatioF();
        const QPoint topLeft = view->mapTo(&window, QPoint(0, 0)) * ratio;
        return QRect(topLeft, topLeft + QPoint(view->width(), view->height()) * ratio);
    }

    // Members are destroyed from the bottom up: the window deletes the view while the timers still
    // exist, and the controller's destructor still needs the platform.
    embedding::InProcessMessenger messenger;
    FakeBrowserPlugin plugin{messenger};
    WebView2Platform platform{messenger.application()};
    ManualTimers timers;
    QWidget window;
    std::shared_ptr<WebView2Controller> controller;
    WebView2Widget* view = nullptr;
};

// place() drops the bounds of a hidden view, so all four edges are sent as 0.
const Placed kHidden{false, QRect(QPoint(0, 0), QPoint(0, 0))};

TEST_F(WidgetTest, WithoutARouteTheBrowserIsShownAtTheWidgetsPlaceAtOnce)
{
    ASSERT_EQ(placements().size(), 1u);
    EXPECT_EQ(placements()[0], (Placed{true, expectedRect()}));
    EXPECT_EQ(placements()[0].rect.top(), 100);

    // A still page sends nothing more; a resize sends the new rectangle.
    processEvents();
    EXPECT_EQ(placements().size(), 1u);
    window.resize(900, 600);
    processEvents();
    ASSERT_EQ(placements().size(), 2u);
    EXPECT_EQ(placements()[1], (Placed{true, expectedRect()}));
}

TEST_F(WidgetTest, HiddenWhileItsPageIsNotCurrentAndShownAShortWhileAfterItIsAgain)
{
    view->setRouteCurrent(false);
    processEvents();
    // The fixture's show and this hide: hiding needs no step of the clock.
    ASSERT_EQ(placements().size(), 2u);
    EXPECT_EQ(placements().back(), kHidden);

    view->setRouteCurrent(true);
    timers.advance(349);
    EXPECT_EQ(placements().size(), 2u);
    timers.advance(1);
    ASSERT_EQ(placements().size(), 3u);
    EXPECT_EQ(placements().back(), (Placed{true, expectedRect()}));

    // Covered again during the delay: the pending show is dropped.
    view->setRouteCurrent(false);
    processEvents();
    view->setRouteCurrent(true);
    // 200 of the 350 ms pass before the page is covered again; 400 more go beyond the old due
    // time, so a shot left pending would show here.
    timers.advance(200);
    view->setRouteCurrent(false);
    timers.advance(400);
    EXPECT_EQ(placements().back(), kHidden);
    EXPECT_FALSE(view->isShown());
}

TEST_F(WidgetTest, AnOverlayOverThePageHidesTheBrowserUntilItCloses)
{
    ui::OverlayRoute* route = ui::OverlayHost::of(&window)->push(new QWidget, {});
    processEvents();
    EXPECT_EQ(placements().back(), kHidden);
    const std::size_t sent = placements().size();

    route->dismiss();
    processEvents();
    timers.advance(349);
    EXPECT_EQ(placements().size(), sent);
    timers.advance(1);
    EXPECT_EQ(placements().back(), (Placed{true, expectedRect()}));
}

TEST_F(WidgetTest, AnEmptyOrUnshownAreaHidesTheBrowser)
{
    view->setFixedWidth(0);
    processEvents();
    EXPECT_EQ(placements().back(), kHidden);
    // setFixedWidth(0) set both the minimum and the maximum, so both are lifted. The browser then
    // returns without the clock being moved.
    view->setMinimumWidth(10);
    view->setMaximumWidth(QWIDGETSIZE_MAX);
    processEvents();
    EXPECT_TRUE(placements().back().visible);
    view->hide();
    processEvents();
    EXPECT_EQ(placements().back(), kHidden);
}

TEST_F(WidgetTest, GoingAwayHidesTheBrowserOnlyWhenItWasShown)
{
    delete view;
    processEvents();
    EXPECT_EQ(placements().back(), kHidden);
    const std::size_t sent = placements().size();

    // This widget has no parent and was never shown, and the controller's last placement is the
    // hidden one already, so its deletion adds no call.
    auto again = new WebView2Widget(controller, nullptr, timers.factory());
    again->setRouteCurrent(false);
    delete again;
    processEvents();
    EXPECT_EQ(placements().size(), sent);
}

} // namespace
