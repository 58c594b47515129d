/*
 * Holds the method channel to the browser plug-in and routes its events to the views. open()
 * installs the handler and sends "reset" once, ahead of the calls of views, cookies and version
 * queries. Controllers register their state under an id, and onEvent() looks it up through a weak
 * pointer, so an event for a view that is gone still gets an answer. Navigation requests are
 * answered later, when the delegate's callback has decided; URL changes and page messages are
 * answered before their callbacks run.
 */
#include "webview2/webview2_platform.h"

#include "core/async.h"
#include "core/json.h"
#include "embedding/channel_errors.h"
#include "embedding/in_process_messenger.h"
#include "webview2/controller_state.h"

#include <QDebug>

namespace tarvo::webview2 {

using embedding::EncodableMap;
using embedding::EncodableValue;
using embedding::MethodCall;
using embedding::MethodResult;

namespace {

std::unique_ptr<WebView2Platform>& processPlatform()
{
    static std::unique_ptr<WebView2Platform> platform;
    return platform;
}

// A missing key and a value that is not text both give a null string.
QString textOf(const EncodableMap& map, const char* key)
{
    const EncodableValue* value = map.find(QLatin1String(key));
    const QString* text = value ? value->getIf<QString>() : nullptr;
    return text ? *text : QString();
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    // An empty host rules out URLs such as data: ones. Checking one side is enough, since the
    // hosts must also be equal.
    if (!a.isValid() || !b.isValid() || a.host().isEmpty())
        return false;
    // Fills in the scheme's usual port, so https without a port equals https with 443 but not with
    // 8443. Other schemes without a port compare as -1.
    const auto defaultPort = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
        a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

// Asks the view's delegate and answers the plug-in: true to navigate. A callback that fails
// keeps the page where it is.
QCoro::Task<void> decideNavigation(NavigationRequestCallback callback, NavigationRequest request,
                                   std::shared_ptr<MethodResult> result)
{
    bool navigate = false;
    try {
        // The callback is this coroutine's own copy. If it is a lambda coroutine, its captures
        // stay alive until it finishes, even when the delegate's callback is replaced meanwhile.
        auto deciding = callback(std::move(request));
        navigate = (co_await std::move(deciding)) == NavigationDecision::navigate;
    } catch (const std::exception& e) {
        qWarning().noquote() << "The navigation request callback failed:" << e.what();
    }
    result->success(navigate);
}

void deliverMessage(detail::ControllerState& state, const EncodableMap& args, MethodResult& result)
{
    // Only the pages of the origin the view loaded may speak to its channels.
    const QUrl sender(textOf(args, "url"));
    // Before the first load no sender can match, so the message is dropped. The plug-in still gets
    // a plain success.
    if (!state.loaded || !sameOrigin(sender, *state.loaded)) {
        qWarning().noquote() << "A message from" << sender.toDisplayString() << "was dropped: not the page loaded";
        result.success();
        return;
    }
    const EncodableValue* jsonValue = args.find(QStringLiteral("json"));
    const QString* jsonText = jsonValue ? jsonValue->getIf<QString>() : nullptr;
    Json decoded;
    try {
        // Absent text becomes a null value, which the shape check below drops quietly; only text
        // that does not parse is answered with an error.
        decoded = jsonText ? json::parse(jsonText->toUtf8()) : Json();
    } catch (const Error& e) {
        result.error(QStringLiteral("invalid"), e.message());
        return;
    }
    // The order counts: contains() needs an object to find a key, and get_ref() below needs the
    // channel to be a string.
    if (!decoded.is_object() || !decoded.contains("channel") || !decoded["channel"].is_string()) {
        result.success();
        return;
    }
    const auto channel = state.channels.find(json::fromUtf8(decoded["channel"].get_ref<const std::string&>()));
    if (channel == state.channels.end()) {
        result.success();
        return;
    }
    // Text is passed on as it is and other values as JSON: "hi" arrives as hi without quotes,
    // {"a":1} as its JSON text, and an absent message as null.
    QString text = QStringLiteral("null");
    if (decoded.contains("message")) {
        const Json& message = decoded["message"];
        text = message.is_string() ? json::fromUtf8(message.get_ref<const std::string&>())
                                   : QString::fromUtf8(json::dump(message));
    }
    // A copy: the callback may add or remove channels.
    const JavaScriptMessageCallback callback = channel->second;
    // Answered first, so a callback that throws or takes long cannot hold back the plug-in's
    // answer.
    result.success();
    if (callback)
        callback(text);
}

} // namespace

BrowserStartFailure readBrowserStartFailure(std::exception_ptr failure)
{
    // Rethrowing is the way to see the type inside an exception_ptr. A null pointer, another
    // exception type or another code ends as other.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const embedding::PlatformError& e) {
        if (e.code() == QLatin1String("runtime_missing"))
            return BrowserStartFailure::runtimeMissing;
        if (e.code() == QLatin1String("failed") &&
            e.platformMessage().value_or(QString()).startsWith(QLatin1String("0xA0050001"), Qt::CaseInsensitive))
            return BrowserStartFailure::sandboxAsRoot;
    } catch (...) {
    }
    return BrowserStartFailure::other;
}

WebView2Platform::WebView2Platform(const embedding::BinaryMessenger* messenger)
    : m_channel(messenger, QString::fromLatin1(kWebView2Channel))
{
}

WebView2Platform::~WebView2Platform()
{
    // The handler captures this, so it must not stay on the channel after the platform is gone.
    if (m_open)
        m_channel.setMethodCallHandler({});
}

void WebView2Platform::registerWith()
{
    // The new platform is built but not yet open when the old one is destroyed, so the old one's
    // clearing of the handler takes nothing from it. Controllers keep a pointer to their platform,
    // so none may still use the old one.
    processPlatform() = std::make_unique<WebView2Platform>(embedding::InProcessMessenger::instance().application());
}

WebView2Platform& WebView2Platform::instance()
{
    if (!processPlatform())
        registerWith();
    return *processPlatform();
}

void WebView2Platform::open()
{
    if (m_open)
        return;
    m_open = true;
    // Installed before the first call goes out, so an event sent in response already finds its
    // handler.
    m_channel.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        onEvent(call, std::move(result));
    });
    // Closes what the plug-in still holds from an earlier start; its answer does not matter.
    m_channel.invokeMethod(QStringLiteral("reset"), EncodableValue());
}

