/*
 * Connects one embedded browser to an application reached over a method channel. Calls enter
 * through handleViewCall, which drives the WebView or its controller and sees to an answer;
 * browser events enter through the BrowserEvents overrides and leave as named events through the
 * event sink. Both directions meet in the navigation gate: load and loadHtml mark the next
 * navigation as the application's own, and navigationStarting lets a navigation pass or cancels it
 * and asks. A controller with a browser must be attached before calls are handled.
 */
#include "plugins/browser_plugin/web_view.h"

#include "plugins/browser_plugin/channel_args.h"

#include <QUrl>

#include <chrono>

namespace webview2 {

using tarvo::embedding::EncodableMap;
using tarvo::embedding::EncodableValue;
using tarvo::embedding::MethodResult;

namespace {

// Scheme, host and port (the scheme's own when none is given) are the same; never for an address
// without a host.
bool sameOrigin(const QString& a, const QString& b)
{
    const QUrl first(a);
    const QUrl second(b);
    if (!first.isValid() || !second.isValid() || first.host().isEmpty())
        return false;
    // A port written in the URL wins; otherwise https gives 443, http gives 80 and other schemes
    // give -1. An https address without a port and one with port 443 therefore match.
    const auto port = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    };
    return first.scheme().compare(second.scheme(), Qt::CaseInsensitive) == 0 &&
        first.host().compare(second.host(), Qt::CaseInsensitive) == 0 && port(first) == port(second);
}

} // namespace

std::uint64_t steadyTickMs()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

WebView::WebView(QObject* parentView, EventSink eventSink, TickSource tick)
    : m_parentView(parentView), m_eventSink(std::move(eventSink)), m_tick(std::move(tick))
{
}

WebView::~WebView()
{
    close();
}

void WebView::attach(std::unique_ptr<BrowserController> controller)
{
    if (m_controller)
        close();
    m_controller = std::move(controller);
    if (!m_controller)
        return;
    m_controller->setVisible(false);
    // A controller without a browser stays inert: the view is never ready and answers nothing.
    if (!m_controller->hasBrowser())
        return;
    // Settings come before the subscription and before a load, so the first document already runs
    // under them.
    m_controller->applyFixedSettings();
    m_controller->subscribe(this);
    m_subscribed = true;
}

void WebView::close()
{
    if (!m_controller)
        return;
    // Only a controller with a browser was subscribed in attach; an inert one goes straight to the
    // focus and close steps.
    if (m_subscribed)
        m_controller->unsubscribe();
    m_subscribed = false;
    m_controller->returnFocus();
    m_controller->close();
    m_controller.reset();
}

HResult WebView::load(const QString& url)
{
    if (!isReady())
        return kUnexpected;
    // Set before navigate, because navigationStarting uses the flag up and may run before the call
    // returns. After a failure it is taken back; left set, it would let the page's next navigation
    // through without a question.
    m_passNext = true;
    const HResult code = m_controller->navigate(url);
    if (failed(code))
        m_passNext = false;
    return code;
}

HResult WebView::loadHtml(const QString& html)
{
    if (!isReady())
        return kUnexpected;
    m_passNext = true;
    const HResult code = m_controller->navigateToString(html);
    if (failed(code))
        m_passNext = false;
    return code;
}

void WebView::setPlacement(bool visible, const QRect& bounds)
{
    if (!m_controller)
        return;
    if (visible) {
        m_controller->setBounds(bounds);
        m_controller->setVisible(true);
    } else {
        m_controller->setVisible(false);
        // A hidden browser must not keep the keyboard focus, so it goes back to the parent window.
        m_controller->returnFocus();
    }
}

void WebView::onParentMoved()
{
    if (m_controller)
        m_controller->notifyParentMoved();
}

QString WebView::currentSource() const
{
    if (!isReady())
        return {};
    return m_controller->source().value_or(QString());
}

void WebView::send(const QString& method, EncodableMap arguments)
{
    if (m_eventSink)
        m_eventSink(method, std::move(arguments), {});
}

