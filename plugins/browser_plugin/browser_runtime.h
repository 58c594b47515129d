#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The browser runtime as the plug-in sees it: an environment shared by every view, one controller
// per view (the browser hosted in a child of the host's view) and the browser's events. WebView2
// stands behind it on Windows, Qt WebEngine on Linux. Every call and every callback runs on the UI
// thread; completions always arrive later, from the event loop, never inside the call that started
// them.
namespace webview2 {

// A status code in the runtime's form: negative values are failures.
using HResult = std::int32_t;

inline constexpr HResult kOk = 0;
inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kUnexpected = static_cast<HResult>(0x8000FFFFu);
// No browser runtime is installed.
inline constexpr HResult kRuntimeMissing = static_cast<HResult>(0x80070002u);
// The browser engine would not start: the process runs as the system's administrator (root) and
// the engine's sandbox, which cannot run there, has not been turned off. A code of our own (the
// customer bit set), so that no runtime's failure reads as it.
inline constexpr HResult kSandboxRefused = static_cast<HResult>(0xA0050001u);

inline bool failed(HResult code)
{
    return code < 0;
}

// The runtime's web error statuses that the plug-in acts on.
inline constexpr int kWebErrorUnknown = 0;
inline constexpr int kWebErrorOperationCanceled = 14;

// A form submission is a new document that carries the form's fields (a POST's body): cancelled and
// navigated to again, it would lose them.
enum class NavigationKind { newDocument, reload, backOrForward, formSubmission };

// A navigation about to start; the handler may cancel it.
struct NavigationStarting {
    QString url;
    // What kind of navigation it is, when the runtime can tell.
    std::optional<NavigationKind> kind;
    bool cancel = false;
};

struct NavigationCompleted {
    bool success = false;
    int webErrorStatus = kWebErrorUnknown;
    // The HTTP status of the answer, when the runtime reports it.
    std::optional<int> httpStatus;
};

enum class ProcessFailedKind { browserProcessExited = 0, renderProcessExited = 1, renderProcessUnresponsive = 2, other };

// What the browser reports; the plug-in's view implements it.
class BrowserEvents {
public:
    virtual ~BrowserEvents() = default;
    virtual void navigationStarting(NavigationStarting& navigation) = 0;
    virtual void frameNavigationStarting(NavigationStarting& navigation) = 0;
    virtual void navigationCompleted(const NavigationCompleted& completed) = 0;
    // The source or the history changed.
    virtual void sourceChanged() = 0;
    // The page posted a message: its JSON text (nothing when the runtime could not give it) and
    // the URL of the document that posted it.
    virtual void webMessage(const std::optional<QString>& json, const QString& sourceUrl) = 0;
    virtual void processFailed(ProcessFailedKind kind) = 0;
};

// A cookie the application set.
struct BrowserCookie {
    QString name;
    QString value;
    QString domain;
    QString path;
};

// The answer of a script run or a script added: a code and, on success, the text.
using ScriptCompletion = std::function<void(HResult code, const QString& text)>;

// One hosted browser. Fixed refusals (new windows, downloads, permissions, credentials, external
// schemes) and handing the keyboard back to the host when the user tabs out of the page are the
// runtime's own and report nothing.
class BrowserController {
public:
    virtual ~BrowserController() = default;

    // Whether the controller holds a browser at all.
    virtual bool hasBrowser() const = 0;
    // The fixed settings of every view: scripts off, web messages on, no host objects, no status
    // bar, no developer tools, no password or form autofill, no swipe navigation, no reputation
    // check. Then the refusals and the focus hand-back.
    virtual void applyFixedSettings() = 0;
    // Starts and stops reporting events to `events` (which outlives the subscription).
    virtual void subscribe(BrowserEvents* events) = 0;
    virtual void unsubscribe() = 0;

    virtual void setVisible(bool visible) = 0;
    // In device pixels of the host's view.
    virtual void setBounds(const QRect& bounds) = 0;
    virtual void notifyParentMoved() = 0;
    // Gives the keyboard back to the host's view when it is inside the browser.
    virtual void returnFocus() = 0;
    virtual void close() = 0;

    virtual HResult navigate(const QString& url) = 0;
    virtual HResult navigateToString(const QString& html) = 0;
    virtual HResult executeScript(const QString& script, ScriptCompletion done) = 0;
    virtual HResult addScriptOnDocumentCreated(const QString& script, ScriptCompletion done) = 0;
    virtual void removeScript(const QString& id) = 0;
    virtual std::optional<QString> source() const = 0;
    virtual std::optional<QString> title() const = 0;
    virtual std::optional<bool> canGoBack() const = 0;
    virtual std::optional<bool> canGoForward() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload() = 0;

    virtual void setScriptEnabled(bool enabled) = 0;
    virtual void setZoomControlEnabled(bool enabled) = 0;
    // 0xAARRGGBB.
    virtual void setBackgroundColor(std::uint32_t argb) = 0;

    // Cookies of this browser: set one (http-only, same-site strict, no expiry, not secure).
    virtual void addCookie(const BrowserCookie& cookie) = 0;
    virtual void deleteAllCookies() = 0;
    // Calls `done` once the cookies set so far are in the browser. A failure to start is returned.
    virtual HResult cookieBarrier(const BrowserCookie& last, std::function<void()> done) = 0;
};

using ControllerCompletion = std::function<void(HResult code, std::unique_ptr<BrowserController> controller)>;

// The one environment all views share.
class BrowserEnvironment {
public:
    virtual ~BrowserEnvironment() = default;
    // Makes a browser hosted in `parentView` (the host's view). Private mode where the runtime
    // offers it. A failure to start is returned; otherwise `done` gets the outcome later.
    virtual HResult createController(QObject* parentView, ControllerCompletion done) = 0;
};

using EnvironmentCompletion = std::function<void(HResult code, std::shared_ptr<BrowserEnvironment> environment)>;

class BrowserRuntime {
public:
    virtual ~BrowserRuntime() = default;
    // The installed runtime's version, or nothing when there is none.
    virtual std::optional<QString> browserVersion() = 0;
    // Makes the environment with `userDataFolder` (empty: the runtime's default). A failure to
    // start is returned; otherwise `done` gets the outcome later.
    virtual HResult createEnvironment(const QString& userDataFolder, EnvironmentCompletion done) = 0;
};

// The runtime of the platform the library is built for. On Linux it loads Qt WebEngine only when
// the engine is first needed (linux/lazy_webengine_runtime.h).
std::unique_ptr<BrowserRuntime> makeBrowserRuntime();

} // namespace webview2
