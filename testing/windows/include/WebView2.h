// Stand-in for the WebView2 SDK's header, for the Windows syntax check only (Debian has no WebView2
// SDK): the interfaces, methods, enumerations and loader functions the browser plug-in uses, with
// the parameter types it passes, written from that code's use. The interface identifiers are
// placeholders: nothing compiled against this file is ever linked or run. The Windows build uses
// the SDK's own header.
#pragma once

#include <objidl.h>
#include <eventtoken.h>
#include <windows.h>

// Every interface gets a placeholder identifier (for __uuidof, IID_PPV_ARGS and ComPtr::As).
#define TARVO_STAND_IN_INTERFACE(name, n) \
    struct name;                         \
    __CRT_UUID_DECL(name, 0x7a570000 + (n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)

// Without written values the constants count up from 0 in the order listed, so RELOAD is 0,
// BACK_OR_FORWARD is 1 and NEW_DOCUMENT is 2; inserting one in the middle shifts those after it.
// The kind is read through get_NavigationKind, which sits on the EventArgs3 interface and not on
// the base arguments that the handler receives.
typedef enum COREWEBVIEW2_NAVIGATION_KIND {
    COREWEBVIEW2_NAVIGATION_KIND_RELOAD,
    COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD,
    COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT,
} COREWEBVIEW2_NAVIGATION_KIND;

// Gives get_WebErrorStatus a type for its out parameter. UNKNOWN is 0, so a zero-initialised
// variable of this type already holds it.
typedef enum COREWEBVIEW2_WEB_ERROR_STATUS {
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
} COREWEBVIEW2_WEB_ERROR_STATUS;

// Written by a PermissionRequested handler through put_State. DEFAULT leaves the decision to the
// browser's usual behaviour, so a handler that means to refuse has to set DENY explicitly.
typedef enum COREWEBVIEW2_PERMISSION_STATE {
    COREWEBVIEW2_PERMISSION_STATE_DEFAULT,
    COREWEBVIEW2_PERMISSION_STATE_ALLOW,
    COREWEBVIEW2_PERMISSION_STATE_DENY,
} COREWEBVIEW2_PERMISSION_STATE;

// Tells a ProcessFailed handler how much was lost: when the browser process exits, the views it
// served are gone and must be created anew, while a render process failure leaves the view object
// in place, so that Reload can be tried.
typedef enum COREWEBVIEW2_PROCESS_FAILED_KIND {
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
} COREWEBVIEW2_PROCESS_FAILED_KIND;

// Serves two purposes: as a filter argument it selects which requests raise WebResourceRequested,
// with ALL matching any kind, and through get_ResourceContext it reports the kind of one request.
// DOCUMENT narrows a filter to documents, leaving out the images, scripts and the like that they
// load.
typedef enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT {
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
} COREWEBVIEW2_WEB_RESOURCE_CONTEXT;

typedef enum COREWEBVIEW2_COOKIE_SAME_SITE_KIND {
    COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE,
    COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX,
    COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT,
} COREWEBVIEW2_COOKIE_SAME_SITE_KIND;

// Alpha comes first, which matters because brace initialisation goes by position: {255, 255, 0, 0}
// is opaque red, not yellow with no alpha.
typedef struct COREWEBVIEW2_COLOR {
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
} COREWEBVIEW2_COLOR;

// Each row expands to a forward declaration and an identifier whose first field is 0x7a570000 plus
// the number, so 1 gives 0x7a570001. Numbers must not repeat, or two interfaces would share an
// identifier. The forward declarations also let the interfaces below name each other in pointers
// whatever order they are defined in.
TARVO_STAND_IN_INTERFACE(ICoreWebView2, 1);
TARVO_STAND_IN_INTERFACE(ICoreWebView2_2, 2);
TARVO_STAND_IN_INTERFACE(ICoreWebView2_4, 3);
TARVO_STAND_IN_INTERFACE(ICoreWebView2_10, 4);
TARVO_STAND_IN_INTERFACE(ICoreWebView2_18, 5);
TARVO_STAND_IN_INTERFACE(ICoreWebView2Controller, 6);
TARVO_STAND_IN_INTERFACE(ICoreWebView2Controller2, 7);
TARVO_STAND_IN_INTERFACE(ICoreWebView2ControllerOptions, 8);
TARVO_STAND_IN_INTERFACE(ICoreWebView2Environment, 9);
TARVO_STAND_IN_INTERFACE(ICoreWebView2Environment10, 10);
TARVO_STAND_IN_INTERFACE(ICoreWebView2EnvironmentOptions, 11);
TARVO_STAND_IN_INTERFACE(ICoreWebView2Settings, 12);
TARVO_STAND_IN_INTERFACE(ICoreWebView2Settings4, 13);
TARVO_STAND_IN_INTERFACE(ICoreWebView2Settings6, 14);
TARVO_STAND_IN_INTERFACE(ICoreWebView2Settings8, 15);
TARVO_STAND_IN_INTERFACE(ICoreWebView2Cookie, 16);
TARVO_STAND_IN_INTERFACE(ICoreWebView2CookieList, 17);
TARVO_STAND_IN_INTERFACE(ICoreWebView2CookieManager, 18);
TARVO_STAND_IN_INTERFACE(ICoreWebView2WebResourceRequest, 19);
TARVO_STAND_IN_INTERFACE(ICoreWebView2WebResourceResponse, 20);
TARVO_STAND_IN_INTERFACE(ICoreWebView2NavigationStartingEventArgs, 21);
TARVO_STAND_IN_INTERFACE(ICoreWebView2NavigationStartingEventArgs3, 22);
TARVO_STAND_IN_INTERFACE(ICoreWebView2NavigationCompletedEventArgs, 23);
TARVO_STAND_IN_INTERFACE(ICoreWebView2NavigationCompletedEventArgs2, 24);
TARVO_STAND_IN_INTERFACE(ICoreWebView2SourceChangedEventArgs, 25);
TARVO_STAND_IN_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs, 26);
TARVO_STAND_IN_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs, 27);
TARVO_STAND_IN_INTERFACE(ICoreWebView2PermissionRequestedEventArgs, 28);
TARVO_STAND_IN_INTERFACE(ICoreWebView2ProcessFailedEventArgs, 29);
TARVO_STAND_IN_INTERFACE(ICoreWebView2MoveFocusRequestedEventArgs, 30);
TARVO_STAND_IN_INTERFACE(ICoreWebView2DownloadStartingEventArgs, 31);
TARVO_STAND_IN_INTERFACE(ICoreWebView2BasicAuthenticationRequestedEventArgs, 32);
TARVO_STAND_IN_INTERFACE(ICoreWebView2LaunchingExternalUriSchemeEventArgs, 33);
TARVO_STAND_IN_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs, 34);
// Handlers are numbered from 40 (0x7a570028), while objects and event arguments end at 34, so 35
// to 39 are free for a new interface without renumbering the rows here.
TARVO_STAND_IN_INTERFACE(ICoreWebView2NavigationStartingEventHandler, 40);
TARVO_STAND_IN_INTERFACE(ICoreWebView2NavigationCompletedEventHandler, 41);
TARVO_STAND_IN_INTERFACE(ICoreWebView2SourceChangedEventHandler, 42);
TARVO_STAND_IN_INTERFACE(ICoreWebView2HistoryChangedEventHandler, 43);
TARVO_STAND_IN_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler, 44);
TARVO_STAND_IN_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler, 45);
TARVO_STAND_IN_INTERFACE(ICoreWebView2PermissionRequestedEventHandler, 46);
TARVO_STAND_IN_INTERFACE(ICoreWebView2ProcessFailedEventHandler, 47);
TARVO_STAND_IN_INTERFACE(ICoreWebView2MoveFocusRequestedEventHandler, 48);
TARVO_STAND_IN_INTERFACE(ICoreWebView2DownloadStartingEventHandler, 49);
TARVO_STAND_IN_INTERFACE(ICoreWebView2BasicAuthenticationRequestedEventHandler, 50);
TARVO_STAND_IN_INTERFACE(ICoreWebView2LaunchingExternalUriSchemeEventHandler, 51);
TARVO_STAND_IN_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler, 52);
TARVO_STAND_IN_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler, 53);
TARVO_STAND_IN_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 54);
TARVO_STAND_IN_INTERFACE(ICoreWebView2GetCookiesCompletedHandler, 55);
TARVO_STAND_IN_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 56);
TARVO_STAND_IN_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 57);

