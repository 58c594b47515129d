/*
 * Runs browser views on Qt WebEngine: the runtime makes environments, an environment owns one
 * profile, and a controller made from it owns one view with its page. Navigations, load results
 * and posted messages flow from the page to the one subscribed BrowserEvents. Environments and
 * controllers are handed over from the event loop, after the call that asked for them. A
 * controller shares ownership of its environment, so the profile outlives the page. Closing a
 * controller deletes its view, and the methods that check the page then do nothing or answer with
 * an error or no value.
 */
#include "plugins/browser_plugin/linux/qt_webengine_runtime.h"

#include "plugins/browser_plugin/linux/webengine_module.h"
#include "plugins/browser_plugin/local_requests.h"

#include <QApplication>
#include <QAuthenticator>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace webview2 {

namespace {

// The name the bridge object has on the page's web channel.
constexpr char kBridgeObject[] = "tarvoHost";

// The percent-encoded form, which navigate() can parse back; an empty URL gives a null string.
QString urlText(const QUrl& url)
{
    return url.isEmpty() ? QString() : QString::fromUtf8(url.toEncoded());
}

// Runs `f` from the event loop, never inside the caller's call.
void later(QObject* context, std::function<void()> f)
{
    // The queued call belongs to `context`: if that object is destroyed first, `f` is dropped and
    // never runs.
    QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

// Script results in JSON as the page's value converts to Qt values: an undefined result is null.
QString jsonOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    const QJsonValue json = QJsonValue::fromVariant(value);
    // QJsonDocument takes only an object or an array at its top, so strings, numbers and booleans
    // need the detour of the default case.
    switch (json.type()) {
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    default: {
        // A scalar: written as the only element of an array, then unwrapped.
        const QByteArray wrapped = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
        // The number 5 is written as [5]; without the first and last byte, 5 is left.
        return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
    }
    }
}

bool isWebScheme(const QString& scheme)
{
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("about"),
                                     QStringLiteral("data"), QStringLiteral("blob"), QStringLiteral("file")};
    return schemes.contains(scheme.toLower());
}

// The page of one view: puts navigations to the view's gate and refuses what a view never does.
class GatedPage final : public QWebEnginePage {
public:
    GatedPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
    {
        // Each feature request is denied as it arrives, so a page gets none of them through a
        // prompt.
        connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
        });
        // A null authenticator cancels the login, so the engine does not wait for a user name and
        // password.
        connect(this, &QWebEnginePage::authenticationRequired, this,
                [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
                [](const QUrl&, QAuthenticator* authenticator, const QString&) { *authenticator = QAuthenticator(); });
        // No new window opens: the request is left unanswered.
        connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest&) {});
    }

    // Not owned. Set and cleared by the controller together with its own pointer; null while
    // nobody is subscribed.
    BrowserEvents* events = nullptr;

protected:
    // A navigation needs both the receiver's consent and a listed scheme. A mailto: link, for
    // example, is reported to the receiver and then refused even when the receiver did not cancel
    // it.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // With nobody to ask, the scheme alone decides.
        if (!events)
            return isWebScheme(url.scheme());
        NavigationStarting navigation;
        navigation.url = urlText(url);
        // Link clicks, typed addresses and redirects have no kind of their own here and end as
        // newDocument.
        if (type == NavigationTypeReload)
            navigation.kind = NavigationKind::reload;
        else if (type == NavigationTypeBackForward)
            navigation.kind = NavigationKind::backOrForward;
        else if (type == NavigationTypeFormSubmitted)
            navigation.kind = NavigationKind::formSubmission;
        else
            navigation.kind = NavigationKind::newDocument;
        // The receiver must decide during this call: `cancel` is read as soon as it returns.
        if (isMainFrame)
            events->navigationStarting(navigation);
        else
            events->frameNavigationStarting(navigation);
        // No external application is launched for another scheme.
        return !navigation.cancel && isWebScheme(url.scheme());
    }

    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

