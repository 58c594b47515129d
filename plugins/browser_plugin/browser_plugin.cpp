/*
 * Drives embedded browsers from method calls on one channel. handleMethodCall answers the calls
 * that concern the plug-in as a whole and passes the others to handleViewCall with the view found
 * by id. A create runs in steps: createView puts the view in the table, ensureEnvironment waits
 * for the environment, continueCreate asks for a controller, controllerCreated attaches it and
 * applyCookies gives the answer. The table can change between these steps, so they carry weak
 * references and check them again.
 */
#include "plugins/browser_plugin/browser_plugin.h"

#include "plugins/browser_plugin/channel_args.h"

#include <QEvent>
#include <QWidget>

namespace webview2 {

using tarvo::embedding::EncodableMap;
using tarvo::embedding::EncodableValue;
using tarvo::embedding::MethodCall;
using tarvo::embedding::MethodResponse;
using tarvo::embedding::MethodResult;

namespace {

const QString kClosed = QStringLiteral("closed");

// Tells the plug-in about every move of the host's window; the event goes on as usual.
class HostMoveWatcher final : public QObject {
public:
    HostMoveWatcher(QObject* hostView, std::function<void()> moved) : m_moved(std::move(moved))
    {
        auto* widget = qobject_cast<QWidget*>(hostView);
        if (!widget)
            return;
        // The window's own moves reach only the window, while a move inside it reaches only the
        // child, so both are watched unless they are the same widget.
        widget->window()->installEventFilter(this);
        if (widget != widget->window())
            widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Move)
            m_moved();
        return false;
    }

private:
    std::function<void()> m_moved;
};

} // namespace

void BrowserPlugin::registerWith(tarvo::embedding::PluginRegistrar* registrar, std::unique_ptr<BrowserRuntime> runtime,
                                 QObject* hostView)
{
    registrar->addPlugin(std::make_unique<BrowserPlugin>(registrar->messenger(), std::move(runtime), hostView));
}

BrowserPlugin::BrowserPlugin(const tarvo::embedding::BinaryMessenger* messenger, std::unique_ptr<BrowserRuntime> runtime,
                             QObject* hostView, TickSource tick)
    : m_channel(messenger, QString::fromLatin1(kBrowserChannel)),
      m_runtime(std::move(runtime)),
      m_hostView(hostView),
      m_tick(std::move(tick)),
      m_state(std::make_shared<State>())
{
    // The handler captures this, so the destructor has to take it off the channel.
    m_channel.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        handleMethodCall(call, std::move(result));
    });
    if (hostView)
        m_moveWatcher = std::make_unique<HostMoveWatcher>(hostView, [this] { hostMoved(); });
}

BrowserPlugin::~BrowserPlugin()
{
    // Moves and calls are cut off first, so neither can reach the table while the views close; the
    // environment is let go last, after the views made from it.
    m_moveWatcher.reset();
    m_channel.setMethodCallHandler({});
    closeAllViews();
    m_state->cookies.clear();
    // The creates still waiting for the environment get no browser; their results answer as dropped.
    m_state->pendingCreates.clear();
    m_state->environment.reset();
}

void BrowserPlugin::handleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> uniqueResult)
{
    // Shared because the completions that carry the result are stored in std::function, which
    // needs copyable captures.
    std::shared_ptr<MethodResult> result(std::move(uniqueResult));
    static const EncodableMap kNoArguments;
    const auto* map = call.arguments.getIf<EncodableMap>();
    const EncodableMap& args = map ? *map : kNoArguments;
    const QString& method = call.method;

    if (method == QLatin1String("runtimeVersion")) {
        const std::optional<QString> version = m_runtime->browserVersion();
        result->success(version ? EncodableValue(*version) : EncodableValue());
    } else if (method == QLatin1String("reset")) {
        // The environment stays, so a create after a reset still uses the data folder of the first
        // one.
        closeAllViews();
        m_state->cookies.clear();
        result->success();
    } else if (method == QLatin1String("cookies.set")) {
        addCookie(BrowserCookie{textArg(args, "name"), textArg(args, "value"), textArg(args, "domain"),
                                textArg(args, "path")});
        result->success();
    } else if (method == QLatin1String("cookies.clear")) {
        result->success(clearCookies());
    } else if (method == QLatin1String("create")) {
        // A present folder that is not text reads as the default one.
        const QString folder = hasArg(args, "userDataFolder") ? textArg(args, "userDataFolder") : QString();
        createView(intArg(args, "id"), folder, std::move(result));
    } else if (method == QLatin1String("dispose")) {
        const auto found = m_state->views.find(intArg(args, "id"));
        if (found != m_state->views.end()) {
            // The view leaves the table before it closes, so a lookup made during close() no
            // longer finds it. An unknown id also answers success.
            std::shared_ptr<WebView> view = std::move(found->second);
            m_state->views.erase(found);
            view->close();
        }
        result->success();
    } else {
        // Any method not matched above needs a view, so an unknown method name with an unknown id
        // answers "closed" too. A missing id reads as 0.
        const auto found = m_state->views.find(intArg(args, "id"));
        if (found == m_state->views.end() || !found->second->isReady()) {
            result->error(kClosed, QStringLiteral("No such web view"));
            return;
        }
        // Held while the call runs: an event it triggers may not remove the view under it.
        std::shared_ptr<WebView> view = found->second;
        handleViewCall(method, *view, args, std::move(result));
    }
}

