#pragma once

#include "embedding/encodable_value.h"
#include "webview2/webview2_platform.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::webview2 {

struct NavigationRequest {
    QString url;
    bool isMainFrame = true;
};

enum class NavigationDecision { navigate, prevent };

using NavigationRequestCallback = std::function<QCoro::Task<NavigationDecision>(NavigationRequest request)>;
using UrlChangeCallback = std::function<void(const QString& url)>;
using JavaScriptMessageCallback = std::function<void(const QString& message)>;

// What a page may ask the browser to load.
struct LoadRequest {
    enum class Method { get, post };
    QUrl uri;
    Method method = Method::get;
    QMap<QString, QString> headers;
    QByteArray body;
};

enum class JavaScriptMode { unrestricted, disabled };

// The decisions and notices of a view's navigation: attached to at most one controller, which it
// tells when its request callback changes.
class WebView2NavigationDelegate {
public:
    WebView2NavigationDelegate() = default;
    WebView2NavigationDelegate(const WebView2NavigationDelegate&) = delete;
    WebView2NavigationDelegate& operator=(const WebView2NavigationDelegate&) = delete;

    // Stores the callback; when attached, sends the controller's navigation options again and
    // waits for the answer.
    [[nodiscard]] QCoro::Task<void> setOnNavigationRequest(NavigationRequestCallback callback);
    void setOnUrlChange(UrlChangeCallback callback) { m_onUrlChange = std::move(callback); }

    bool hasRequestCallback() const { return bool(m_onRequest); }
    const NavigationRequestCallback& requestCallback() const { return m_onRequest; }
    const UrlChangeCallback& urlChangeCallback() const { return m_onUrlChange; }

private:
    friend class WebView2Controller;
    NavigationRequestCallback m_onRequest;
    UrlChangeCallback m_onUrlChange;
    // Re-sends the attached controller's navigation options.
    std::function<QCoro::Task<void>()> m_hook;
};

struct WebViewCookie {
    QString name;
    QString value;
    QString domain;
    QString path;
};

// Sets cookies for every view, live and later ones; not tied to a view.
class WebView2CookieManager {
public:
    explicit WebView2CookieManager(WebView2Platform& platform = WebView2Platform::instance()) : m_platform(&platform) {}
    [[nodiscard]] QCoro::Task<void> setCookie(WebViewCookie cookie);

private:
    WebView2Platform* m_platform;
};

namespace detail {
struct ControllerState;
}

// One browser view of the plug-in, known to it by an id. Constructing it sends "create"; every
// call of the view waits for that answer, leaves in the order it was made and fails with the same
// error when "create" failed. Destroying it sends "dispose". Only messages from pages of the
// origin it loaded reach its JavaScript channels.
class WebView2Controller {
public:
    explicit WebView2Controller(WebView2Platform& platform = WebView2Platform::instance());
    ~WebView2Controller();
    WebView2Controller(const WebView2Controller&) = delete;
    WebView2Controller& operator=(const WebView2Controller&) = delete;

    qint64 id() const;

    // Plain GET requests only: UnsupportedError otherwise, and nothing is sent.
    [[nodiscard]] QCoro::Task<void> loadRequest(LoadRequest request);
    // Runs a script; its result is not used.
    [[nodiscard]] QCoro::Task<void> runJavaScript(QString script);
    // ArgumentError for a name that is not a JavaScript name or that is registered already.
    [[nodiscard]] QCoro::Task<void> addJavaScriptChannel(QString name, JavaScriptMessageCallback onMessage);
    [[nodiscard]] QCoro::Task<void> setJavaScriptMode(JavaScriptMode mode);
    [[nodiscard]] QCoro::Task<void> setNavigationDelegate(std::shared_ptr<WebView2NavigationDelegate> delegate);
    [[nodiscard]] QCoro::Task<bool> canGoBack();
    [[nodiscard]] QCoro::Task<void> goBack();
    [[nodiscard]] QCoro::Task<std::optional<QString>> currentUrl();

    // Shows the view at `bounds` (device pixels of the host's view) or hides it. Sends only when
    // the placement differs from the last one sent; does not wait, and failures are dropped.
    void place(bool visible, std::optional<QRectF> bounds = std::nullopt);

    // The text the channel script for `name` adds to every page.
    static QString channelScript(const QString& name);

private:
    std::shared_ptr<detail::ControllerState> m_state;
};

} // namespace tarvo::webview2