// Refuses what a document of the page would fetch from a local server other than the one whose
// document the page shows (local_requests.h). Qt WebEngine asks it on the UI thread, before the
// request leaves; its first-party address is the page's top document, already the new one while
// that document's first requests go out (the page's url() follows later). A redirect the request
// meets on its way is followed without this guard having a say: the local server that answers
// must not send the browser elsewhere on this machine.
class LocalRequestGuard final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // A new document of the main frame passes the navigation gate instead.
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        if (!mayFetch(info.requestUrl(), info.firstPartyUrl()))
            info.block(true);
    }
};

class QtEnvironment;

// One view with its page. The Qt objects are held by QPointer because the host's widget is the
// view's parent and may delete it at any time; the pointers then turn null and the methods see a
// closed browser.
class QtController final : public BrowserController {
public:
    QtController(std::shared_ptr<QtEnvironment> environment, QWebEngineProfile* profile, QWidget* parentView);
    // Closing here deletes the page before m_environment, released after this body, can let the
    // profile go.
    ~QtController() override { close(); }

    // False after close(), and also once the host's widget has taken the view down with it.
    bool hasBrowser() const override { return bool(m_page); }
    void applyFixedSettings() override;
    void subscribe(BrowserEvents* events) override;
    void unsubscribe() override;
    void setVisible(bool visible) override;
    void setBounds(const QRect& bounds) override;
    // Nothing to do: the view is a child widget and moves with its parent.
    void notifyParentMoved() override {}
    void returnFocus() override;
    void close() override;
    HResult navigate(const QString& url) override;
    HResult navigateToString(const QString& html) override;
    HResult executeScript(const QString& script, ScriptCompletion done) override;
    HResult addScriptOnDocumentCreated(const QString& script, ScriptCompletion done) override;
    void removeScript(const QString& id) override;
    std::optional<QString> source() const override;
    std::optional<QString> title() const override;
    std::optional<bool> canGoBack() const override;
    std::optional<bool> canGoForward() const override;
    void goBack() override;
    void goForward() override;
    void reload() override;
    void setScriptEnabled(bool enabled) override;
    void setZoomControlEnabled(bool) override {}
    void setBackgroundColor(std::uint32_t argb) override;
    void addCookie(const BrowserCookie& cookie) override;
    void deleteAllCookies() override;
    HResult cookieBarrier(const BrowserCookie& last, std::function<void()> done) override;

private:
    void loadingChanged(const QWebEngineLoadingInfo& info);

    // Never read, but needed: it keeps the profile alive for as long as this controller exists.
    std::shared_ptr<QtEnvironment> m_environment;
    QPointer<QWebEngineProfile> m_profile;
    QPointer<QWidget> m_parentView;
    QPointer<QWebEngineView> m_view;
    QPointer<GatedPage> m_page;
    // Not owned; the receiver must stay alive until unsubscribe() or close().
    BrowserEvents* m_events = nullptr;
    QList<QMetaObject::Connection> m_connections;
    // Only counts up, so the id of a removed script never names a later one.
    int m_nextScriptId = 1;
};

// One profile per user data folder: its storage in that folder, cookies and cache kept in memory
// only (a private session); the runtime's default is a profile without any storage.
class QtEnvironment final : public BrowserEnvironment, public std::enable_shared_from_this<QtEnvironment> {
public:
    explicit QtEnvironment(const QString& userDataFolder)
    {
        if (userDataFolder.isEmpty()) {
            // A profile made without a storage name is off the record and writes nothing to disk.
            m_profile = new QWebEngineProfile();
        } else {
            // The name depends only on the cleaned path, so "/data/app" and "/data/app/" share
            // one. It keeps 16 hexadecimal digits, which is 64 bits of the hash.
            const QString storageName = QStringLiteral("tarvo-") +
                QString::fromLatin1(QCryptographicHash::hash(QDir::cleanPath(userDataFolder).toUtf8(),
                                                             QCryptographicHash::Sha256).toHex().left(16));
            m_profile = new QWebEngineProfile(storageName);
            m_profile->setPersistentStoragePath(QDir(userDataFolder).filePath(QStringLiteral("profile")));
            m_profile->setCachePath(QDir(userDataFolder).filePath(QStringLiteral("cache")));
            // A profile with a storage name keeps cookies and HTTP cache on disk by default, so
            // both are set back to memory.
            m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
            m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        }
        // No download starts.
        QObject::connect(m_profile, &QWebEngineProfile::downloadRequested, m_profile,
                         [](QWebEngineDownloadRequest* download) { download->cancel(); });
    }
    // Runs when the last controller and the last waiting request have let go, so no page made here
    // still uses the profile. If the profile is already gone, the pointer is null and the delete
    // does nothing.
    ~QtEnvironment() override { delete m_profile.data(); }

