// The browser runtime on Windows: Microsoft WebView2, reached through its loader and its COM
// interfaces from the WebView2 SDK (WebView2.h and the static loader), with WRL for the
// completion and event handlers. Built only on Windows; everything runs on the UI thread, which
// the host initialised for single-threaded COM.
#include "plugins/browser_plugin/browser_runtime.h"
#include "plugins/browser_plugin/local_requests.h"

#include <QUrl>
#include <QWidget>

#include <windows.h>
#include <wrl.h>
#include <WebView2.h>

#include <array>

namespace webview2 {

using Microsoft::WRL::Callback;
using Microsoft::WRL::ComPtr;

namespace {

// wchar_t holds UTF-16 on Windows, which is what the COM calls take. Callers pass c_str() of the
// returned temporary, which lives until the end of the full call expression.
std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

// Takes a text the runtime handed out and frees it.
QString takeText(LPWSTR text)
{
    // Copied before the free. A null pointer gives an empty text, so an output that was never
    // filled in can be passed too.
    const QString result = text ? QString::fromWCharArray(text) : QString();
    if (text)
        CoTaskMemFree(text);
    return result;
}

HWND windowOf(QObject* view)
{
    auto* widget = qobject_cast<QWidget*>(view);
    // winId() creates the native window if the widget has none yet. An object that is not a widget
    // gives a null handle.
    return widget ? reinterpret_cast<HWND>(widget->winId()) : nullptr;
}

// Wraps one WebView2 controller and its browser. A null m_webview means there is no browser,
// either because none was obtained or because close() has run, and most methods test for it. The
// event handlers capture a plain this pointer, so they have to be removed before the object goes;
// close(), also called by the destructor, does that.
class WebView2Controller final : public BrowserController {
public:
    WebView2Controller(HWND parent, ComPtr<ICoreWebView2Environment> environment, ComPtr<ICoreWebView2Controller> controller)
        : m_parent(parent), m_environment(std::move(environment)), m_controller(std::move(controller))
    {
        // On failure m_webview stays null and hasBrowser() reports false, which keeps
        // WebView::attach from going on to settings and subscription.
        m_controller->get_CoreWebView2(&m_webview);
    }
    ~WebView2Controller() override { close(); }

    bool hasBrowser() const override { return bool(m_webview); }

    // Needs a browser: m_webview is used here without a test, and so it is in subscribe.
    // WebView::attach checks hasBrowser() before calling either.
    void applyFixedSettings() override
    {
        ComPtr<ICoreWebView2Settings> settings;
        if (FAILED(m_webview->get_Settings(&settings)) || !settings)
            return;
        // Page scripts start switched off; the application turns them on with the "settings" call,
        // through setScriptEnabled.
        settings->put_IsScriptEnabled(FALSE);
        // Without this the page cannot post messages, and the WebMessageReceived handler below
        // would not run.
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreDevToolsEnabled(FALSE);
        // Later settings live on later interfaces. An older runtime does not offer them, As() then
        // fails, and that group is left at the runtime's defaults.
        ComPtr<ICoreWebView2Settings4> settings4;
        if (SUCCEEDED(settings.As(&settings4))) {
            settings4->put_IsPasswordAutosaveEnabled(FALSE);
            settings4->put_IsGeneralAutofillEnabled(FALSE);
        }
        ComPtr<ICoreWebView2Settings6> settings6;
        if (SUCCEEDED(settings.As(&settings6)))
            settings6->put_IsSwipeNavigationEnabled(FALSE);
        ComPtr<ICoreWebView2Settings8> settings8;
        if (SUCCEEDED(settings.As(&settings8)))
            settings8->put_IsReputationCheckingRequired(FALSE);
    }