namespace {

QCoro::Task<std::optional<QString>> askRuntimeVersion(embedding::MethodChannel channel)
{
    auto asking = channel.invoke(QStringLiteral("runtimeVersion"));
    const auto response = co_await std::move(asking);
    const EncodableValue value = response.valueOrThrow(channel.name(), QStringLiteral("runtimeVersion"));
    if (const auto* text = value.getIf<QString>())
        co_return std::optional<QString>(*text);
    co_return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<QString>> WebView2Platform::runtimeVersion()
{
    open();
    return askRuntimeVersion(m_channel);
}

// Held weakly, so registration does not keep a view's state alive after its controller and pending
// calls let go of it.
void WebView2Platform::addView(qint64 id, std::weak_ptr<detail::ControllerState> state)
{
    m_views.insert(id, std::move(state));
}

void WebView2Platform::removeView(qint64 id)
{
    m_views.remove(id);
}

void WebView2Platform::onEvent(const MethodCall& call, std::unique_ptr<MethodResult> uniqueResult)
{
    // Shared, because decideNavigation() keeps the result until the callback has decided, after
    // this method has returned.
    std::shared_ptr<MethodResult> result(std::move(uniqueResult));
    const bool isRequest = call.method == QLatin1String("navigationRequest");
    const auto* args = call.arguments.getIf<EncodableMap>();
    std::shared_ptr<detail::ControllerState> state;
    if (args) {
        const EncodableValue* id = args->find(QStringLiteral("id"));
        // An id that is missing, not a number, unknown or expired leaves the state null. A
        // navigation request is then refused, and other events get an empty success.
        if (const auto number = id ? id->toInt64() : std::nullopt)
            state = m_views.value(*number).lock();
    }
    if (!state) {
        result->success(isRequest ? EncodableValue(false) : EncodableValue());
        return;
    }
    if (isRequest) {
        const auto& delegate = state->delegate;
        // With nobody to ask, the navigation goes ahead.
        if (!delegate || !delegate->hasRequestCallback()) {
            result->success(true);
            return;
        }
        const EncodableValue* mainFrame = args->find(QStringLiteral("isMainFrame"));
        const bool* isMainFrame = mainFrame ? mainFrame->getIf<bool>() : nullptr;
        // A request that does not say which frame it is for counts as one for the main frame.
        NavigationRequest request{textOf(*args, "url"), isMainFrame ? *isMainFrame : true};
        fireAndForget(decideNavigation(delegate->requestCallback(), std::move(request), result),
                      QStringLiteral("navigation request"));
    } else if (call.method == QLatin1String("urlChanged")) {
        result->success();
        if (state->delegate && state->delegate->urlChangeCallback()) {
            // A copy, since the callback may replace itself or the delegate while it runs.
            const UrlChangeCallback callback = state->delegate->urlChangeCallback();
            callback(textOf(*args, "url"));
        }
    } else if (call.method == QLatin1String("message")) {
        deliverMessage(*state, *args, *result);
    } else {
        result->success();
    }
}

} // namespace tarvo::webview2