    HResult createController(QObject* parentView, ControllerCompletion done) override
    {
        // The parent may be destroyed before the queued step runs, so it is held weakly; `self` is
        // held strongly so that the profile is still there.
        QPointer<QObject> parent = parentView;
        auto self = shared_from_this();
        later(m_profile, [self, parent, done = std::move(done)] {
            // A parent that is null, or was destroyed meanwhile, gives a null widget, and the view
            // is then made without a parent.
            auto* widget = qobject_cast<QWidget*>(parent.data());
            // A host view that is there but is not a widget cannot hold a browser.
            if (parent && !widget) {
                done(kFail, nullptr);
                return;
            }
            done(kOk, std::make_unique<QtController>(self, self->m_profile, widget));
        });
        // Says only that the request is queued; the result comes through `done`.
        return kOk;
    }

private:
    QPointer<QWebEngineProfile> m_profile;
};

QtController::QtController(std::shared_ptr<QtEnvironment> environment, QWebEngineProfile* profile, QWidget* parentView)
    : m_environment(std::move(environment)), m_profile(profile), m_parentView(parentView)
{
    m_view = new QWebEngineView(parentView);
    m_view->setObjectName(QStringLiteral("embedded-browser"));
    // Hidden until the host calls setVisible().
    m_view->setVisible(false);
    // The view is the page's parent, so deleting the view in close() deletes the page as well.
    m_page = new GatedPage(profile, m_view);
    // Set on the page and not on the profile, which other controllers of the same environment
    // share.
    m_page->setUrlRequestInterceptor(new LocalRequestGuard(m_page));
    m_view->setPage(m_page);
    auto* channel = new QWebChannel(m_page);
    // The bridge belongs to the channel and the channel to the page. All go when the view is
    // deleted, which the destructor sees to, so the captured `this` stays valid for as long as the
    // bridge can call it.
    auto* bridge = new PageBridge(
        [this](const QString& json) {
            // Messages that arrive while nobody is subscribed are dropped, not kept for later.
            if (m_events && m_page)
                m_events->webMessage(json, urlText(m_page->url()));
        },
        channel);
    // The name must be the one pageBridgeScript() looks up in channel.objects, so both take it
    // from kBridgeObject.
    channel->registerObject(QString::fromLatin1(kBridgeObject), bridge);
    // The channel's transport appears only in the world named here, so the script below has to run
    // in the same one.
    m_page->setWebChannel(channel, QWebEngineScript::MainWorld);

    QWebEngineScript shim;
    shim.setName(QStringLiteral("tarvo-page-bridge"));
    shim.setSourceCode(pageBridgeScript());
    // Runs before the page's own scripts, so even the first of them finds window.chrome.webview.
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    // Only the top document gets the messaging object; frames inside it do not.
    shim.setRunsOnSubFrames(false);
    m_page->scripts().insert(shim);
}

// Needs an open page. Leaves JavaScript off, so setScriptEnabled(true) has to come after this
// call, not before it.
void QtController::applyFixedSettings()
{
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
}