    // Registers the handlers that turn browser events into calls on events, or settle them here
    // with a fixed refusal. Each registration writes its token to a fixed index of m_tokens, and
    // unsubscribe removes by the same index, so a new handler needs its own index and a matching
    // removal.
    void subscribe(BrowserEvents* events) override
    {
        // Set before the first registration, so that a handler finds its receiver from the start.
        m_events = events;
        auto& t = m_tokens;
        m_webview->add_NavigationStarting(
            Callback<ICoreWebView2NavigationStartingEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                    NavigationStarting navigation = startingOf(args);
                    if (m_events) {
                        ComPtr<ICoreWebView2NavigationStartingEventArgs3> args3;
                        // The kind comes from a later interface of the event arguments. If that is
                        // not offered or the read fails, navigation.kind keeps its default;
                        // otherwise reload and history moves keep their own kinds and the rest
                        // become new documents, which the gate asks about.
                        COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
                        if (SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&args3))) && SUCCEEDED(args3->get_NavigationKind(&kind))) {
                            navigation.kind = kind == COREWEBVIEW2_NAVIGATION_KIND_RELOAD ? NavigationKind::reload
                                : kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD  ? NavigationKind::backOrForward
                                                                                        : NavigationKind::newDocument;
                        }
                        m_events->navigationStarting(navigation);
                    }
                    // The receiver only sets a flag in the struct. It has to be put to the
                    // arguments before the handler returns, because no deferral is taken and the
                    // browser then goes on.
                    if (navigation.cancel)
                        args->put_Cancel(TRUE);
                    return S_OK;
                })
                .Get(),
            &t[0]);
        m_webview->add_FrameNavigationStarting(
            Callback<ICoreWebView2NavigationStartingEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                    NavigationStarting navigation = startingOf(args);
                    // Frames take no kind from the arguments, since the frame rule of the view
                    // looks at the URL alone.
                    if (m_events)
                        m_events->frameNavigationStarting(navigation);
                    if (navigation.cancel)
                        args->put_Cancel(TRUE);
                    return S_OK;
                })
                .Get(),
            &t[1]);
        m_webview->add_NavigationCompleted(
            Callback<ICoreWebView2NavigationCompletedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
                    NavigationCompleted completed;
                    BOOL success = FALSE;
                    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                    // A result that cannot be read counts as a failure, and an unreadable status
                    // as unknown. Both are set again after a failed call, so the outcome does not
                    // depend on what the call left in the variable.
                    if (FAILED(args->get_IsSuccess(&success)))
                        success = FALSE;
                    if (FAILED(args->get_WebErrorStatus(&status)))
                        status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                    completed.success = success == TRUE;
                    completed.webErrorStatus = static_cast<int>(status);
                    // The HTTP status also needs a later interface. When it cannot be read,
                    // httpStatus stays empty and the view sends no httpError.
                    ComPtr<ICoreWebView2NavigationCompletedEventArgs2> args2;
                    int httpStatus = 0;
                    if (SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&args2))) && SUCCEEDED(args2->get_HttpStatusCode(&httpStatus)))
                        completed.httpStatus = httpStatus;
                    if (m_events)
                        m_events->navigationCompleted(completed);
                    return S_OK;
                })
                .Get(),
            &t[2]);
        m_webview->add_SourceChanged(Callback<ICoreWebView2SourceChangedEventHandler>(
                                         [this](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs*) -> HRESULT {
                                             if (m_events)
                                                 m_events->sourceChanged();
                                             return S_OK;
                                         })
                                         .Get(),
                                     &t[3]);
        // A change of the history is passed on as a change of source. One navigation can therefore
        // reach the view twice, with the same URL both times.
        m_webview->add_HistoryChanged(Callback<ICoreWebView2HistoryChangedEventHandler>([this](ICoreWebView2*, IUnknown*) -> HRESULT {
                                          if (m_events)
                                              m_events->sourceChanged();
                                          return S_OK;
                                      }).Get(),
                                      &t[4]);
        m_webview->add_NewWindowRequested(
            Callback<ICoreWebView2NewWindowRequestedEventHandler>(
                [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                    // Handled without a window supplied means that no popup opens and its target
                    // is not loaded. The current view stays where it is.
                    args->put_Handled(TRUE);
                    return S_OK;
                })
                .Get(),
            &t[5]);
        m_webview->add_WebMessageReceived(
            Callback<ICoreWebView2WebMessageReceivedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                    LPWSTR json = nullptr;
                    LPWSTR source = nullptr;
                    // The source is fetched before the result is tested, so both texts pass
                    // through takeText and are freed on either path.
                    const HRESULT read = args->get_WebMessageAsJson(&json);
                    args->get_Source(&source);
                    const QString sourceUrl = takeText(source);
                    if (FAILED(read)) {
                        // Called only to free the text; the returned copy is dropped.
                        takeText(json);
                        return S_OK;
                    }
                    // The text is JSON, not the bare value: a page that posts the string hi
                    // arrives here as "hi" with its quotes.
                    const QString text = takeText(json);
                    if (m_events)
                        m_events->webMessage(text, sourceUrl);
                    return S_OK;
                })
                .Get(),
            &t[6]);
        m_webview->add_PermissionRequested(
            Callback<ICoreWebView2PermissionRequestedEventHandler>(
                [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
                    // A state set here settles the request, so the user sees no permission prompt.
                    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                    return S_OK;
                })
                .Get(),
            &t[7]);
        m_webview->add_ProcessFailed(
            Callback<ICoreWebView2ProcessFailedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
                    // A kind that cannot be read is treated as the loss of the browser process,
                    // the one case the view reports to the application.
                    if (FAILED(args->get_ProcessFailedKind(&kind)))
                        kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
                    if (!m_events)
                        return S_OK;
                    switch (kind) {
                    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                        m_events->processFailed(ProcessFailedKind::browserProcessExited);
                        break;
                    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
                        m_events->processFailed(ProcessFailedKind::renderProcessExited);
                        break;
                    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
                        m_events->processFailed(ProcessFailedKind::renderProcessUnresponsive);
                        break;
                    // Failures of other processes, such as the GPU process, end here, and the view
                    // takes no action on them.
                    default:
                        m_events->processFailed(ProcessFailedKind::other);
                        break;
                    }
                    return S_OK;
                })
                .Get(),
            &t[8]);
        // Raised when the user tabs out of the page. Marking it handled and focusing the parent
        // window lets the keyboard leave the browser. The event belongs to the controller and not
        // to the browser, so its removal goes there too.
        m_controller->add_MoveFocusRequested(
            Callback<ICoreWebView2MoveFocusRequestedEventHandler>(
                [this](ICoreWebView2Controller*, ICoreWebView2MoveFocusRequestedEventArgs* args) -> HRESULT {
                    args->put_Handled(TRUE);
                    SetFocus(m_parent);
                    return S_OK;
                })
                .Get(),
            &t[9]);
        // The queried interface is kept in a member, because unsubscribe removes the handler
        // through it. A null member means the runtime lacks the interface and there is nothing to
        // remove.
        if (SUCCEEDED(m_webview.As(&m_webview4))) {
            m_webview4->add_DownloadStarting(
                Callback<ICoreWebView2DownloadStartingEventHandler>(
                    [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                        args->put_Cancel(TRUE);
                        return S_OK;
                    })
                    .Get(),
                &t[10]);
        }
        if (SUCCEEDED(m_webview.As(&m_webview10))) {
            m_webview10->add_BasicAuthenticationRequested(
                Callback<ICoreWebView2BasicAuthenticationRequestedEventHandler>(
                    [](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) -> HRESULT {
                        // Cancelling ends the authentication request without a login dialog.
                        args->put_Cancel(TRUE);
                        return S_OK;
                    })
                    .Get(),
                &t[11]);
        }
        if (SUCCEEDED(m_webview.As(&m_webview18))) {
            m_webview18->add_LaunchingExternalUriScheme(
                Callback<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
                    [](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) -> HRESULT {
                        // Links with a scheme meant for another program do not start that program,
                        // and no prompt is shown.
                        args->put_Cancel(TRUE);
                        return S_OK;
                    })
                    .Get(),
                &t[12]);
        }
        // Every request of the view's documents is put to the rule of local requests; a refused
        // one is answered 403 here and never leaves. New documents pass the navigation gates.
        if (SUCCEEDED(m_webview->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL))) {
            // The event is raised only for requests that match a filter, so the handler is added
            // only once the filter stands. The flag tells unsubscribe that both have to be taken
            // away.
            m_filtering = true;
            m_webview->add_WebResourceRequested(
                Callback<ICoreWebView2WebResourceRequestedEventHandler>(
                    [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                        refuseLocalRequest(args);
                        return S_OK;
                    })
                    .Get(),
                &t[13]);
        }
        m_subscribed = true;
    }

    // Undoes subscribe in full and may be called again: WebView::close calls it and then calls
    // close(), which calls it once more and returns at the first test.
    void unsubscribe() override
    {
        if (!m_subscribed || !m_webview)
            return;
        auto& t = m_tokens;
        m_webview->remove_NavigationStarting(t[0]);
        m_webview->remove_FrameNavigationStarting(t[1]);
        m_webview->remove_NavigationCompleted(t[2]);
        m_webview->remove_SourceChanged(t[3]);
        m_webview->remove_HistoryChanged(t[4]);
        m_webview->remove_NewWindowRequested(t[5]);
        m_webview->remove_WebMessageReceived(t[6]);
        m_webview->remove_PermissionRequested(t[7]);
        m_webview->remove_ProcessFailed(t[8]);
        m_controller->remove_MoveFocusRequested(t[9]);
        if (m_webview4)
            m_webview4->remove_DownloadStarting(t[10]);
        if (m_webview10)
            m_webview10->remove_BasicAuthenticationRequested(t[11]);
        if (m_webview18)
            m_webview18->remove_LaunchingExternalUriScheme(t[12]);
        if (m_filtering) {
            m_webview->remove_WebResourceRequested(t[13]);
            // The pattern and the context have to be the same as when the filter was added, or the
            // filter is not found.
            m_webview->RemoveWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
            m_filtering = false;
        }
        m_subscribed = false;
        // Cleared last; the receiver is not owned and may go away after this.
        m_events = nullptr;
    }

    void setVisible(bool visible) override
    {
        if (m_controller)
            m_controller->put_IsVisible(visible ? TRUE : FALSE);
    }
    void setBounds(const QRect& bounds) override
    {
        // The right and bottom of a RECT lie one past the last pixel, while QRect::right() is left
        // + width - 1. A 100 by 50 rectangle at 10, 20 must give 110 and 70; right() would give
        // 109.
        if (m_controller)
            m_controller->put_Bounds(RECT{bounds.left(), bounds.top(), bounds.left() + bounds.width(), bounds.top() + bounds.height()});
    }
    void notifyParentMoved() override
    {
        // The browser does not see its parent window move, and needs this call to place its own
        // popups, such as drop-down lists.
        if (m_controller)
            m_controller->NotifyParentWindowPositionChanged();
    }
    void returnFocus() override
    {
        const HWND focus = GetFocus();
        // Focus is taken back only when it lies in a window below the parent. If it is elsewhere,
        // for example in another window of the application, it is left alone.
        if (focus && focus != m_parent && IsChild(m_parent, focus))
            SetFocus(m_parent);
    }
    // The order matters. Handlers go first, while m_webview still exists to remove them from;
    // focus goes back while the browser's window still exists; then the controller is closed and
    // the interfaces are released. The null test at the top makes later calls, including the one
    // from the destructor, do nothing.
    void close() override
    {
        if (!m_controller)
            return;
        unsubscribe();
        returnFocus();
        m_controller->Close();
        m_webview18.Reset();
        m_webview10.Reset();
        m_webview4.Reset();
        m_webview.Reset();
        m_controller.Reset();
    }

    // The returned code only says whether the navigation could be started. How it ended comes
    // later through the NavigationCompleted handler.
    HResult navigate(const QString& url) override { return m_webview ? m_webview->Navigate(wide(url).c_str()) : E_UNEXPECTED; }
    HResult navigateToString(const QString& html) override
    {
        return m_webview ? m_webview->NavigateToString(wide(html).c_str()) : E_UNEXPECTED;
    }
    // A script that was started reports through done, with its value as JSON: 1 + 1 gives the text
    // 2, and a string comes with quotes. Without a browser done is not called and the code is the
    // only report, which is why handleViewCall also looks at the code.
    HResult executeScript(const QString& script, ScriptCompletion done) override
    {
        if (!m_webview)
            return E_UNEXPECTED;
        return m_webview->ExecuteScript(wide(script).c_str(),
                                        Callback<ICoreWebView2ExecuteScriptCompletedHandler>(
                                            [done](HRESULT code, LPCWSTR json) -> HRESULT {
                                                done(code, json ? QString::fromWCharArray(json) : QString());
                                                return S_OK;
                                            })
                                            .Get());
    }
    // The text given to done is the id of the script, to be kept for removeScript. The script runs
    // in documents created from then on, not in the one already shown.
    HResult addScriptOnDocumentCreated(const QString& script, ScriptCompletion done) override
    {
        if (!m_webview)
            return E_UNEXPECTED;
        return m_webview->AddScriptToExecuteOnDocumentCreated(
            wide(script).c_str(), Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                                      [done](HRESULT code, LPCWSTR id) -> HRESULT {
                                          done(code, id ? QString::fromWCharArray(id) : QString());
                                          return S_OK;
                                      })
                                      .Get());
    }
    void removeScript(const QString& id) override
    {
        if (m_webview)
            m_webview->RemoveScriptToExecuteOnDocumentCreated(wide(id).c_str());
    }
    std::optional<QString> source() const override
    {
        LPWSTR text = nullptr;
        // An empty optional means that the source could not be read, which differs from a source
        // that is read and empty.
        if (!m_webview || FAILED(m_webview->get_Source(&text)))
            return std::nullopt;
        return takeText(text);
    }
    std::optional<QString> title() const override
    {
        LPWSTR text = nullptr;
        if (!m_webview || FAILED(m_webview->get_DocumentTitle(&text)))
            return std::nullopt;
        return takeText(text);
    }
    std::optional<bool> canGoBack() const override
    {
        BOOL value = FALSE;
        if (m_webview)
            m_webview->get_CanGoBack(&value);
        // Without a browser, or after a failed read, the value is still FALSE, so this
        // implementation does not return an empty optional. canGoForward works in the same way.
        return value == TRUE;
    }
    std::optional<bool> canGoForward() const override
    {
        BOOL value = FALSE;
        if (m_webview)
            m_webview->get_CanGoForward(&value);
        return value == TRUE;
    }
    void goBack() override
    {
        if (m_webview)
            m_webview->GoBack();
    }
    void goForward() override
    {
        if (m_webview)
            m_webview->GoForward();
    }
    // Also used by WebView::processFailed to bring the page back after its process was lost.
    void reload() override
    {
        if (m_webview)
            m_webview->Reload();
    }
    void setScriptEnabled(bool enabled) override
    {
        ComPtr<ICoreWebView2Settings> settings;
        // The settings are fetched anew for each change. WebView2 applies this one from the next
        // navigation on, so the document already shown keeps its old state.
        if (m_webview && SUCCEEDED(m_webview->get_Settings(&settings)) && settings)
            settings->put_IsScriptEnabled(enabled ? TRUE : FALSE);
    }
    void setZoomControlEnabled(bool enabled) override
    {
        ComPtr<ICoreWebView2Settings> settings;
        if (m_webview && SUCCEEDED(m_webview->get_Settings(&settings)) && settings)
            settings->put_IsZoomControlEnabled(enabled ? TRUE : FALSE);
    }
    void setBackgroundColor(std::uint32_t argb) override
    {
        ComPtr<ICoreWebView2Controller2> controller2;
        // The background colour needs a later controller interface; where it is missing the call
        // has no effect.
        if (!m_controller || FAILED(m_controller.As(&controller2)))
            return;
        COREWEBVIEW2_COLOR color{};
        // The value is read as alpha, red, green, blue from the top byte down, and each cast keeps
        // the lowest byte of the shifted value: 0xFF102030 gives A 255, R 16, G 32, B 48.
        color.A = static_cast<BYTE>(argb >> 24);
        color.R = static_cast<BYTE>(argb >> 16);
        color.G = static_cast<BYTE>(argb >> 8);
        color.B = static_cast<BYTE>(argb);
        controller2->put_DefaultBackgroundColor(color);
    }

    void addCookie(const BrowserCookie& cookie) override
    {
        ComPtr<ICoreWebView2CookieManager> manager = cookieManager();
        ComPtr<ICoreWebView2Cookie> made;
        // The caller is not told when the cookie cannot be made; nothing is added then.
        if (!manager || FAILED(manager->CreateCookie(wide(cookie.name).c_str(), wide(cookie.value).c_str(),
                                                     wide(cookie.domain).c_str(), wide(cookie.path).c_str(), &made)))
            return;
        // HttpOnly keeps the cookie from page scripts, and strict SameSite keeps it out of
        // requests started by other sites. No expiry is set, so it is a session cookie.
        made->put_IsHttpOnly(TRUE);
        made->put_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT);
        manager->AddOrUpdateCookie(made.Get());
    }
    void deleteAllCookies() override
    {
        if (ComPtr<ICoreWebView2CookieManager> manager = cookieManager())
            manager->DeleteAllCookies();
    }
    // Asks for the cookies of the last one's address and uses only the moment of the reply: done
    // runs whatever the code or the list. When E_NOINTERFACE is returned, done does not run, so
    // the caller has to act on the code.
    HResult cookieBarrier(const BrowserCookie& last, std::function<void()> done) override
    {
        ComPtr<ICoreWebView2CookieManager> manager = cookieManager();
        if (!manager)
            return E_NOINTERFACE;
        const std::wstring uri = wide(QStringLiteral("http://") + last.domain + last.path);
        return manager->GetCookies(uri.c_str(), Callback<ICoreWebView2GetCookiesCompletedHandler>(
                                                    [done](HRESULT, ICoreWebView2CookieList*) -> HRESULT {
                                                        done();
                                                        return S_OK;
                                                    })
                                                    .Get());
    }

