#pragma once

#include "ui/router.h"
#include "webview2/view_timer.h"
#include "webview2/webview2_controller.h"

#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace tarvo::webview2 {

// Stands in the layout where an embedded browser appears. Draws nothing: the plug-in shows the
// browser over the window, and this widget tells it through the controller where (its rectangle
// in the window, in device pixels) and whether to show it. The browser is hidden while the widget
// is not shown, while its page is not the current one (RouteAware) and while an overlay (dialog,
// sheet) of the window covers it; it comes back a short while after its page is current and
// uncovered again, so it never covers what the application draws over it.
class WebView2Widget : public QWidget, public RouteAware {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kShowDelay{350};

    explicit WebView2Widget(std::shared_ptr<WebView2Controller> controller, QWidget* parent = nullptr,
                            ViewTimerFactory timers = makeQtViewTimer);
    ~WebView2Widget() override;

    const std::shared_ptr<WebView2Controller>& controller() const { return m_controller; }
    // Hides the former controller's view and places the new one's.
    void setController(std::shared_ptr<WebView2Controller> controller);

    // From the page that holds the widget (or the navigator, when it is the page itself).
    void setRouteCurrent(bool current) override;
    // Whether the browser may be shown now (before the rectangle is applied).
    bool isShown() const { return m_shown; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchAncestors();
    void watchOverlay(QWidget* overlay);
    bool coveredByOverlay() const;
    void routeMoved();
    void cover(bool shown);
    void scheduleFrame();
    void frame();

    std::shared_ptr<WebView2Controller> m_controller;
    std::unique_ptr<ViewTimer> m_showTimer;
    std::unique_ptr<ViewTimer> m_frameTimer;
    QList<QPointer<QWidget>> m_ancestors;
    QSet<QObject*> m_overlays;
    std::optional<bool> m_routeCurrent;
    bool m_shown = true;
};

} // namespace tarvo::webview2
