#pragma once

#include "ui/overlay_route.h"

#include "core/error.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::ui {

// The one overlay host of a window: stacks its routes, keeps floating pieces (toasts) on top,
// follows the window's size, and keeps focus inside the top route.
class OverlayHost : public QObject {
    Q_OBJECT
public:
    // The host of the window that holds `widget`, made on first use.
    static OverlayHost* of(QWidget* widget);

    QWidget* window() const { return m_window; }
    // Shows `panel` in a new route on top; the route takes ownership of the panel. `state` is
    // shared with whoever waits for the route (a new one when none is given).
    OverlayRoute* push(QWidget* panel, OverlayOptions options, std::shared_ptr<detail::RouteState> state = nullptr);
    OverlayRoute* topRoute() const;
    QList<OverlayRoute*> routes() const;

    // A widget drawn over everything without blocking what is around it, placed by `place` from
    // the window's size whenever that changes. The host does not own it.
    void addFloating(QWidget* widget, std::function<QRect(const QSize&)> place);
    void placeFloating();

    // The height the on-screen keyboard covers at the bottom of the window (0 without one).
    static double keyboardInset();
    // The height at the bottom of the window that a shown bottom navigation bar takes (0 without
    // one): messages float above it, so that it stays usable.
    int bottomBarInset() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OverlayHost(QWidget* window);
    void onFocusChanged(QWidget* old, QWidget* now);
    void raiseFloating();
    void layoutAll();

    friend class OverlayRoute;
    // Called by a route as it is destroyed, before it stops being a route.
    void forget(OverlayRoute* route);

    QWidget* m_window;
    // Every route forgets itself here as it goes, so these are alive.
    QList<OverlayRoute*> m_routes;
    struct Floating {
        QPointer<QWidget> widget;
        std::function<QRect(const QSize&)> place;
    };
    QList<Floating> m_floating;
};

// Waits until a route closes.
[[nodiscard]] QCoro::Task<void> waitForRoute(std::shared_ptr<detail::RouteState> state);

// Builds a panel with `buildPanel` (given the closer of its route), shows it as a modal overlay
// over the window of `context`, and completes with the value the panel closes it with, or nothing
// when it is dismissed.
template <typename T>
[[nodiscard]] QCoro::Task<std::optional<T>> showOverlay(QWidget* context,
                                                        std::function<QWidget*(RouteCloser<T>)> buildPanel,
                                                        OverlayOptions options)
{
    if (!context)
        throw ArgumentError(QStringLiteral("An overlay needs a widget of the window to show in"),
                            QStringLiteral("context"), QStringLiteral("null"));
    auto state = std::make_shared<detail::ResultState<T>>();
    QWidget* panel = buildPanel(RouteCloser<T>(state));
    OverlayHost::of(context)->push(panel, std::move(options), state);
    auto waiting = waitForRoute(state);
    co_await std::move(waiting);
    co_return std::move(state->value);
}

} // namespace tarvo::ui
