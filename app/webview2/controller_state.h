#pragma once

// The state a browser view's controller shares with its pending calls and with the platform's
// event routing; private to the package.
#include "core/async.h"
#include "embedding/standard_codec.h"
#include "webview2/webview2_controller.h"

#include <deque>
#include <exception>
#include <map>

namespace tarvo::webview2::detail {

// One per-view call on its way: sent at once, or held until the view's "create" is answered.
struct ViewCall {
    QString method;
    embedding::EncodableMap arguments;
    // Set once the call has its answer or its failure.
    AsyncEvent done;
    // The answer; none when no plug-in answered.
    std::optional<embedding::MethodResponse> response;
    std::exception_ptr error;
};

struct Placement {
    std::optional<QRectF> bounds;
    bool visible = false;
    bool operator==(const Placement&) const = default;
};

struct ControllerState {
    enum class Created { waiting, yes, failed };

    WebView2Platform* platform = nullptr;
    qint64 id = 0;
    Created created = Created::waiting;
    std::exception_ptr createError;
    std::deque<std::shared_ptr<ViewCall>> held;
    std::shared_ptr<WebView2NavigationDelegate> delegate;
    std::map<QString, JavaScriptMessageCallback> channels;
    std::optional<Placement> lastPlacement;
    // The address the view was last asked to load: messages of pages of other origins are dropped.
    std::optional<QUrl> loaded;

    // Sends `call` now, or holds it until "create" is answered (or fails it with that failure).
    void enqueue(const std::shared_ptr<ViewCall>& call);
    void send(const std::shared_ptr<ViewCall>& call);
    void createAnswered(std::optional<embedding::MethodResponse> answer);
};

} // namespace tarvo::webview2::detail
