#pragma once

#include <QObject>
#include <QPointer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include <QStackedWidget>

#include "core/router_refresh.h"

namespace tarvo {

// What a page factory gets: the location and the values of the path's ":name" parts.
struct RouteMatch {
    QString location;
    QString path;
    QHash<QString, QString> params;
};

// A page that wants to know whether it is the one on top.
class RouteAware {
public:
    virtual ~RouteAware() = default;
    virtual void setRouteCurrent(bool current) = 0;
};

// Maps paths to page factories and shows one page at a time in a stacked widget.
// The redirect runs on every navigation and on every refresh; it returns the location to go
// to instead, or nothing to stay. A page is built anew only when the location changes.
class Router : public QObject {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*(const RouteMatch&)>;
    using Redirect = std::function<std::optional<QString>(const QString& location)>;

    static constexpr int kMaxRedirects = 10;

    explicit Router(QString initialLocation, QObject* parent = nullptr);
    ~Router() override;

    void addRoute(const QString& path, PageFactory factory);
    void setRedirect(Redirect redirect);
    void setRefresh(RouterRefresh* refresh);

    // The widget that shows the current page; the caller places it in a window.
    QWidget* widget() const;
    QWidget* currentPage() const;
    QString location() const { return m_location; }

    // Navigates to `location` after the redirect; the first call shows the initial page.
    void go(const QString& location);
    // Runs the redirect again on the current location.
    void refresh();

signals:
    void locationChanged(const QString& location);

private:
    struct Route {
        QString path;
        QStringList segments;
        PageFactory factory;
    };
    std::optional<RouteMatch> match(const QString& location) const;
    QString resolve(const QString& location) const;
    void show(const QString& location);

    std::vector<Route> m_routes;
    Redirect m_redirect;
    QPointer<RouterRefresh> m_refresh;
    QPointer<QStackedWidget> m_stack;
    QPointer<QWidget> m_page;
    QString m_initial;
    QString m_location;
};

// Full pages pushed on top of a base widget (the router's), one stack per window.
// Tells each page that implements RouteAware whether it is the current one.
class Navigator : public QObject {
    Q_OBJECT
public:
    explicit Navigator(QWidget* base, QObject* parent = nullptr);
    ~Navigator() override;

    QWidget* widget() const;
    void push(QWidget* page);
    // Removes the top page (never the base); returns false when only the base is left.
    bool pop();
    QWidget* current() const;
    bool isCurrent(const QWidget* page) const { return current() == page; }
    int depth() const;

signals:
    void currentChanged(QWidget* page);

private:
    void announce(QWidget* previous);
    QPointer<QStackedWidget> m_stack;
};

} // namespace tarvo
