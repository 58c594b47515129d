/*
 * Checks that a router passes a requested location through a redirect rule before it shows a page,
 * and that a stack of pages tells its members which one is on top. The fixture's rule reads a
 * sign-in flag: signed out, other locations lead to /pin; signed in, /pin leads to /sell. A
 * refresh applies the rule again to the present location, and a build counter tells a kept page
 * from a new one.
 */
#include "ui/router.h"

#include "testing/run_task.h"

#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tarvo;

namespace {

// Remembers the last notice it was given about being current. The text doubles as the object name,
// by which the tests recognise a page.
class Page : public QLabel, public RouteAware {
public:
    explicit Page(const QString& text) : QLabel(text) { setObjectName(text); }
    void setRouteCurrent(bool current) override { isCurrent = current; }
    bool isCurrent = false;
};

struct Fixture {
    bool signedIn = false;
    int built = 0;
    Router router{QStringLiteral("/pin")};
    RouterRefresh refresh;

    Fixture()
    {
        for (const char* path : {"/pin", "/sell", "/item/:id"}) {
            router.addRoute(QString::fromLatin1(path), [this](const RouteMatch& m) {
                ++built;
                // The page is named after its id, or after the path where the route has none:
                // /item/42 gives 42, /sell gives /sell.
                return new Page(m.params.value(QStringLiteral("id"), m.path));
            });
        }
        // The two cases cannot feed each other, because they need opposite values of signedIn; a
        // redirected location therefore passes on the next look.
        router.setRedirect([this](const QString& location) -> std::optional<QString> {
            if (!signedIn && location != QStringLiteral("/pin"))
                return QStringLiteral("/pin");
            if (signedIn && location == QStringLiteral("/pin"))
                return QStringLiteral("/sell");
            return std::nullopt;
        });
        router.setRefresh(&refresh);
    }
};

} // namespace

TEST(Router, RedirectRunsOnEveryNavigationAndRefresh)
{
    Fixture f;
    f.router.go(QStringLiteral("/sell"));
    EXPECT_EQ(f.router.location(), QStringLiteral("/pin"));
    EXPECT_EQ(f.router.currentPage()->objectName(), QStringLiteral("/pin"));

    QSignalSpy spy(&f.router, &Router::locationChanged);
    f.signedIn = true;
    f.refresh.fire();
    EXPECT_EQ(f.router.location(), QStringLiteral("/sell"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("/sell"));
    // One page for /pin and one for /sell: the /sell asked for while signed out was never built.
    EXPECT_EQ(f.built, 2);

    // A refresh that changes nothing keeps the page.
    QWidget* page = f.router.currentPage();
    f.refresh.fire();
    EXPECT_EQ(f.router.currentPage(), page);
    EXPECT_EQ(f.built, 2);

    f.router.go(QStringLiteral("/item/42"));
    EXPECT_EQ(f.router.currentPage()->objectName(), QStringLiteral("42"));
    EXPECT_THROW(f.router.go(QStringLiteral("/nowhere")), ArgumentError);
}

TEST(Router, ARedirectLoopIsAStateError)
{
    Router router(QStringLiteral("/a"));
    router.addRoute(QStringLiteral("/a"), [](const RouteMatch&) { return new QLabel; });
    router.addRoute(QStringLiteral("/b"), [](const RouteMatch&) { return new QLabel; });
    // Either location leads to the other, so following the rule would not end, and go has to throw
    // instead.
    router.setRedirect([](const QString& l) -> std::optional<QString> {
        return l == QStringLiteral("/a") ? QStringLiteral("/b") : QStringLiteral("/a");
    });
    EXPECT_THROW(router.go(QStringLiteral("/a")), StateError);
}

TEST(Navigator, PushesPagesOnTopAndTellsWhichIsCurrent)
{
    auto* base = new Page(QStringLiteral("base"));
    Navigator nav(base);
    auto* detail = new Page(QStringLiteral("detail"));
    nav.push(detail);
    EXPECT_TRUE(nav.isCurrent(detail));
    EXPECT_TRUE(detail->isCurrent);
    EXPECT_FALSE(base->isCurrent);
    EXPECT_TRUE(nav.pop());
    EXPECT_TRUE(nav.isCurrent(base));
    EXPECT_TRUE(base->isCurrent);
    // The base page cannot be popped: the call returns false and the depth stays at one.
    EXPECT_FALSE(nav.pop());
    EXPECT_EQ(nav.depth(), 1);
}