// Completion and event handlers: one Invoke each, with the arguments the runtime passes.
#define TARVO_STAND_IN_HANDLER(name, ...)                           \
    struct name : public IUnknown {                                 \
        virtual HRESULT STDMETHODCALLTYPE Invoke(__VA_ARGS__) = 0; \
    }

// The parameter list given here becomes the signature of Invoke, and Callback in wrl.h takes that
// signature from &Interface::Invoke to check a lambda against it. A wrong type here would
// therefore reject a correct lambda or accept a wrong one. Invoke must stay a single,
// non-overloaded method, or taking its address would be ambiguous.
TARVO_STAND_IN_HANDLER(ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*);
TARVO_STAND_IN_HANDLER(ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*);
TARVO_STAND_IN_HANDLER(ICoreWebView2SourceChangedEventHandler, ICoreWebView2*, ICoreWebView2SourceChangedEventArgs*);
// This event has no arguments type of its own, so the second parameter is a bare IUnknown pointer,
// yet a lambda still has to accept it. The new state is read from the sender with get_CanGoBack
// and get_CanGoForward.
TARVO_STAND_IN_HANDLER(ICoreWebView2HistoryChangedEventHandler, ICoreWebView2*, IUnknown*);
TARVO_STAND_IN_HANDLER(ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*);
TARVO_STAND_IN_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*);
TARVO_STAND_IN_HANDLER(ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*);
TARVO_STAND_IN_HANDLER(ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*);
// The sender is the controller rather than the view, unlike in the other event handlers, because
// MoveFocusRequested is declared on ICoreWebView2Controller.
TARVO_STAND_IN_HANDLER(ICoreWebView2MoveFocusRequestedEventHandler, ICoreWebView2Controller*, ICoreWebView2MoveFocusRequestedEventArgs*);
TARVO_STAND_IN_HANDLER(ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*);
TARVO_STAND_IN_HANDLER(ICoreWebView2BasicAuthenticationRequestedEventHandler, ICoreWebView2*,
                       ICoreWebView2BasicAuthenticationRequestedEventArgs*);
