#pragma once

#include "plugins/browser_plugin/browser_runtime.h"

#include <QObject>
#include <QString>

namespace webview2 {

// Sends the messages a page posts through its window.chrome.webview object to the view, with the
// URL of the page that posted them. Registered on the page's web channel.
class PageBridge : public QObject {
    Q_OBJECT
public:
    using Receiver = std::function<void(const QString& json)>;
    explicit PageBridge(Receiver receiver, QObject* parent = nullptr) : QObject(parent), m_receiver(std::move(receiver)) {}

public slots:
    void postMessage(const QString& json)
    {
        if (m_receiver)
            m_receiver(json);
    }

private:
    Receiver m_receiver;
};

// The runtime's web error status for a network error code of Chromium.
int webErrorStatusOf(int chromiumNetError);

// The script that gives every page the window.chrome.webview messaging surface over the web
// channel: postMessage(message) sends the message as JSON text.
QString pageBridgeScript();

} // namespace webview2
