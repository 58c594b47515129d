#pragma once

#include "embedding/method_channel.h"
#include "embedding/plugin_registrar.h"
#include "plugins/browser_plugin/browser_runtime.h"
#include "plugins/browser_plugin/web_view.h"

#include <QPointer>

#include <map>
#include <memory>
#include <vector>

namespace webview2 {

// The channel the application drives its embedded browsers on.
inline constexpr char kBrowserChannel[] = "app.tarvo/webview2";

// Answers the channel "app.tarvo/webview2": keeps the table of views by the application's ids,
// the one browser environment they share (made on the first "create", with that call's data
// folder), the cookies the application set (applied to every live view and to each later one
// before its "create" is answered), and sends the views' events back on the same channel.
class BrowserPlugin final : public tarvo::embedding::Plugin {
public:
    // Makes the plug-in over `runtime`, with the views hosted in `hostView`, and hands it to the
    // registrar.
    static void registerWith(tarvo::embedding::PluginRegistrar* registrar, std::unique_ptr<BrowserRuntime> runtime,
                             QObject* hostView);

    BrowserPlugin(const tarvo::embedding::BinaryMessenger* messenger, std::unique_ptr<BrowserRuntime> runtime,
                  QObject* hostView, TickSource tick = steadyTickMs);
    ~BrowserPlugin() override;
    BrowserPlugin(const BrowserPlugin&) = delete;
    BrowserPlugin& operator=(const BrowserPlugin&) = delete;

    void handleMethodCall(const tarvo::embedding::MethodCall& call,
                          std::unique_ptr<tarvo::embedding::MethodResult> result);
    // Tells every view that the host's window moved.
    void hostMoved();

    std::size_t viewCount() const { return m_state->views.size(); }
    bool hasEnvironment() const { return bool(m_state->environment); }

private:
    // The plug-in's state, held only by the plug-in: the runtime's completions hold it weakly and
    // do nothing once the plug-in has gone.
    struct State {
        std::shared_ptr<BrowserEnvironment> environment;
        bool environmentPending = false;
        std::vector<std::function<void(HResult)>> pendingCreates;
        std::map<qint64, std::shared_ptr<WebView>> views;
        std::vector<BrowserCookie> cookies;
    };

    void createView(qint64 id, const QString& userDataFolder, std::shared_ptr<tarvo::embedding::MethodResult> result);
    void ensureEnvironment(const QString& userDataFolder, std::function<void(HResult)> callback);
    void continueCreate(HResult outcome, std::weak_ptr<WebView> view, std::shared_ptr<tarvo::embedding::MethodResult> result);
    void controllerCreated(HResult code, std::unique_ptr<BrowserController> controller, std::weak_ptr<WebView> view,
                           std::shared_ptr<tarvo::embedding::MethodResult> result);
    void applyCookies(WebView& view, std::function<void()> continuation);
    void addCookie(const BrowserCookie& cookie);
    bool clearCookies();
    void closeAllViews();
    void sendEvent(qint64 id, const QString& method, tarvo::embedding::EncodableMap arguments,
                   std::function<void(const tarvo::embedding::EncodableValue&)> reply);

    tarvo::embedding::MethodChannel m_channel;
    std::unique_ptr<BrowserRuntime> m_runtime;
    QPointer<QObject> m_hostView;
    TickSource m_tick;
    std::shared_ptr<State> m_state;
    std::unique_ptr<QObject> m_moveWatcher;
};

} // namespace webview2
