#pragma once

#include "core/error.h"
#include "embedding/method_channel.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <exception>

#include <memory>
#include <optional>

namespace tarvo::webview2 {

// The platform channel of the embedded browser views.
inline constexpr char kWebView2Channel[] = "app.tarvo/webview2";

// A request the browser views cannot carry out here.
TARVO_DECLARE_ERROR(UnsupportedError, Error)

namespace detail {
struct ControllerState;
}

// Why a browser view could not be made, as far as the plug-in's answer to "create" tells.
enum class BrowserStartFailure {
    // "runtime_missing": no browser runtime is installed.
    runtimeMissing,
    // "failed" with the plug-in's code 0xA0050001: the engine would not start because the program
    // runs as the system's administrator (root) with the engine's sandbox on.
    sandboxAsRoot,
    // Any other failure.
    other,
};
BrowserStartFailure readBrowserStartFailure(std::exception_ptr failure);

// The application's end of the browser plug-in's channel: opens it once (installing the handler
// of the plug-in's events and sending "reset"), hands out view ids and routes each event to the
// controller of its id. The process has one, made by registerWith().
class WebView2Platform {
public:
    explicit WebView2Platform(const embedding::BinaryMessenger* messenger);
    ~WebView2Platform();
    WebView2Platform(const WebView2Platform&) = delete;
    WebView2Platform& operator=(const WebView2Platform&) = delete;

    // Makes the process's platform on the application's end of the process messenger.
    static void registerWith();
    // The process's platform; made on first use when registerWith() was not called.
    static WebView2Platform& instance();

    // The browser's data folder sent with every "create"; none for the runtime's default.
    void setUserDataFolder(std::optional<QString> folder) { m_userDataFolder = std::move(folder); }
    const std::optional<QString>& userDataFolder() const { return m_userDataFolder; }

    // The installed browser runtime's version, or none when no runtime is installed.
    [[nodiscard]] QCoro::Task<std::optional<QString>> runtimeVersion();

    const embedding::MethodChannel& channel() const { return m_channel; }
    // Installs the event handler and sends "reset", the first time only.
    void open();

    // For the controllers: the next view id, and the table of live views by id.
    qint64 takeId() { return m_nextId++; }
    void addView(qint64 id, std::weak_ptr<detail::ControllerState> state);
    void removeView(qint64 id);

private:
    void onEvent(const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result);

    embedding::MethodChannel m_channel;
    bool m_open = false;
    qint64 m_nextId = 1;
    QHash<qint64, std::weak_ptr<detail::ControllerState>> m_views;
    std::optional<QString> m_userDataFolder;
};

} // namespace tarvo::webview2