void BrowserPlugin::hostMoved()
{
    for (auto& [id, view] : m_state->views)
        view->onParentMoved();
}

void BrowserPlugin::createView(qint64 id, const QString& userDataFolder, std::shared_ptr<MethodResult> result)
{
    auto sink = [this, id](const QString& method, EncodableMap arguments,
                           std::function<void(const EncodableValue&)> reply) {
        sendEvent(id, method, std::move(arguments), std::move(reply));
    };
    auto view = std::make_shared<WebView>(m_hostView.data(), std::move(sink), m_tick);
    // A view already under this id leaves the table and is closed with it.
    std::shared_ptr<WebView> replaced = std::exchange(m_state->views[id], view);
    // Null when the id was new, since operator[] inserts an empty pointer. The table already holds
    // the new view by now.
    replaced.reset();

    // The table is the view's lasting owner: if id 7 is disposed of while its create waits, this
    // pointer expires and the create answers "closed".
    std::weak_ptr<WebView> weakView = view;
    std::weak_ptr<State> weakState = m_state;
    ensureEnvironment(userDataFolder, [this, weakState, weakView, result](HResult outcome) {
        auto state = weakState.lock();
        if (!state)
            return;
        continueCreate(outcome, weakView, result);
    });
}

void BrowserPlugin::ensureEnvironment(const QString& userDataFolder, std::function<void(HResult)> callback)
{
    // With an environment at hand the callback runs at once, inside this call, and userDataFolder
    // is not used.
    if (m_state->environment) {
        callback(kOk);
        return;
    }
    // Queued before the pending check, so of two creates in a row the first starts the environment
    // and the second only waits; one completion answers both.
    m_state->pendingCreates.push_back(std::move(callback));
    if (m_state->environmentPending)
        return;
    m_state->environmentPending = true;

    // The list is emptied before the callbacks run, so one that queues another create does not
    // change the vector being walked.
    auto takeAll = [](State& state, HResult outcome) {
        auto callbacks = std::exchange(state.pendingCreates, {});
        for (auto& waiting : callbacks)
            waiting(outcome);
    };
    std::weak_ptr<State> weakState = m_state;
    const HResult started = m_runtime->createEnvironment(
        userDataFolder, [weakState, takeAll](HResult code, std::shared_ptr<BrowserEnvironment> environment) {
            auto state = weakState.lock();
            if (!state)
                return;
            // Cleared before the waiting creates are answered, so after a failure the next create
            // can start the environment again.
            state->environmentPending = false;
            // Success without an environment turns into kFail, because continueCreate uses
            // m_state->environment unchecked whenever the outcome is not a failure.
            HResult outcome = code;
            if (!failed(code) && !environment)
                outcome = kFail;
            else if (!failed(code))
                state->environment = std::move(environment);
            takeAll(*state, outcome);
        });
    // A failure returned here means that no completion follows, so the waiting creates are
    // answered now.
    if (failed(started)) {
        m_state->environmentPending = false;
        takeAll(*m_state, started);
    }
}

