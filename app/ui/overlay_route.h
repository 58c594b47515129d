#pragma once

#include "core/async.h"

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace tarvo::ui {

// center: a dialog, as wide as its content asks (within maxWidth); bottom: a sheet along the
// bottom edge; page: a full page over the whole window, painted over what lies below; anchored: a
// popup as big as its content asks, under the anchor's right end (above it when there is no room
// below), over a clear scrim.
enum class OverlayPlacement { center, bottom, page, anchored };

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
    // The control an anchored popup belongs to, in the window's coordinates.
    QRect anchor;
    QString objectName = QStringLiteral("overlay-route");
};

class OverlayHost;
class OverlayRoute;

namespace detail {
// What a route shares with whoever waits for it and whoever may close it.
struct RouteState {
    AsyncEvent done;
    QPointer<OverlayRoute> route;
};
// The same with the value the route closed with (none when it was dismissed).
template <typename T>
struct ResultState : RouteState {
    std::optional<T> value;
};
} // namespace detail

// One modal overlay in a window: a scrim over everything below and a panel on it. Focus stays
// inside while it is open and goes back to where it was after. Its content closes it through a
// RouteCloser; the scrim, Escape, or its window going away dismiss it (no value).
class OverlayRoute : public QWidget {
    Q_OBJECT
public:
    OverlayRoute(QWidget* window, QWidget* panel, OverlayOptions options,
                 std::shared_ptr<detail::RouteState> state = nullptr);
    ~OverlayRoute() override;

    QWidget* panel() const { return m_panel; }
    const OverlayOptions& options() const { return m_options; }
    bool isClosed() const { return m_closed; }
    // Closes the overlay with whatever value its closer stored (none: dismissed). Later calls do nothing.
    void dismiss();
    std::shared_ptr<detail::RouteState> state() const { return m_state; }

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
    QRect anchoredGeometry(const QRect& area) const;

    static constexpr int kAnchorGap = 4;

    QPointer<OverlayHost> m_host;
    QWidget* m_panel;
    OverlayOptions m_options;
    std::shared_ptr<detail::RouteState> m_state;
    QPointer<QWidget> m_previousFocus;
    bool m_closed = false;
};

// How a route's content closes it with a value of the route's result type T: a value of another
// type does not compile. Cheap to copy; closing a route that is already closed (or gone) does nothing.
template <typename T>
class RouteCloser {
public:
    explicit RouteCloser(std::shared_ptr<detail::ResultState<T>> state) : m_state(std::move(state)) {}

    void close(T value) const
    {
        OverlayRoute* route = m_state->route;
        if (!route || route->isClosed())
            return;
        m_state->value = std::move(value);
        route->dismiss();
    }
    void operator()(T value) const { close(std::move(value)); }
    void dismiss() const
    {
        if (OverlayRoute* route = m_state->route)
            route->dismiss();
    }
    bool isOpen() const { return m_state->route && !m_state->route->isClosed(); }

private:
    std::shared_ptr<detail::ResultState<T>> m_state;
};

// Dismisses the route that holds `inside` (no value).
void dismissEnclosingRoute(const QWidget* inside);

} // namespace tarvo::ui