TARVO_STAND_IN_HANDLER(ICoreWebView2LaunchingExternalUriSchemeEventHandler, ICoreWebView2*,
                       ICoreWebView2LaunchingExternalUriSchemeEventArgs*);
TARVO_STAND_IN_HANDLER(ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*);
// From here on the handlers report the end of one asynchronous call instead of a repeated event:
// the first argument is the outcome and the second the result. Check the HRESULT first, since the
// result is meaningful only on success. For ExecuteScript the string is the script's value encoded
// as JSON.
TARVO_STAND_IN_HANDLER(ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR);
// The string is the identifier of the added script, the same one that
// RemoveScriptToExecuteOnDocumentCreated takes, so it must be copied if the script is to be
// removed later.
TARVO_STAND_IN_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR);
TARVO_STAND_IN_HANDLER(ICoreWebView2GetCookiesCompletedHandler, HRESULT, ICoreWebView2CookieList*);
// The controller pointer belongs to the caller of Invoke; a handler that wants to keep it after
// returning must take its own reference, for example by storing it in a ComPtr.
TARVO_STAND_IN_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*);
TARVO_STAND_IN_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*);

// An event of the form add_<Event>(handler, token) / remove_<Event>(token).
#define TARVO_STAND_IN_EVENT(event, handler)                                                              \
    virtual HRESULT STDMETHODCALLTYPE add_##event(handler* eventHandler, EventRegistrationToken* token) = 0; \
    virtual HRESULT STDMETHODCALLTYPE remove_##event(EventRegistrationToken token) = 0