// The first test that matches sends pageStarted and returns. A navigation that passes none of them
// is cancelled without pageStarted; once approved, it comes back here as a new navigation and
// sends the event then.
void WebView::navigationStarting(NavigationStarting& navigation)
{
    const QString url = navigation.url;
    auto started = [&] { send(QStringLiteral("pageStarted"), EncodableMap{{QStringLiteral("url"), url}}); };
    if (m_passNext) {
        m_passNext = false;
        started();
        return;
    }
    // An approval is used up by the navigation it was given for, so a later visit to the same URL
    // is asked about again. The isEmpty test keeps an empty URL from matching the state where
    // nothing is approved.
    if (!m_approvedUrl.isEmpty() && m_approvedUrl == url) {
        m_approvedUrl.clear();
        started();
        return;
    }
    if (!m_asks) {
        started();
        return;
    }
    if (navigation.kind == NavigationKind::reload || navigation.kind == NavigationKind::backOrForward) {
        started();
        return;
    }
    // A form sent to the origin the view is on stays where the application let the view go, and it
    // cannot be asked about: sent again after a cancel, it would go without its fields.
    if (navigation.kind == NavigationKind::formSubmission && sameOrigin(url, currentSource())) {
        started();
        return;
    }
    // The browser learns of the cancel when this handler returns, while the answer may come much
    // later. So the navigation is stopped now and started afresh on approval.
    navigation.cancel = true;
    askNavigation(url);
}

void WebView::askNavigation(const QString& url)
{
    const std::uint64_t now = m_tick();
    // Example: after a question at 5000, the same URL at 5999 is dropped (999 < 1000) and at 6000
    // it is asked again. A dropped navigation stays cancelled by the caller.
    if (url == m_lastAskedUrl && now - m_lastAskedAt < kRepeatWindowMs)
        return;
    m_lastAskedUrl = url;
    m_lastAskedAt = now;
    std::weak_ptr<WebView> weak = weak_from_this();
    auto reply = [weak, url](const EncodableValue& answer) {
        auto view = weak.lock();
        if (!view || !view->isReady())
            return;
        const bool* approved = answer.getIf<bool>();
        if (!approved || !*approved)
            return;
        // Stored before navigate, so that the navigation it starts finds its approval. Clearing
        // the last asked URL lets a new visit be asked about even inside the repeat window.
        view->m_approvedUrl = url;
        view->m_lastAskedUrl.clear();
        view->m_controller->navigate(url);
    };
    if (m_eventSink)
        m_eventSink(QStringLiteral("navigationRequest"),
                    EncodableMap{{QStringLiteral("url"), url}, {QStringLiteral("isMainFrame"), true}}, std::move(reply));
}

void WebView::frameNavigationStarting(NavigationStarting& navigation)
{
    if (!m_asks)
        return;
    // Frames are not put to the application: with the gate on, a frame may only go to these two
    // addresses, which fetch nothing.
    if (navigation.url != QLatin1String("about:blank") && navigation.url != QLatin1String("about:srcdoc"))
        navigation.cancel = true;
}

void WebView::navigationCompleted(const NavigationCompleted& completed)
{
    // The gate's own cancel comes back with this status; to the application it is neither an error
    // nor a finished page.
    if (!completed.success && completed.webErrorStatus == kWebErrorOperationCanceled)
        return;
    const QString url = currentSource();
    if (!completed.success) {
        send(QStringLiteral("webResourceError"),
             EncodableMap{{QStringLiteral("url"), url},
                          {QStringLiteral("code"), static_cast<qint32>(completed.webErrorStatus)},
                          {QStringLiteral("description"),
                           QStringLiteral("WebView2 web error status %1").arg(completed.webErrorStatus)},
                          {QStringLiteral("isMainFrame"), true}});
    }
    // Example: a failed navigation with status 404 sends webResourceError, then httpError, then
    // pageFinished. Without a status there is no httpError.
    if (completed.httpStatus && *completed.httpStatus >= 400) {
        send(QStringLiteral("httpError"), EncodableMap{{QStringLiteral("url"), url},
                                                       {QStringLiteral("status"), static_cast<qint32>(*completed.httpStatus)}});
    }
    send(QStringLiteral("pageFinished"), EncodableMap{{QStringLiteral("url"), url}});
}

void WebView::sourceChanged()
{
    send(QStringLiteral("urlChanged"), EncodableMap{{QStringLiteral("url"), currentSource()}});
}

void WebView::webMessage(const std::optional<QString>& json, const QString& sourceUrl)
{
    if (!json)
        return;
    // The sender's URL goes with every message, so the application can refuse messages of pages
    // other than the one it loaded.
    send(QStringLiteral("message"), EncodableMap{{QStringLiteral("json"), *json}, {QStringLiteral("url"), sourceUrl}});
}