void BrowserPlugin::continueCreate(HResult outcome, std::weak_ptr<WebView> weakView, std::shared_ptr<MethodResult> result)
{
    // Only a missing runtime has an error code of its own; kSandboxRefused, for example, answers
    // "failed" with "0xA0050001".
    if (failed(outcome)) {
        result->error(outcome == kRuntimeMissing ? QStringLiteral("runtime_missing") : QStringLiteral("failed"),
                      formatHresult(outcome));
        return;
    }
    auto view = weakView.lock();
    // A view that already left the table gets no browser; the controller's completion says so.
    QObject* parent = view ? view->parentView() : m_hostView.data();
    std::weak_ptr<State> weakState = m_state;
    const HResult started = m_state->environment->createController(
        parent, [this, weakState, weakView, result](HResult code, std::unique_ptr<BrowserController> controller) {
            auto state = weakState.lock();
            // Tested before this is touched, since a live state proves that the plug-in still
            // exists. A controller that arrives too late has no view to own it and is closed here.
            if (!state) {
                if (controller)
                    controller->close();
                return;
            }
            controllerCreated(code, std::move(controller), weakView, result);
        });
    if (failed(started))
        result->error(QStringLiteral("failed"), formatHresult(started));
}

void BrowserPlugin::controllerCreated(HResult code, std::unique_ptr<BrowserController> controller,
                                      std::weak_ptr<WebView> weakView, std::shared_ptr<MethodResult> result)
{
    auto view = weakView.lock();
    // A success code without a controller counts as a failure too: kOk with null answers
    // "0x80004005".
    if (failed(code) || !controller) {
        result->error(QStringLiteral("failed"), formatHresult(failed(code) ? code : kFail));
        return;
    }
    if (!view) {
        controller->close();
        result->error(kClosed, QStringLiteral("The web view was closed"));
        return;
    }
    view->attach(std::move(controller));
    // A view that is not ready after attach gets no cookies, yet its create still answers success.
    if (!view->isReady()) {
        result->success();
        return;
    }
    applyCookies(*view, [result] { result->success(); });
}

void BrowserPlugin::applyCookies(WebView& view, std::function<void()> continuation)
{
    BrowserController* browser = view.controller();
    // The barrier below needs a last cookie, and back() on an empty vector is undefined.
    if (m_state->cookies.empty()) {
        continuation();
        return;
    }
    for (const BrowserCookie& cookie : m_state->cookies)
        browser->addCookie(cookie);
    // The answer waits until the browser has taken the cookies.
    auto shared = std::make_shared<std::function<void()>>(std::move(continuation));
    // Either the barrier calls the continuation later or the failed start calls it below, so the
    // create is answered even when the barrier cannot start.
    const HResult started = browser->cookieBarrier(m_state->cookies.back(), [shared] { (*shared)(); });
    if (failed(started))
        (*shared)();
}

void BrowserPlugin::addCookie(const BrowserCookie& cookie)
{
    for (auto& [id, view] : m_state->views) {
        if (view->isReady())
            view->controller()->addCookie(cookie);
    }
    // Name, domain and path together identify a cookie. Setting the same three again with a new
    // value replaces the entry in place; another path adds a second entry.
    for (BrowserCookie& remembered : m_state->cookies) {
        if (remembered.name == cookie.name && remembered.domain == cookie.domain && remembered.path == cookie.path) {
            remembered = cookie;
            return;
        }
    }
    m_state->cookies.push_back(cookie);
}

bool BrowserPlugin::clearCookies()
{
    // Read before the list is cleared. The result tells only whether cookies were remembered; the
    // ready views delete theirs either way.
    const bool held = !m_state->cookies.empty();
    m_state->cookies.clear();
    for (auto& [id, view] : m_state->views) {
        if (view->isReady())
            view->controller()->deleteAllCookies();
    }
    return held;
}

void BrowserPlugin::closeAllViews()
{
    // The table is emptied first, so a call or event during close() finds no views and cannot
    // change the map being walked.
    auto views = std::exchange(m_state->views, {});
    for (auto& [id, view] : views)
        view->close();
}

void BrowserPlugin::sendEvent(qint64 id, const QString& method, EncodableMap arguments,
                              std::function<void(const EncodableValue&)> reply)
{
    // Every event carries its view's id, which is how the application tells the views apart on the
    // shared channel.
    arguments.insert(QStringLiteral("id"), id);
    if (!reply) {
        m_channel.invokeMethod(method, arguments);
        return;
    }
    // An error or no answer at all reaches the view as a null value, so it cannot tell these from
    // a success that carries null.
    m_channel.invokeMethod(method, arguments, [reply = std::move(reply)](std::optional<MethodResponse> answer) {
        if (answer && answer->isSuccess())
            reply(answer->value());
        else
            reply(EncodableValue());
    });
}

} // namespace webview2
