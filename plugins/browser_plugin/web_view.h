#pragma once

#include "embedding/method_channel.h"
#include "plugins/browser_plugin/browser_runtime.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace webview2 {

// Sends one event of a view to the application; `reply`, when given, gets the answer (null for an
// error or not-implemented answer).
using EventSink = std::function<void(const QString& method, tarvo::embedding::EncodableMap arguments,
                                     std::function<void(const tarvo::embedding::EncodableValue&)> reply)>;

// A monotonic clock in milliseconds.
using TickSource = std::function<std::uint64_t()>;
std::uint64_t steadyTickMs();

// One embedded browser of the plug-in: made without a browser by "create", ready once its
// controller is attached, closed when it leaves the plug-in's table. Holds the navigation gate:
// with `asks` set, a new-document navigation of the main frame is cancelled and put to the
// application, which approves it by answering true.
class WebView final : public BrowserEvents, public std::enable_shared_from_this<WebView> {
public:
    // A question for the URL asked last is not repeated within this time.
    static constexpr std::uint64_t kRepeatWindowMs = 1000;

    WebView(QObject* parentView, EventSink eventSink, TickSource tick = steadyTickMs);
    ~WebView() override;
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    QObject* parentView() const { return m_parentView; }
    // The browser is ready.
    bool isReady() const { return m_controller && m_controller->hasBrowser(); }
    BrowserController* controller() const { return m_controller.get(); }

    void attach(std::unique_ptr<BrowserController> controller);
    void close();
    HResult load(const QString& url);
    HResult loadHtml(const QString& html);
    void setPlacement(bool visible, const QRect& bounds);
    void onParentMoved();
    // The current source, "" when there is none.
    QString currentSource() const;
    void setAsks(bool asks) { m_asks = asks; }

    // BrowserEvents
    void navigationStarting(NavigationStarting& navigation) override;
    void frameNavigationStarting(NavigationStarting& navigation) override;
    void navigationCompleted(const NavigationCompleted& completed) override;
    void sourceChanged() override;
    void webMessage(const std::optional<QString>& json, const QString& sourceUrl) override;
    void processFailed(ProcessFailedKind kind) override;

private:
    void askNavigation(const QString& url);
    void send(const QString& method, tarvo::embedding::EncodableMap arguments);

    QObject* m_parentView;
    EventSink m_eventSink;
    TickSource m_tick;
    std::unique_ptr<BrowserController> m_controller;
    bool m_subscribed = false;
    bool m_asks = false;
    bool m_passNext = false;
    QString m_approvedUrl;
    QString m_lastAskedUrl;
    std::uint64_t m_lastAskedAt = 0;
};

// Answers a per-view method of a ready view.
void handleViewCall(const QString& method, WebView& view, const tarvo::embedding::EncodableMap& arguments,
                    std::shared_ptr<tarvo::embedding::MethodResult> result);

} // namespace webview2