void WebView::processFailed(ProcessFailedKind kind)
{
    switch (kind) {
    case ProcessFailedKind::renderProcessExited:
    case ProcessFailedKind::renderProcessUnresponsive:
        // A lost or hung page process is met with a reload and no event; only the loss of the
        // browser process is reported.
        if (isReady())
            m_controller->reload();
        return;
    case ProcessFailedKind::browserProcessExited:
        send(QStringLiteral("processFailed"),
             EncodableMap{{QStringLiteral("url"), currentSource()}, {QStringLiteral("kind"), "browser"}});
        return;
    case ProcessFailedKind::other:
        return;
    }
}

namespace {

ScriptCompletion answerScript(std::shared_ptr<MethodResult> result)
{
    return [result](HResult code, const QString& text) {
        if (failed(code))
            result->error(QStringLiteral("script"), formatHresult(code));
        else
            result->success(text);
    };
}

EncodableValue optionalText(const std::optional<QString>& text)
{
    return text ? EncodableValue(*text) : EncodableValue();
}

} // namespace

void handleViewCall(const QString& method, WebView& view, const EncodableMap& args, std::shared_ptr<MethodResult> result)
{
    BrowserController& browser = *view.controller();
    if (method == QLatin1String("load") || method == QLatin1String("loadHtml")) {
        // Loads go through the view and not straight to the browser, since the view marks them to
        // pass the gate.
        const HResult code = method == QLatin1String("load") ? view.load(textArg(args, "url"))
                                                             : view.loadHtml(textArg(args, "html"));
        if (failed(code))
            result->error(QStringLiteral("load"), formatHresult(code));
        else
            result->success();
    } else if (method == QLatin1String("navigationOptions")) {
        view.setAsks(boolArg(args, "asks"));
        result->success();
    } else if (method == QLatin1String("placement")) {
        // The edges keep the low 32 bits of a wider integer.
        const auto edge = [&](const char* key) { return static_cast<std::int32_t>(intArg(args, key)); };
        // Edges become an origin and a size: left 10, top 20, right 110, bottom 70 give a 100 by
        // 50 rectangle at 10, 20.
        const QRect bounds(edge("left"), edge("top"), edge("right") - edge("left"), edge("bottom") - edge("top"));
        view.setPlacement(boolArg(args, "visible"), bounds);
        result->success();
    } else if (method == QLatin1String("run") || method == QLatin1String("addScript")) {
        const QString script = textArg(args, "script");
        const HResult code = method == QLatin1String("run") ? browser.executeScript(script, answerScript(result))
                                                            : browser.addScriptOnDocumentCreated(script, answerScript(result));
        // When the call fails at once, the completion may not run, so the answer is given here;
        // isAnswered keeps a result from being answered twice.
        if (failed(code) && !result->isAnswered())
            result->error(QStringLiteral("script"), formatHresult(code));
    } else if (method == QLatin1String("removeScript")) {
        browser.removeScript(textArg(args, "script"));
        result->success();
    } else if (method == QLatin1String("currentUrl")) {
        result->success(optionalText(browser.source()));
    } else if (method == QLatin1String("title")) {
        result->success(optionalText(browser.title()));
    } else if (method == QLatin1String("canGoBack")) {
        result->success(browser.canGoBack().value_or(false));
    } else if (method == QLatin1String("canGoForward")) {
        result->success(browser.canGoForward().value_or(false));
    } else if (method == QLatin1String("goBack")) {
        browser.goBack();
        result->success();
    } else if (method == QLatin1String("goForward")) {
        browser.goForward();
        result->success();
    } else if (method == QLatin1String("reload")) {
        browser.reload();
        result->success();
    } else if (method == QLatin1String("settings")) {
        if (hasArg(args, "javaScript"))
            browser.setScriptEnabled(boolArg(args, "javaScript"));
        if (hasArg(args, "zoom"))
            browser.setZoomControlEnabled(boolArg(args, "zoom"));
        // The low 32 bits are kept as the colour, so -16777216 arrives as 0xFF000000.
        if (hasArg(args, "background"))
            browser.setBackgroundColor(static_cast<std::uint32_t>(intArg(args, "background")));
        result->success();
    } else {
        result->notImplemented();
    }
}

} // namespace webview2
