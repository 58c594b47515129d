#pragma once

#include "core/async.h"
#include "core/error.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <any>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo::ui {

enum class OverlayPlacement { center, bottom };

struct OverlayOptions {
    OverlayPlacement placement = OverlayPlacement::center;
    // A press on the scrim outside the panel dismisses the overlay.
    bool barrierDismissible = true;
    // Escape (the back key) dismisses the overlay.
    bool escapeDismisses = true;
    // The least room kept between the panel and the window's edges.
    QMargins insets;
    // The widest the panel may be, 0 for no limit.
    int maxWidth = 0;
    // The highest the panel may be, as a part of the window's height.
    double maxHeightFactor = 1.0;
    QString objectName = QStringLiteral("overlay-route");
};

namespace detail {
struct RouteOutcome {
    AsyncEvent done;
    std::any value; // empty when dismissed
};
} // namespace detail

// One modal overlay in a window: a scrim over everything below and a panel on it. Focus stays
// inside while it is open and goes back to where it was after. It closes with a value, or is
// dismissed (no value) by the scrim, Escape, or its window going away.
class OverlayRoute : public QWidget {
    Q_OBJECT
public:
    OverlayRoute(QWidget* window, QWidget* panel, OverlayOptions options);
    ~OverlayRoute() override;

    QWidget* panel() const { return m_panel; }
    const OverlayOptions& options() const { return m_options; }
    bool isClosed() const { return m_closed; }
    // Closes the overlay with `value` (empty: dismissed). Later calls do nothing.
    void close(std::any value);
    void dismiss() { close(std::any()); }
    std::shared_ptr<detail::RouteOutcome> outcome() const { return m_outcome; }

    // The route that holds `widget`, or null.
    static OverlayRoute* enclosing(const QWidget* widget);

    // Lays the panel out in the window again (after the panel's size changed).
    void relayout();
    // The panel's place in the route before any drag.
    QRect panelGeometry() const;

    void focusFirst();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class OverlayHost;
    QList<QWidget*> focusables() const;

    QWidget* m_panel;
    OverlayOptions m_options;
    std::shared_ptr<detail::RouteOutcome> m_outcome;
    QPointer<QWidget> m_previousFocus;
    bool m_closed = false;
};

// The one overlay host of a window: stacks its routes, keeps floating pieces (toasts) on top,
// follows the window's size, and keeps focus inside the top route.
class OverlayHost : public QObject {
    Q_OBJECT
public:
    // The host of the window that holds `widget`, made on first use.
    static OverlayHost* of(QWidget* widget);

    QWidget* window() const { return m_window; }
    // Shows `panel` in a new route on top; the route takes ownership of the panel.
    OverlayRoute* push(QWidget* panel, OverlayOptions options);
    OverlayRoute* topRoute() const;
    QList<OverlayRoute*> routes() const;

    // A widget drawn over everything without blocking what is around it, placed by `place` from
    // the window's size whenever that changes. The host does not own it.
    void addFloating(QWidget* widget, std::function<QRect(const QSize&)> place);
    void placeFloating();

    // The height the on-screen keyboard covers at the bottom of the window (0 without one).
    static double keyboardInset();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OverlayHost(QWidget* window);
    void onFocusChanged(QWidget* old, QWidget* now);
    void raiseFloating();
    void layoutAll();

    QWidget* m_window;
    QList<QPointer<OverlayRoute>> m_routes;
    struct Floating {
        QPointer<QWidget> widget;
        std::function<QRect(const QSize&)> place;
    };
    QList<Floating> m_floating;
};

// Waits until a route closes and gives its value (empty when dismissed).
QCoro::Task<std::any> waitForRoute(std::shared_ptr<detail::RouteOutcome> outcome);

// Closes the route that holds `inside` with a value (used by the content of sheets and dialogs).
template <typename T>
void closeEnclosingRoute(const QWidget* inside, T value)
{
    if (OverlayRoute* route = OverlayRoute::enclosing(inside))
        route->close(std::any(std::move(value)));
}

// Dismisses the route that holds `inside`.
void dismissEnclosingRoute(const QWidget* inside);

namespace detail {
template <typename T>
std::optional<T> takeValue(std::any& value)
{
    if (!value.has_value())
        return std::nullopt;
    if (T* v = std::any_cast<T>(&value))
        return std::move(*v);
    qWarning("ui: an overlay closed with a value of another type; read as dismissed");
    return std::nullopt;
}
} // namespace detail

// Shows `panel` as a modal overlay over the window of `context` and completes with the value it
// closes with, or nothing when it is dismissed.
template <typename T>
QCoro::Task<std::optional<T>> showOverlay(QWidget* context, QWidget* panel, OverlayOptions options)
{
    if (!context) {
        delete panel;
        throw ArgumentError(QStringLiteral("An overlay needs a widget of the window to show in"),
                            QStringLiteral("context"), QStringLiteral("null"));
    }
    std::shared_ptr<detail::RouteOutcome> outcome = OverlayHost::of(context)->push(panel, std::move(options))->outcome();
    auto waiting = waitForRoute(outcome);
    std::any value = co_await std::move(waiting);
    co_return detail::takeValue<T>(value);
}

} // namespace tarvo::ui