private:
    void refuseLocalRequest(ICoreWebView2WebResourceRequestedEventArgs* args)
    {
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
        // Documents are left to the navigation handlers, where the view can ask about them or
        // cancel them.
        if (SUCCEEDED(args->get_ResourceContext(&context)) && context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)
            return;
        ComPtr<ICoreWebView2WebResourceRequest> request;
        LPWSTR uri = nullptr;
        if (FAILED(args->get_Request(&request)) || !request || FAILED(request->get_Uri(&uri)))
            return;
        const QUrl requested(takeText(uri), QUrl::StrictMode);
        // The rule weighs the request against the page the view is on. When the source cannot be
        // read this URL is empty, and mayFetch gets it in that form.
        const QUrl document(source().value_or(QString()), QUrl::StrictMode);
        if (mayFetch(requested, document))
            return;
        ComPtr<ICoreWebView2WebResourceResponse> response;
        // The null stream gives a reply without a body. Once a response is put, the browser uses
        // it instead of sending the request.
        if (m_environment && SUCCEEDED(m_environment->CreateWebResourceResponse(nullptr, 403, L"Forbidden", L"", &response)))
            args->put_Response(response.Get());
    }
    // Fills in only the URL, which stays at its default when it cannot be read; the kind is left
    // to the main-frame handler.
    static NavigationStarting startingOf(ICoreWebView2NavigationStartingEventArgs* args)
    {
        NavigationStarting navigation;
        LPWSTR uri = nullptr;
        if (SUCCEEDED(args->get_Uri(&uri)))
            navigation.url = takeText(uri);
        return navigation;
    }
    // Null when there is no browser or the runtime lacks the interface, so callers have to test
    // the result.
    ComPtr<ICoreWebView2CookieManager> cookieManager() const
    {
        ComPtr<ICoreWebView2_2> webview2;
        ComPtr<ICoreWebView2CookieManager> manager;
        if (m_webview && SUCCEEDED(m_webview.As(&webview2)))
            webview2->get_CookieManager(&manager);
        return manager;
    }

    // Not owned; the window that holds the browser and gets the focus back.
    HWND m_parent;
    // Kept for refuseLocalRequest, since only the environment can make a response.
    ComPtr<ICoreWebView2Environment> m_environment;
    ComPtr<ICoreWebView2Controller> m_controller;
    ComPtr<ICoreWebView2> m_webview;
    ComPtr<ICoreWebView2_4> m_webview4;
    ComPtr<ICoreWebView2_10> m_webview10;
    ComPtr<ICoreWebView2_18> m_webview18;
    BrowserEvents* m_events = nullptr;
    // One token for each of the indexes 0 to 13 used in subscribe.
    std::array<EventRegistrationToken, 14> m_tokens{};
    bool m_subscribed = false;
    bool m_filtering = false;
};