// Needs an open page. Call unsubscribe() before subscribing again: connections are added to the
// list, so a second subscription on top of the first would report each load twice.
void QtController::subscribe(BrowserEvents* events)
{
    m_events = events;
    // The page asks about navigations through its own copy of the pointer, so both copies must
    // change together.
    m_page->events = events;
    m_connections << QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_page,
                                      [this](const QWebEngineLoadingInfo& info) { loadingChanged(info); });
    m_connections << QObject::connect(m_page, &QWebEnginePage::urlChanged, m_page, [this](const QUrl&) {
        if (m_events)
            m_events->sourceChanged();
    });
    m_connections << QObject::connect(
        m_page, &QWebEnginePage::renderProcessTerminated, m_page,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            // A render process that ends normally is not a failure and is not reported.
            if (m_events && status != QWebEnginePage::NormalTerminationStatus)
                m_events->processFailed(ProcessFailedKind::renderProcessExited);
        });
}

// Can be called repeatedly, and without a subscription; close() relies on that.
void QtController::unsubscribe()
{
    for (const auto& connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    m_connections.clear();
    m_events = nullptr;
    if (m_page)
        m_page->events = nullptr;
}

void QtController::loadingChanged(const QWebEngineLoadingInfo& info)
{
    if (!m_events)
        return;
    NavigationCompleted completed;
    switch (info.status()) {
    // The start was already reported by the page's acceptNavigationRequest().
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        completed.success = false;
        completed.webErrorStatus = kWebErrorOperationCanceled;
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        completed.success = true;
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // A server that answers with an error status has still delivered a document: a 404 ends as
        // a success with httpStatus 404. A refused connection (-102) is in another domain and ends
        // as a failure with webErrorStatus 12.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            completed.success = true;
        } else {
            completed.success = false;
            completed.webErrorStatus = webErrorStatusOf(info.errorCode());
        }
        break;
    }
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        completed.httpStatus = info.errorCode();
    m_events->navigationCompleted(completed);
}

void QtController::setVisible(bool visible)
{
    if (!m_view)
        return;
    m_view->setVisible(visible);
    // Over the application's own widgets in the host's view, like a native child window.
    if (visible)
        m_view->raise();
}

void QtController::setBounds(const QRect& bounds)
{
    if (!m_view)
        return;
    // The bounds come in device pixels and Qt places widgets in logical ones; without a parent the
    // two are taken as equal.
    const qreal ratio = m_parentView ? m_parentView->devicePixelRatioF() : 1.0;
    const QPoint topLeft(qRound(bounds.left() / ratio), qRound(bounds.top() / ratio));
    // Both edges are rounded and the size is taken from them, so that neighbours meet. At ratio
    // 1.5, left 1 and width 4 give edges 1 and 3, so width 2; rounding the width alone would give
    // 3 and cover part of a neighbour starting at 5, whose edge is also 3.
    const QPoint bottomRight(qRound((bounds.left() + bounds.width()) / ratio),
                             qRound((bounds.top() + bounds.height()) / ratio));
    m_view->setGeometry(QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y())));
}

void QtController::returnFocus()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !m_view || !m_parentView || focus == m_parentView)
        return;
    // The focus often sits on a child widget inside the view, so descendants count too. Focus held
    // elsewhere in the application is left alone.
    if (focus == m_view || m_view->isAncestorOf(focus))
        m_parentView->setFocus();
}

void QtController::close()
{
    // First, so that signals sent while the page is torn down do not reach the receiver.
    unsubscribe();
    // The page goes with its view, before the profile they use.
    delete m_view.data();
    // After this, hasBrowser() is false, and a second close() deletes a null pointer, which does
    // nothing.
    m_view.clear();
    m_page.clear();
}

HResult QtController::navigate(const QString& url)
{
    // The text is taken as already encoded. "example.org/a" has no scheme, counts as relative and
    // is refused.
    const QUrl target = QUrl::fromEncoded(url.toUtf8());
    if (!m_page || !target.isValid() || target.isRelative())
        return static_cast<HResult>(0x80070057u); // an invalid argument
    m_page->load(target);
    return kOk;
}

HResult QtController::navigateToString(const QString& html)
{
    if (!m_page)
        return kUnexpected;
    // No base address is given, so relative links in the text have nothing to resolve against.
    m_page->setHtml(html);
    return kOk;
}

