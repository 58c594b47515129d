/*
 * Turns the controller's methods into named calls on the platform's channel, each carrying the
 * view's id. The constructor sends "create"; until its answer comes, calls collect in the shared
 * ControllerState, and createAnswered() then sends them in order or fails them with the error of
 * "create". Methods that want an answer go through invokeView(), a coroutine that waits on the
 * call's done event, while place() queues a call nobody awaits. Coroutines share ownership of the
 * state and may outlive the controller, but the platform must outlive them both.
 */
#include "webview2/webview2_controller.h"

#include "core/json.h"
#include "embedding/channel_errors.h"
#include "webview2/controller_state.h"

#include <QRegularExpression>

#include <cmath>

namespace tarvo::webview2 {

using embedding::EncodableMap;
using embedding::EncodableValue;
using embedding::MethodResponse;

namespace detail {

void ControllerState::enqueue(const std::shared_ptr<ViewCall>& call)
{
    switch (created) {
    case Created::waiting:
        held.push_back(call);
        return;
    case Created::failed:
        // Stored before done is set, because invokeView() reads the error as soon as it resumes.
        call->error = createError;
        call->done.set();
        return;
    case Created::yes:
        send(call);
        return;
    }
}

// Puts the view's id in front of the call's own arguments. The answer handler shares ownership of
// the call, which keeps it alive even when nobody awaits it, as with place().
void ControllerState::send(const std::shared_ptr<ViewCall>& call)
{
    EncodableMap arguments{{QStringLiteral("id"), id}};
    for (std::size_t i = 0; i < call->arguments.size(); ++i)
        arguments.insert(call->arguments.keyAt(i), call->arguments.valueAt(i));
    platform->channel().invokeMethod(call->method, arguments, [call](std::optional<MethodResponse> answer) {
        call->response = std::move(answer);
        call->done.set();
    });
}

// An absent answer counts as a missing plug-in, and valueOrThrow() is called only to turn an error
// answer into an exception. Either one becomes createError, which later calls receive from
// enqueue() as well.
void ControllerState::createAnswered(std::optional<MethodResponse> answer)
{
    const QString channel = platform->channel().name();
    try {
        if (!answer)
            throw embedding::MissingPluginError(channel, QStringLiteral("create"));
        answer->valueOrThrow(channel, QStringLiteral("create"));
        created = Created::yes;
    } catch (...) {
        created = Created::failed;
        createError = std::current_exception();
    }
    // The list is taken out first, so code resumed by done.set() cannot disturb the loop. As
    // created has changed by now, new calls are no longer held.
    auto waiting = std::exchange(held, {});
    for (const auto& call : waiting) {
        if (created == Created::yes) {
            send(call);
            continue;
        }
        call->error = createError;
        call->done.set();
    }
}

} // namespace detail

namespace {

using detail::ControllerState;
using detail::ViewCall;

// QCoro tasks run at once up to their first suspension, so the call is queued before this returns,
// and calls keep the order in which they were made whether or not they are awaited.
QCoro::Task<EncodableValue> invokeView(std::shared_ptr<ControllerState> state, QString method, EncodableMap arguments)
{
    auto call = std::make_shared<ViewCall>();
    call->method = method;
    call->arguments = std::move(arguments);
    state->enqueue(call);
    co_await call->done.wait();
    // Checked before the response: after a failed "create" the response is empty too and would be
    // reported as a missing plug-in.
    if (call->error)
        std::rethrow_exception(call->error);
    const QString channel = state->platform->channel().name();
    if (!call->response)
        throw embedding::MissingPluginError(channel, method);
    co_return call->response->valueOrThrow(channel, method);
}

QCoro::Task<void> invokeViewIgnoringValue(std::shared_ptr<ControllerState> state, QString method, EncodableMap arguments)
{
    auto invoking = invokeView(std::move(state), std::move(method), std::move(arguments));
    co_await std::move(invoking);
}

// Does nothing once the controller's state is gone. Otherwise it tells the plug-in whether a
// request callback is set now; no delegate counts as no callback.
QCoro::Task<void> sendAsks(std::weak_ptr<ControllerState> weak)
{
    auto state = weak.lock();
    if (!state)
        co_return;
    const bool asks = state->delegate && state->delegate->hasRequestCallback();
    auto sending = invokeViewIgnoringValue(state, QStringLiteral("navigationOptions"),
                                           EncodableMap{{QStringLiteral("asks"), asks}});
    co_await std::move(sending);
}

QCoro::Task<void> nothing()
{
    co_return;
}

// Takes the channel by value, so the coroutine does not depend on the cookie manager while it
// waits. No view id is sent and no "create" is awaited.
QCoro::Task<void> setCookieOn(embedding::MethodChannel channel, WebViewCookie cookie)
{
    auto setting = channel.invoke(QStringLiteral("cookies.set"),
                                  EncodableMap{{QStringLiteral("name"), cookie.name},
                                               {QStringLiteral("value"), cookie.value},
                                               {QStringLiteral("domain"), cookie.domain},
                                               {QStringLiteral("path"), cookie.path}});
    const MethodResponse response = co_await std::move(setting);
    response.valueOrThrow(channel.name(), QStringLiteral("cookies.set"));
}

QCoro::Task<void> addChannelOn(std::shared_ptr<ControllerState> state, QString name, JavaScriptMessageCallback onMessage)
{
    // The first character may not be a digit, and an empty name fails: "_a1" passes, "1a" and
    // "a-b" do not. As this is a coroutine, the ArgumentError reaches the caller on awaiting the
    // task.
    static const QRegularExpression javaScriptName(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
    if (!javaScriptName.match(name).hasMatch())
        throw ArgumentError(QStringLiteral("is not a JavaScript name"), QStringLiteral("name"), name);
    if (state->channels.count(name))
        throw ArgumentError(QStringLiteral("A JavaScript channel named %1 exists already").arg(name));
    // Registered before the script is sent, so a message from the new channel already finds its
    // callback.
    state->channels.emplace(name, std::move(onMessage));
    auto adding = invokeView(state, QStringLiteral("addScript"),
                             EncodableMap{{QStringLiteral("script"), WebView2Controller::channelScript(name)}});
    co_await std::move(adding);
}

QCoro::Task<void> loadOn(std::shared_ptr<ControllerState> state, LoadRequest request)
{
    if (request.method != LoadRequest::Method::get || !request.headers.isEmpty() || !request.body.isEmpty())
        throw UnsupportedError(QStringLiteral("WebView2 here loads plain GET requests only"));
    // deliverMessage() compares senders with this URI, so it is set before the page can start to
    // load. A rejected request leaves the earlier value in place.
    state->loaded = request.uri;
    auto loading = invokeView(state, QStringLiteral("load"),
                              EncodableMap{{QStringLiteral("url"), QString::fromUtf8(request.uri.toEncoded())}});
    co_await std::move(loading);
}

QCoro::Task<bool> canGoBackOn(std::shared_ptr<ControllerState> state)
{
    auto asking = invokeView(state, QStringLiteral("canGoBack"), {});
    const EncodableValue answer = co_await std::move(asking);
    // An answer that is not a bool counts as false.
    const bool* value = answer.getIf<bool>();
    co_return value && *value;
}

QCoro::Task<std::optional<QString>> currentUrlOn(std::shared_ptr<ControllerState> state)
{
    auto asking = invokeView(state, QStringLiteral("currentUrl"), {});
    const EncodableValue answer = co_await std::move(asking);
    if (const auto* text = answer.getIf<QString>())
        co_return std::optional<QString>(*text);
    co_return std::nullopt;
}

} // namespace

QCoro::Task<void> WebView2NavigationDelegate::setOnNavigationRequest(NavigationRequestCallback callback)
{
    // Stored before the hook runs, because sendAsks() reads hasRequestCallback() at once. Without
    // a hook the option goes out later, when a controller takes this delegate.
    m_onRequest = std::move(callback);
    if (!m_hook)
        return nothing();
    return m_hook();
}

QCoro::Task<void> WebView2CookieManager::setCookie(WebViewCookie cookie)
{
    m_platform->open();
    return setCookieOn(m_platform->channel(), std::move(cookie));
}

WebView2Controller::WebView2Controller(WebView2Platform& platform) : m_state(std::make_shared<ControllerState>())
{
    m_state->platform = &platform;
    m_state->id = platform.takeId();
    // open() precedes "create" so that its "reset" cannot close the new view, and the view is
    // registered before "create" so that its events find the state.
    platform.open();
    platform.addView(m_state->id, m_state);
    const std::optional<QString>& folder = platform.userDataFolder();
    platform.channel().invokeMethod(
        QStringLiteral("create"),
        EncodableMap{{QStringLiteral("id"), m_state->id},
                     {QStringLiteral("userDataFolder"), folder ? EncodableValue(*folder) : EncodableValue()}},
        [state = m_state](std::optional<MethodResponse> answer) { state->createAnswered(std::move(answer)); });
}

WebView2Controller::~WebView2Controller()
{
    // The delegate may be shared and live on, so it must stop sending for this view. "dispose"
    // bypasses enqueue() and goes out even if "create" is still unanswered.
    if (m_state->delegate)
        m_state->delegate->m_hook = {};
    m_state->platform->removeView(m_state->id);
    m_state->platform->channel().invokeMethod(QStringLiteral("dispose"), EncodableMap{{QStringLiteral("id"), m_state->id}});
}

qint64 WebView2Controller::id() const
{
    return m_state->id;
}

QCoro::Task<void> WebView2Controller::loadRequest(LoadRequest request)
{
    return loadOn(m_state, std::move(request));
}

QCoro::Task<void> WebView2Controller::runJavaScript(QString script)
{
    return invokeViewIgnoringValue(m_state, QStringLiteral("run"), EncodableMap{{QStringLiteral("script"), script}});
}

QCoro::Task<void> WebView2Controller::addJavaScriptChannel(QString name, JavaScriptMessageCallback onMessage)
{
    return addChannelOn(m_state, std::move(name), std::move(onMessage));
}

QCoro::Task<void> WebView2Controller::setJavaScriptMode(JavaScriptMode)
{
    // Scripts are only ever switched on.
    return invokeViewIgnoringValue(m_state, QStringLiteral("settings"), EncodableMap{{QStringLiteral("javaScript"), true}});
}

QCoro::Task<void> WebView2Controller::setNavigationDelegate(std::shared_ptr<WebView2NavigationDelegate> delegate)
{
    // The old delegate is unhooked before the new hook is set, so passing the same delegate again
    // leaves it attached. A null delegate detaches and sends asks = false.
    if (m_state->delegate)
        m_state->delegate->m_hook = {};
    m_state->delegate = std::move(delegate);
    if (m_state->delegate) {
        // Weak, because the state owns the delegate and the delegate owns the hook: a shared
        // pointer here would close a cycle and leak all three.
        std::weak_ptr<ControllerState> weak = m_state;
        m_state->delegate->m_hook = [weak] { return sendAsks(weak); };
    }
    return sendAsks(m_state);
}

QCoro::Task<bool> WebView2Controller::canGoBack()
{
    return canGoBackOn(m_state);
}

QCoro::Task<void> WebView2Controller::goBack()
{
    return invokeViewIgnoringValue(m_state, QStringLiteral("goBack"), {});
}

QCoro::Task<std::optional<QString>> WebView2Controller::currentUrl()
{
    return currentUrlOn(m_state);
}

void WebView2Controller::place(bool visible, std::optional<QRectF> bounds)
{
    // Without this, two hides with different bounds would compare as different and both be sent.
    if (!visible)
        bounds.reset();
    const detail::Placement placement{bounds, visible};
    if (m_state->lastPlacement == placement)
        return;
    m_state->lastPlacement = placement;
    const QRectF rect = bounds.value_or(QRectF());
    // Each edge is rounded by itself, halves away from zero: left 10.4 with width 20.2 gives edges
    // 10 and 31, since the right edge is 30.6.
    const auto edge = [](double value) { return static_cast<qint32>(std::lround(value)); };
    auto call = std::make_shared<ViewCall>();
    call->method = QStringLiteral("placement");
    call->arguments = EncodableMap{{QStringLiteral("visible"), visible},
                                   {QStringLiteral("left"), edge(rect.left())},
                                   {QStringLiteral("top"), edge(rect.top())},
                                   {QStringLiteral("right"), edge(rect.right())},
                                   {QStringLiteral("bottom"), edge(rect.bottom())}};
    // Not awaited: its answer and its failure are dropped.
    m_state->enqueue(call);
}

QString WebView2Controller::channelScript(const QString& name)
{
    // The name goes in as a JSON string, so it is quoted and escaped. For "app", a page calling
    // app.postMessage(5) posts {channel: "app", message: "5"}, the shape deliverMessage() reads. A
    // page without the host object gets no channel.
    return QStringLiteral("(() => {const name = ") + QString::fromUtf8(json::dump(Json(name))) +
        QStringLiteral(";const host = window.chrome && window.chrome.webview;if (!host) return;"
                       "Object.defineProperty(window, name, {configurable: true, value: Object.freeze({postMessage: "
                       "(message) => host.postMessage({channel: name, message: String(message)})})});})();");
}

} // namespace tarvo::webview2