class WebView2Environment final : public BrowserEnvironment {
public:
    explicit WebView2Environment(ComPtr<ICoreWebView2Environment> environment) : m_environment(std::move(environment)) {}

    // Starts the creation and returns at once; the controller or the error arrives through done.
    // If the returned code is a failure, the creation was not started.
    HResult createController(QObject* parentView, ControllerCompletion done) override
    {
        const HWND parent = windowOf(parentView);
        // The handler holds its own copies of the window, the environment and done, so it does not
        // depend on this object still being there when it runs.
        auto handler = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [parent, environment = m_environment, done](HRESULT code, ICoreWebView2Controller* controller) -> HRESULT {
                if (FAILED(code) || !controller) {
                    // A success code without a controller is turned into E_FAIL, so done does not
                    // get success together with null.
                    done(FAILED(code) ? code : E_FAIL, nullptr);
                    return S_OK;
                }
                // The pointer is only lent for the length of the callback; the ComPtr takes a
                // reference of its own.
                done(code, std::make_unique<WebView2Controller>(parent, environment, ComPtr<ICoreWebView2Controller>(controller)));
                return S_OK;
            });
        // Private mode where the runtime offers it: nothing of the session stays on disk.
        ComPtr<ICoreWebView2Environment10> environment10;
        ComPtr<ICoreWebView2ControllerOptions> options;
        // The steps depend on each other, so they are tried in one chain. If one fails, the
        // controller is made without options, with the same handler.
        if (SUCCEEDED(m_environment.As(&environment10)) &&
            SUCCEEDED(environment10->CreateCoreWebView2ControllerOptions(&options)) &&
            SUCCEEDED(options->put_IsInPrivateModeEnabled(TRUE)))
            return environment10->CreateCoreWebView2ControllerWithOptions(parent, options.Get(), handler.Get());
        return m_environment->CreateCoreWebView2Controller(parent, handler.Get());
    }