HResult QtController::executeScript(const QString& script, ScriptCompletion done)
{
    if (!m_page)
        return kUnexpected;
    // Runs in the page's own world, where it sees the page's variables. An undefined result is
    // answered with kOk and the text null.
    m_page->runJavaScript(script, QWebEngineScript::MainWorld,
                          [done = std::move(done)](const QVariant& result) { done(kOk, jsonOf(result)); });
    return kOk;
}

HResult QtController::addScriptOnDocumentCreated(const QString& script, ScriptCompletion done)
{
    if (!m_page)
        return kUnexpected;
    // The id doubles as the script's name, which is how removeScript() finds it again. The bridge
    // script's name is not a number, so no id can match it.
    const QString id = QString::number(m_nextScriptId++);
    QWebEngineScript added;
    added.setName(id);
    added.setSourceCode(script);
    added.setInjectionPoint(QWebEngineScript::DocumentCreation);
    added.setWorldId(QWebEngineScript::MainWorld);
    added.setRunsOnSubFrames(true);
    // Takes effect with the next document; the one on show is not touched. Unlike the bridge
    // script, it also runs in frames.
    m_page->scripts().insert(added);
    later(m_page, [done = std::move(done), id] { done(kOk, id); });
    return kOk;
}

void QtController::removeScript(const QString& id)
{
    if (!m_page || id.isEmpty())
        return;
    // find() returns a list of its own, so removing from the collection does not disturb the loop.
    // An unknown id gives an empty list.
    for (const QWebEngineScript& script : m_page->scripts().find(id))
        m_page->scripts().remove(script);
}

std::optional<QString> QtController::source() const
{
    if (!m_page)
        return std::nullopt;
    // A null string here means a page without an address; no value at all means no page.
    return urlText(m_page->url());
}

std::optional<QString> QtController::title() const
{
    if (!m_page)
        return std::nullopt;
    return m_page->title();
}

std::optional<bool> QtController::canGoBack() const
{
    if (!m_page)
        return std::nullopt;
    return m_page->history()->canGoBack();
}

std::optional<bool> QtController::canGoForward() const
{
    if (!m_page)
        return std::nullopt;
    return m_page->history()->canGoForward();
}

void QtController::goBack()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Back);
}

void QtController::goForward()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Forward);
}

void QtController::reload()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Reload);
}

void QtController::setScriptEnabled(bool enabled)
{
    if (m_page)
        m_page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, enabled);
}

void QtController::setBackgroundColor(std::uint32_t argb)
{
    // The top byte is the opacity and is kept: 0x80FF0000 is a half-transparent red.
    if (m_page)
        m_page->setBackgroundColor(QColor::fromRgba(argb));
}

namespace {

QUrl cookieOrigin(const BrowserCookie& cookie)
{
    return QUrl(QStringLiteral("http://") + cookie.domain + (cookie.path.startsWith(u'/') ? cookie.path : QStringLiteral("/")));
}

} // namespace

void QtController::addCookie(const BrowserCookie& cookie)
{
    if (!m_profile)
        return;
    QNetworkCookie networkCookie(cookie.name.toUtf8(), cookie.value.toUtf8());
    networkCookie.setDomain(cookie.domain);
    networkCookie.setPath(cookie.path);
    // Page scripts cannot read the cookie, and the strict policy keeps it off requests that other
    // sites cause. Without an expiry date it is a session cookie.
    networkCookie.setHttpOnly(true);
    networkCookie.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
    m_profile->cookieStore()->setCookie(networkCookie, cookieOrigin(cookie));
}

void QtController::deleteAllCookies()
{
    if (m_profile)
        m_profile->cookieStore()->deleteAllCookies();
}

// Call it after the last addCookie() and start the navigation that needs the cookies from `done`.
HResult QtController::cookieBarrier(const BrowserCookie&, std::function<void()> done)
{
    if (!m_profile)
        return kUnexpected;
    // The engine's cookie store takes the cookies set on it in order, ahead of every request the
    // profile makes after them, and tells nothing when it has: the answer only waits its turn.
    later(m_profile, std::move(done));
    return kOk;
}