// get_Settings hands out this base type. The numbered versions below form one chain, 8 on 6 on 4
// on this, so a caller asks for a later one with QueryInterface or ComPtr::As and has to handle
// failure, as an older runtime may not offer it.
struct ICoreWebView2Settings : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
    // Governs whether the page can post messages to the host; with it off, WebMessageReceived has
    // nothing to deliver.
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
};
struct ICoreWebView2Settings4 : public ICoreWebView2Settings {
    virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;
};
struct ICoreWebView2Settings6 : public ICoreWebView2Settings4 {
    virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) = 0;
};
struct ICoreWebView2Settings8 : public ICoreWebView2Settings6 {
    virtual HRESULT STDMETHODCALLTYPE put_IsReputationCheckingRequired(BOOL value) = 0;
};

// Used for both NavigationStarting and FrameNavigationStarting, which share one handler type. The
// arguments don't say which event raised them, so a handler that treats frames differently needs a
// separate registration for each.
struct ICoreWebView2NavigationStartingEventArgs : public IUnknown {
    // The string is allocated for the caller, who frees it with CoTaskMemFree. The same holds for
    // the other getters here that return text through an LPWSTR pointer.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // Must be set before the handler returns; leaving it alone lets the navigation go on.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};
struct ICoreWebView2NavigationStartingEventArgs3 : public ICoreWebView2NavigationStartingEventArgs {
    virtual HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* kind) = 0;
};
// The base arguments tell success or failure and the error status; the HTTP status code needs a
// query for the EventArgs2 interface below.
struct ICoreWebView2NavigationCompletedEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) = 0;
};
struct ICoreWebView2NavigationCompletedEventArgs2 : public ICoreWebView2NavigationCompletedEventArgs {
    virtual HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) = 0;
};
// Carries no data of its own: a handler reads the new address from the sender with get_Source.
struct ICoreWebView2SourceChangedEventArgs : public IUnknown {};
// Setting Handled to TRUE without supplying a window keeps the browser from opening its own
// pop-up; without it, the default window appears.
struct ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};
struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
    // Address of the document that posted the message. A handler that serves only certain pages
    // has to compare it before acting on the content.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    // The message comes as JSON text, so a page that posts the string hi yields "hi" with the
    // quotes included, and the text must be parsed rather than used as it is.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
};
struct ICoreWebView2PermissionRequestedEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
};
struct ICoreWebView2ProcessFailedEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;
};
struct ICoreWebView2MoveFocusRequestedEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};
struct ICoreWebView2DownloadStartingEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};
struct ICoreWebView2BasicAuthenticationRequestedEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};
struct ICoreWebView2LaunchingExternalUriSchemeEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};
// Only the address of the request can be read through this declaration, so a decision on a request
// rests on its URI and on the resource context from the event arguments.
struct ICoreWebView2WebResourceRequest : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};
// An opaque result: it is made by CreateWebResourceResponse on the environment and handed to
// put_Response, with nothing to set in between.
struct ICoreWebView2WebResourceResponse : public IUnknown {};
// Raised for requests that match a filter added beforehand. A handler reads the request and may
// answer it itself with put_Response; if it sets no response, the request continues as usual.
struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown {
    // The returned request carries a reference that the caller must release, which receiving it
    // into a ComPtr does.
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

// Name, value, domain and path are fixed when CreateCookie makes the object; these setters add the
// remaining attributes and have to run before AddOrUpdateCookie for the stored cookie to have
// them.
struct ICoreWebView2Cookie : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_IsHttpOnly(BOOL httpOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND sameSite) = 0;
};
struct ICoreWebView2CookieList : public IUnknown {};
struct ICoreWebView2CookieManager : public IUnknown {
    // Only builds a cookie object. Nothing reaches the browser's store until the object is passed
    // to AddOrUpdateCookie.
    virtual HRESULT STDMETHODCALLTYPE CreateCookie(LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path,
                                                   ICoreWebView2Cookie** cookie) = 0;
    // Returns before the cookies are known; the list arrives later through the handler, and the
    // HRESULT returned here tells only whether the request was started.
    virtual HRESULT STDMETHODCALLTYPE GetCookies(LPCWSTR uri, ICoreWebView2GetCookiesCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddOrUpdateCookie(ICoreWebView2Cookie* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteAllCookies() = 0;
};

// The view itself, obtained from a controller rather than created directly. Each event line in it
// expands to an add_ method that fills a token and a remove_ method that takes the token back, so
// a caller has to keep the token to unregister.
struct ICoreWebView2 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
    // Becomes add_NavigationStarting and remove_NavigationStarting. The macro leaves the last
    // declaration without a semicolon, so the one written here is needed.
    TARVO_STAND_IN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler);
    TARVO_STAND_IN_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler);
    TARVO_STAND_IN_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler);
    TARVO_STAND_IN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler);
    TARVO_STAND_IN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler);
    TARVO_STAND_IN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler);
    // Applies to documents created afterwards, not to the one already loaded. Registration is
    // asynchronous, so a caller that needs the script in the first page should navigate only after
    // the handler has run.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    TARVO_STAND_IN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler);
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    TARVO_STAND_IN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler);
    TARVO_STAND_IN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler);
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    // Adding a filter and registering for WebResourceRequested are both needed: without a matching
    // filter the event isn't raised.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
    // Pass the same address pattern and context as when the filter was added, as the two together
    // identify it.
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
    TARVO_STAND_IN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler);
};
// Later versions of the view continue in one chain here, 18 on 10 on 4 on 2, so a pointer to a
// later one can call everything declared before it. Code holding the base pointer gets there by
// QueryInterface, and a failure means that the runtime lacks the feature, for example
// DownloadStarting from version 4.
struct ICoreWebView2_2 : public ICoreWebView2 {
    virtual HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** manager) = 0;
};
struct ICoreWebView2_4 : public ICoreWebView2_2 {
    TARVO_STAND_IN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler);
};
struct ICoreWebView2_10 : public ICoreWebView2_4 {
    TARVO_STAND_IN_EVENT(BasicAuthenticationRequested, ICoreWebView2BasicAuthenticationRequestedEventHandler);
};
struct ICoreWebView2_18 : public ICoreWebView2_10 {
    TARVO_STAND_IN_EVENT(LaunchingExternalUriScheme, ICoreWebView2LaunchingExternalUriSchemeEventHandler);
};

