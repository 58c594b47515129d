/*
 * Opening is one long coroutine, startOn, which starts the proxy, sets its cookie, wires the
 * signing bridge and the browser controller, loads the wanted page, and only then puts the view on
 * the stack. The coroutines are static and hold the page through a QPointer, because the page can
 * be deleted while they wait. A changed m_proxy tells a running start that setLink has overtaken
 * it. What is on screen follows from m_failed, m_controller and m_view, so showState has to run
 * after these change.
 */
#include "back_office/screens/back_office_page.h"

#include "back_office/back_office_log.h"
#include "back_office/back_office_strings.h"
#include "core/async.h"
#include "core/error.h"
#include "head_link/shell_link.h"
#include "theme/theme_access.h"
#include "ui/app_button.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/paint.h"
#include "webview2/webview2_platform.h"
#include "webview2/webview2_widget.h"

#include <QKeyEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarvo::back_office {

using webview2::NavigationDecision;
using webview2::NavigationRequest;
using webview2::WebView2Controller;

namespace {

// The delegate's callback holds the proxy weakly, so a browser that is still alive doesn't keep a
// dropped proxy running. Once the proxy is gone, every navigation is prevented.
QCoro::Task<NavigationDecision> decideNavigation(std::weak_ptr<ShellProxy> weak, NavigationRequest request)
{
    const auto proxy = weak.lock();
    co_return proxy && proxy->mayLoad(request.url, request.isMainFrame) ? NavigationDecision::navigate
                                                                        : NavigationDecision::prevent;
}

// Tells the signing bridge whether the view is still on the proxy's own origin. A missing
// controller or proxy counts as no. Both are locked into strong pointers first, so they stay alive
// while the browser is asked for its address.
QCoro::Task<bool> viewIsOnProxy(std::weak_ptr<WebView2Controller> weakController, std::weak_ptr<ShellProxy> weakProxy)
{
    const auto controller = weakController.lock();
    const auto proxy = weakProxy.lock();
    if (!controller || !proxy)
        co_return false;
    auto asking = controller->currentUrl();
    const std::optional<QString> url = co_await std::move(asking);
    co_return proxy->isOwn(QUrl(url.value_or(QString()), QUrl::TolerantMode));
}

// Throws when the view is gone instead of returning quietly, so the bridge learns that its script
// did not run.
QCoro::Task<void> runInView(std::weak_ptr<WebView2Controller> weak, QString script)
{
    const auto controller = weak.lock();
    if (!controller)
        throw StateError(QStringLiteral("The back office's view is gone"));
    auto running = controller->runJavaScript(std::move(script));
    co_await std::move(running);
}

// Takes the proxy by value: the coroutine then owns it until the close has finished, even when the
// page that dropped it is already destroyed.
QCoro::Task<void> closeProxy(std::shared_ptr<ShellProxy> proxy)
{
    auto closing = proxy->close();
    co_await std::move(closing);
}

// Why the page could not open, for the person in front of it: what they can do about a browser
// that cannot start here, else the failure as it came.
QString reasonOf(std::exception_ptr failure)
{
    switch (webview2::readBrowserStartFailure(failure)) {
    case webview2::BrowserStartFailure::sandboxAsRoot:
        return tBackOffice(QStringLiteral("page.sandboxAsRoot"));
    case webview2::BrowserStartFailure::runtimeMissing:
        return tBackOffice(QStringLiteral("page.runtimeMissing"));
    // Not a start failure with advice of its own, so the general text of the error is used below.
    case webview2::BrowserStartFailure::other:
        break;
    }
    return errorText(failure);
}

// The proxy's error pages in the colours of the page's theme at the time (light or dark).
ErrorPageColours errorPageColoursOf(const QPointer<BackOfficePage>& page)
{
    // The proxy may ask for colours when the page is gone or has no theme around it. It then gets
    // a default-constructed set.
    if (!page || !theme::findAppTheme(page))
        return {};
    const theme::ColorTokens& tokens = theme::appTokens(page);
    return {tokens.background.name(), tokens.foreground.name(), tokens.primary.name()};
}

// A centred column: the widgets one under the other in the middle of the page.
QWidget* centred(const QList<QWidget*>& widgets, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch(1);
    for (QWidget* widget : widgets)
        column->addWidget(widget, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

ui::AppText* centredText(const QString& text, const QString& name)
{
    auto* label = new ui::AppText(text, ui::textStyles().bodyLarge, &theme::ColorTokens::foreground);
    label->setObjectName(name);
    label->setWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setMaxTextWidth(480);
    return label;
}

} // namespace

// Builds only the two fixed screens, opening and failed. The proxy and the browser wait for the
// first showEvent, so a page that is made but never shown starts neither.
BackOfficePage::BackOfficePage(std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<BridgeApprovals> approvals,
                               DecisionSheet sheet, BackOfficePageOptions options, QWidget* parent)
    : QWidget(parent), m_link(std::move(link)), m_approvals(std::move(approvals)), m_sheet(std::move(sheet)),
      m_options(std::move(options))
{
    setObjectName(QStringLiteral("back-office-page"));
    setAccessibleName(tBackOffice(QStringLiteral("page.label")));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    auto* spinner = new ui::AppSpinner;
    spinner->setObjectName(QStringLiteral("back-office-spinner"));
    m_opening = centred({spinner, centredText(tBackOffice(QStringLiteral("page.opening")), QStringLiteral("back-office-opening-text"))},
                        this);
    m_opening->setObjectName(QStringLiteral("back-office-opening"));

    m_retry = new ui::AppButton(tBackOffice(QStringLiteral("page.tryAgain")));
    m_retry->setObjectName(QStringLiteral("back-office-retry"));
    connect(m_retry, &ui::AppButton::clicked, this, &BackOfficePage::retry);
    m_reason = new ui::AppText(QString(), ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    m_reason->setObjectName(QStringLiteral("back-office-failed-reason"));
    m_reason->setWrap(true);
    m_reason->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_reason->setMaxTextWidth(480);
    m_failedPage = centred({centredText(tBackOffice(QStringLiteral("page.cannotOpen")),
                                        QStringLiteral("back-office-failed-text")),
                            m_reason, m_retry},
                           this);
    m_failedPage->setObjectName(QStringLiteral("back-office-failed"));

    m_stack->addWidget(m_opening);
    m_stack->addWidget(m_failedPage);
    showState();
}

BackOfficePage::~BackOfficePage()
{
    // Closing takes time and can't be awaited in a destructor, so it goes on by itself after the
    // page is gone.
    dropProxy();
}

void BackOfficePage::dropProxy()
{
    // m_proxy is emptied before the close begins. A second call then finds nothing to close, and a
    // start still waiting sees that its proxy is no longer the page's.
    if (auto proxy = std::exchange(m_proxy, nullptr))
        fireAndForget(closeProxy(std::move(proxy)), QStringLiteral("Closing the back office's proxy"));
}

BackOfficePage::State BackOfficePage::state() const
{
    // Failure wins over the rest, so retry has to clear the flag before the opening screen can
    // return. Shown needs both the controller and the view; with either missing the page counts as
    // opening.
    if (m_failed)
        return State::failed;
    return m_controller && m_view ? State::shown : State::opening;
}

void BackOfficePage::showState()
{
    switch (state()) {
    case State::failed:
        m_stack->setCurrentWidget(m_failedPage);
        break;
    case State::shown:
        m_stack->setCurrentWidget(m_view);
        break;
    case State::opening:
        m_stack->setCurrentWidget(m_opening);
        break;
    }
    // Sent on each call, also when the state is the same as before, so a listener must bear
    // repeats.
    Q_EMIT stateChanged(state());
}

void BackOfficePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Hiding and showing the page again keeps the running view; without the flag each show would
    // start another one.
    if (!m_started) {
        m_started = true;
        start();
    }
}

void BackOfficePage::start()
{
    fireAndForget(startOn(this), QStringLiteral("Opening the back office"));
}

void BackOfficePage::retry()
{
    // The proxy is left in place: if the failed attempt got as far as starting one, startOn uses
    // it again instead of starting a second.
    m_failed = false;
    showState();
    start();
}

// The order of the steps matters: cookie, script mode, navigation rule and channel must all be in
// place before the first load. The new controller stays local until that load is done, so a
// failure on the way leaves no half-built view on the page.
QCoro::Task<void> BackOfficePage::startOn(QPointer<BackOfficePage> self)
{
    if (!self)
        co_return;
    // This local copy keeps the proxy alive during the waits and is compared with m_proxy later,
    // to notice that the page has been given another link.
    std::shared_ptr<ShellProxy> proxy = self->m_proxy;
    try {
        if (!proxy) {
            head_link::ShellLink* link = self->m_link.get();
            ShellProxyOptions proxyOptions = self->m_options.proxy;
            // Colours set in the options win. The lambda holds the page weakly and reads the theme
            // when it is called, so a later switch between light and dark is followed.
            if (!proxyOptions.errorPageColours)
                proxyOptions.errorPageColours = [self] { return errorPageColoursOf(self); };
            proxy = ShellProxy::start(carrierOver(link), changeFeedOf(link), describeConsoleFailure,
                                      tBackOffice(QStringLiteral("page.tryAgain")), proxyOptions);
            // Stored before the first wait, so that the destructor or setLink can close it if
            // either comes while the cookie is being set.
            self->m_proxy = proxy;
        }
        webview2::WebView2Platform& platform =
            self->m_options.platform ? *self->m_options.platform : webview2::WebView2Platform::instance();

        // The cookie carries the proxy's secret and has to be there before loading, or the first
        // request would go out without it.
        webview2::WebView2CookieManager cookies(platform);
        auto setting = cookies.setCookie(
            {QString::fromLatin1(ShellProxy::kCookieName), proxy->secret(), QStringLiteral("127.0.0.1"), QStringLiteral("/")});
        co_await std::move(setting);
        // A page that went away closed its proxy; a proxy that was replaced is being closed.
        if (!self || self->m_proxy != proxy)
            co_return;

        auto controller = std::make_shared<WebView2Controller>(platform);
        // The callbacks below get weak pointers. The controller's own handlers would otherwise
        // hold the controller, or hold it through the bridge, in a cycle that is never freed.
        const std::weak_ptr<WebView2Controller> weakController = controller;
        const std::weak_ptr<ShellProxy> weakProxy = proxy;
        auto bridge = std::make_shared<SigningBridge>(
            self->m_approvals,
            [self](std::shared_ptr<PendingApproval> pending, BridgeAsk ask) {
                return confirmOn(self, std::move(pending), std::move(ask));
            },
            [weakController, weakProxy] { return viewIsOnProxy(weakController, weakProxy); },
            [weakController](QString script) { return runInView(weakController, std::move(script)); });
        // The page owns the bridge, while the channel handler has only a weak pointer. Once
        // setLink resets m_bridge, late messages from the old view find no bridge and are dropped.
        // Storing it before the waits also lets setApprovals reach it during opening.
        self->m_bridge = bridge;
        const std::weak_ptr<SigningBridge> weakBridge = bridge;

        auto scripting = controller->setJavaScriptMode(webview2::JavaScriptMode::unrestricted);
        co_await std::move(scripting);

        auto delegate = std::make_shared<webview2::WebView2NavigationDelegate>();
        auto deciding = delegate->setOnNavigationRequest(
            [weakProxy](NavigationRequest request) { return decideNavigation(weakProxy, std::move(request)); });
        co_await std::move(deciding);
        // The history can change with each address, so its answer is asked for again here and kept
        // in m_canGoBack for goBack.
        delegate->setOnUrlChange([self, weakController](const QString&) {
            if (auto controller = weakController.lock())
                fireAndForget(updateBackOn(self, controller), QStringLiteral("Asking the back office's history"));
        });
        auto delegating = controller->setNavigationDelegate(delegate);
        co_await std::move(delegating);

        auto adding = controller->addJavaScriptChannel(QString::fromLatin1(kChannel), [weakBridge](const QString& message) {
            if (auto bridge = weakBridge.lock())
                fireAndForget(bridge->receive(message), QStringLiteral("A back-office decision ask"));
        });
        co_await std::move(adding);

        if (!self)
            co_return;
        // m_wanted is read only now, so a path given to open() during the steps above is the one
        // that gets loaded.
        auto loading = loadOn(proxy, controller, self->m_wanted);
        co_await std::move(loading);

        // Loading can take long, so the page and its proxy are checked once more before anything
        // is stored on the page.
        if (!self || self->m_proxy != proxy)
            co_return;
        // There is no wait from here to showState, so no other code on this thread sees the
        // controller without its view.
        self->m_controller = controller;
        self->m_canGoBack = false;
        if (self->m_view) {
            self->m_stack->removeWidget(self->m_view);
            self->m_view->deleteLater();
        }
        self->m_view = new webview2::WebView2Widget(controller, self, self->m_options.viewTimers);
        self->m_view->setObjectName(QStringLiteral("back-office-view"));
        // Passes on a route state that arrived before the view existed. When none has arrived, the
        // view keeps its own default.
        if (self->m_routeCurrent)
            self->m_view->setRouteCurrent(*self->m_routeCurrent);
        self->m_stack->addWidget(self->m_view);
        self->showState();
    } catch (const std::exception& e) {
        qCWarning(lcBackOffice).noquote() << "The back office did not open:" << failureText(e);
        // A page that already has a controller keeps its view, and the failure is only logged.
        // Otherwise the failed screen appears with the reason.
        if (self && !self->m_controller) {
            self->m_failed = true;
            self->m_reason->setText(reasonOf(std::current_exception()));
            self->showState();
        }
    }
}

// Shared by the first opening and by later calls of open(). It owns the proxy and the controller
// while it waits, so setLink can let go of them meanwhile.
QCoro::Task<void> BackOfficePage::loadOn(std::shared_ptr<ShellProxy> proxy, std::shared_ptr<WebView2Controller> controller,
                                         QString path)
{
    QString url;
    try {
        url = proxy->page(path);
    } catch (const ArgumentError&) {
        co_return; // not a console page: nothing to load
    }
    auto loading = controller->loadRequest({QUrl(url, QUrl::TolerantMode)});
    co_await std::move(loading);
}

void BackOfficePage::open(const QString& path)
{
    m_wanted = path;
    if (m_proxy && m_controller)
        fireAndForget(loadOn(m_proxy, m_controller, path), QStringLiteral("Opening a back-office page"));
}

void BackOfficePage::setLink(std::shared_ptr<head_link::ShellLink> link)
{
    // The same link again changes nothing, so the person keeps the page they are on.
    if (link == m_link)
        return;
    m_link = std::move(link);
    // Runs before the new start: startOn would otherwise find the old proxy in m_proxy and use it
    // for the new link.
    dropProxy();
    m_controller.reset();
    m_bridge.reset();
    m_canGoBack = false;
    // The old view goes now: its browser is disposed with its controller.
    delete m_view.data();
    showState();
    // A failed page keeps its screen until Try again.
    if (m_started && !m_failed)
        start();
}

void BackOfficePage::setApprovals(std::shared_ptr<BridgeApprovals> approvals)
{
    // Kept on the page as well, because the next start builds its bridge from m_approvals.
    m_approvals = std::move(approvals);
    if (m_bridge)
        m_bridge->setApprovals(m_approvals);
}

QCoro::Task<void> BackOfficePage::updateBackOn(QPointer<BackOfficePage> self, std::shared_ptr<WebView2Controller> controller)
{
    bool canGoBack = false;
    try {
        auto asking = controller->canGoBack();
        canGoBack = co_await std::move(asking);
    } catch (const std::exception&) {
        // No answer counts as no.
    }
    // An answer from a view that has been replaced is ignored. So is one that comes during the
    // first load, when m_controller is still empty; the flag is false at that point anyway.
    if (self && self->m_controller == controller)
        self->m_canGoBack = canGoBack;
}

// Uses the last known answer, because the caller needs true or false at once and the browser
// answers only later. The flag is renewed by the next address change, not here.
bool BackOfficePage::goBack()
{
    if (!m_canGoBack || !m_controller)
        return false;
    fireAndForget(m_controller->goBack(), QStringLiteral("Going back in the back office"));
    return true;
}

void BackOfficePage::keyPressEvent(QKeyEvent* event)
{
    // Alt has to be the only modifier: Alt+Left goes back, Ctrl+Alt+Left does not. When the view
    // can't go back, the key goes on to the base class, so a parent can still act on it.
    const bool back = event->key() == Qt::Key_Back || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier);
    if (back && goBack()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BackOfficePage::setRouteCurrent(bool current)
{
    // Remembered even when there is a view, since setLink can replace that view and startOn then
    // gives the state to the new one.
    m_routeCurrent = current;
    if (m_view)
        m_view->setRouteCurrent(current);
}

// Shows the sheet with the action and comments the web page asked for already filled in. What
// comes back is the person's choice, which may differ from the ask.
QCoro::Task<std::optional<BridgeChoice>> BackOfficePage::confirmOn(QPointer<BackOfficePage> self,
                                                                   std::shared_ptr<PendingApproval> pending, BridgeAsk ask)
{
    // A hidden page shows no sheet, so no decision appears over another screen. The bridge gets
    // the same empty answer as for a dismissed sheet.
    if (!self || !self->isVisible() || !self->m_sheet)
        co_return std::nullopt;
    auto showing = self->m_sheet(self, std::move(pending), BridgeChoice{ask.action, ask.comments});
    const std::optional<BridgeChoice> choice = co_await std::move(showing);
    co_return choice;
}

} // namespace tarvo::back_office

#include "moc_back_office_page.cpp"