class QtWebEngineRuntime final : public BrowserRuntime {
public:
    std::optional<QString> browserVersion() override
    {
        const char* version = qWebEngineChromiumVersion();
        if (!version)
            return std::nullopt;
        return QString::fromLatin1(version);
    }

    HResult createEnvironment(const QString& userDataFolder, EnvironmentCompletion done) override
    {
        // mkpath also makes missing parents and succeeds when the folder exists. An empty name
        // asks for a profile without storage, so there is nothing to make.
        if (!userDataFolder.isEmpty() && !QDir().mkpath(userDataFolder))
            return static_cast<HResult>(0x80070005u); // access denied
        // The application object is the context because the environment does not exist yet.
        later(qApp, [userDataFolder, done = std::move(done)] {
            done(kOk, std::make_shared<QtEnvironment>(userDataFolder));
        });
        return kOk;
    }
};

} // namespace

int webErrorStatusOf(int error)
{
    // Codes may share a result: -100 and -106 both give 11, -102 and -104 both give 12.
    switch (error) {
    case -3: // aborted
        return kWebErrorOperationCanceled;
    case -7: // timed out
    case -118: // connection timed out
        return 7;
    case -100: // connection closed
    case -106: // internet disconnected
        return 11;
    case -101: // connection reset
        return 10;
    case -102: // connection refused
    case -104: // connection failed
        return 12;
    case -103: // connection aborted
        return 9;
    case -105: // name not resolved
    case -137: // name resolution failed
        return 13;
    case -109: // address unreachable
        return 6;
    case -200: // certificate common name invalid
        return 1;
    case -201: // certificate date invalid
        return 2;
    case -206: // certificate revoked
        return 4;
    case -310: // too many redirects
        return 15;
    case -320: // invalid response
        return 8;
    default:
        // Takes the codes from -200 down to -299 that have no case above: -202 gives 5, while -300
        // is outside and unknown.
        if (error <= -200 && error > -300)
            return 5; // another certificate error
        return kWebErrorUnknown;
    }
}

QString pageBridgeScript()
{
    // Built on the first call and reused for every later controller.
    static const QString script = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        // If the resource cannot be read, the page still gets postMessage, but QWebChannel is
        // undefined and the messages stay in the queue.
        const QString channelScript = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        // postMessage exists before the channel does: until `host` is set, messages wait in
        // `queue`, and connecting sends them in the order they were posted. The object is frozen
        // and its property fixed, so page scripts cannot swap it. If the transport is not there
        // yet, connecting is tried once more at DOMContentLoaded. The final arg() applies to the
        // last literal only, so percent signs in the channel script stay as they are.
        return QStringLiteral(
                   "(() => {"
                   "if (window.chrome && window.chrome.webview) return;"
                   "const queue = [];"
                   "let host = null;"
                   "const postMessage = (message) => {"
                   "const json = JSON.stringify(message === undefined ? null : message);"
                   "if (host) host.postMessage(json); else queue.push(json);"
                   "};"
                   "const chrome = window.chrome || {};"
                   "Object.defineProperty(chrome, 'webview', {value: Object.freeze({postMessage}), configurable: false});"
                   "if (!window.chrome) Object.defineProperty(window, 'chrome', {value: chrome, configurable: false});")
            + channelScript
            + QStringLiteral(
                   ";const connect = () => {"
                   "if (typeof qt === 'undefined' || !qt.webChannelTransport) return false;"
                   "new QWebChannel(qt.webChannelTransport, (channel) => {"
                   "host = channel.objects.%1;"
                   "while (queue.length) host.postMessage(queue.shift());"
                   "});"
                   "return true;"
                   "};"
                   "if (!connect()) document.addEventListener('DOMContentLoaded', connect, {once: true});"
                   "})();")
                  .arg(QLatin1String(kBridgeObject));
    }();
    return script;
}

} // namespace webview2

// Has C linkage from its declaration, so its symbol is exactly the text in
// kWebEngineRuntimeFactory; the two must be renamed together.
webview2::BrowserRuntime* BrowserWebEngineCreateRuntime()
{
    return new webview2::QtWebEngineRuntime();
}

#include "moc_qt_webengine_runtime.cpp"