// The host window's side of a view: size, visibility, focus and lifetime live here, while page
// content is handled by the object from get_CoreWebView2.
struct ICoreWebView2Controller : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    // The rectangle holds edges, not a width and height, in the parent window's client
    // coordinates: a view 300 wide starting at x = 100 has left 100 and right 400.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    TARVO_STAND_IN_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler);
    // To be called when the parent window moves: the bounds relative to it stay the same, so the
    // browser needs telling to place its own pop-ups and dialogs correctly.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Ends the view and frees its browser resources, so calls on the view after this fail.
    // Releasing the pointers is a separate matter and still needed.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};
struct ICoreWebView2Controller2 : public ICoreWebView2Controller {
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) = 0;
};
// Settings fixed at creation: private mode must be set here before the options go to
// CreateCoreWebView2ControllerWithOptions, as the controller has no setter for it.
struct ICoreWebView2ControllerOptions : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) = 0;
};

struct ICoreWebView2EnvironmentOptions : public IUnknown {};
// Starting point for the other objects: it makes controllers, which give access to the view, and
// the responses used to answer intercepted requests.
struct ICoreWebView2Environment : public IUnknown {
    // Asynchronous: the controller arrives in the handler, so the parent window has to outlive the
    // call and the thread must keep pumping messages for the handler to run.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // Status and reason are given separately, for example 403 and Forbidden, and the body is read
    // from the stream. The new response comes back at once through the last parameter, without a
    // handler.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                                LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;
};
// Adds the route for a controller with options: first CreateCoreWebView2ControllerOptions, then
// the setters on the result, then the call below. A caller without this interface is left with the
// plain CreateCoreWebView2Controller, which takes no options.
struct ICoreWebView2Environment10 : public ICoreWebView2Environment {
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
        HWND parentWindow, ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
};

// The loader.
STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions* environmentOptions,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// Lets a caller find out whether a browser runtime is installed before creating an environment: it
// fails when none is found. On success the version string is the caller's to free with
// CoTaskMemFree.
STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo);

#undef TARVO_STAND_IN_EVENT
#undef TARVO_STAND_IN_HANDLER
#undef TARVO_STAND_IN_INTERFACE