private:
    ComPtr<ICoreWebView2Environment> m_environment;
};

class WebView2Runtime final : public BrowserRuntime {
public:
    // An empty optional means that no usable runtime was found, so this can be asked before an
    // environment is made.
    std::optional<QString> browserVersion() override
    {
        LPWSTR version = nullptr;
        const HRESULT code = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
        if (FAILED(code) || !version) {
            // takeText is not reached on this path, so a text handed out along with an error is
            // freed here.
            if (version)
                CoTaskMemFree(version);
            return std::nullopt;
        }
        return takeText(version);
    }

    HResult createEnvironment(const QString& userDataFolder, EnvironmentCompletion done) override
    {
        // Held in a local so that the pointer passed below stays valid during the call.
        const std::wstring folder = wide(userDataFolder);
        // An empty folder is passed as null, which lets the runtime choose its default place. The
        // first null means the installed runtime is used, and the last one before the handler
        // means no extra options.
        return CreateCoreWebView2EnvironmentWithOptions(
            nullptr, userDataFolder.isEmpty() ? nullptr : folder.c_str(), nullptr,
            Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                [done](HRESULT code, ICoreWebView2Environment* environment) -> HRESULT {
                    // On failure done gets the code with a null environment. On success the ComPtr
                    // adds a reference, and the shared pointer lets several owners use one
                    // environment.
                    done(code, environment ? std::make_shared<WebView2Environment>(ComPtr<ICoreWebView2Environment>(environment))
                                           : nullptr);
                    return S_OK;
                })
                .Get());
    }
};

} // namespace

// The only name of this implementation outside the unnamed namespace; the rest is reached through
// the BrowserRuntime interface. The object has no state, and making it does not start a browser.
std::unique_ptr<BrowserRuntime> makeBrowserRuntime()
{
    return std::make_unique<WebView2Runtime>();
}

} // namespace webview2
