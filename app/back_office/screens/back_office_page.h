#pragma once

#include "back_office/shell_proxy.h"
#include "back_office/signing_bridge.h"
#include "ui/router.h"
#include "webview2/view_timer.h"
#include "webview2/webview2_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace tarvo::head_link {
class ShellLink;
}

namespace tarvo::ui {
class AppButton;
class AppText;
} // namespace tarvo::ui

namespace tarvo::webview2 {
class WebView2Platform;
class WebView2Widget;
} // namespace tarvo::webview2

namespace tarvo::back_office {

// Shows the decision sheet over `over` for the pending decision, filled in with `initial`; the
// person's choice, or nothing when the sheet is dismissed.
using DecisionSheet = std::function<QCoro::Task<std::optional<BridgeChoice>>(
    QWidget* over, std::shared_ptr<PendingApproval> pending, BridgeChoice initial)>;

struct BackOfficePageOptions {
    // The browser views' platform; the process's when none.
    webview2::WebView2Platform* platform = nullptr;
    ShellProxyOptions proxy;
    webview2::ViewTimerFactory viewTimers = webview2::makeQtViewTimer;
};

// The company's back office in an embedded browser. The page runs a local proxy for its shell link
// (the browser never talks to the head), gives the browser the proxy's cookie, opens the back
// office's start page (or the page asked for with open()) through it, keeps the view on the proxy's
// origin, lets the view's history take the back action, and answers the page's decision asks with
// a signing bridge. It owns the proxy and closes it when it goes or is given another link.
class BackOfficePage : public QWidget, public RouteAware {
    Q_OBJECT
public:
    enum class State { opening, shown, failed };

    BackOfficePage(std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<BridgeApprovals> approvals,
                   DecisionSheet sheet, BackOfficePageOptions options = {}, QWidget* parent = nullptr);
    ~BackOfficePage() override;

    // Opens a back-office page (a path below "/head/", a query allowed) in the same view; the
    // proxy, cookie and history stay. Asking twice for the same path loads it twice; a path that is
    // not a console page is ignored. Before the view is ready the path is kept as the page to open.
    void open(const QString& path);
    // Another shell link: the page starts again with a new proxy and view.
    void setLink(std::shared_ptr<head_link::ShellLink> link);
    // The bridge always takes the latest approvals.
    void setApprovals(std::shared_ptr<BridgeApprovals> approvals);

    // The back action: while the view can go back, it goes back one page and true is returned (the
    // page stays); false when the page itself should leave.
    bool goBack();
    bool canGoBack() const { return m_canGoBack; }

    State state() const;
    // The running proxy, the view's controller and the bridge (none before they exist).
    ShellProxy* proxy() const { return m_proxy.get(); }
    webview2::WebView2Controller* controller() const { return m_controller.get(); }
    SigningBridge* bridge() const { return m_bridge.get(); }
    // The page the view opens: the last one asked for, or "/head/".
    const QString& wanted() const { return m_wanted; }
    // The line under "can't open" that says why.
    ui::AppText* failureReason() const { return m_reason; }

    void setRouteCurrent(bool current) override;

    static constexpr char kChannel[] = "TarvoShell";
    static constexpr char kStartPath[] = "/head/";

Q_SIGNALS:
    void stateChanged(tarvo::back_office::BackOfficePage::State state);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void retry();
    void showState();
    [[nodiscard]] static QCoro::Task<void> startOn(QPointer<BackOfficePage> self);
    [[nodiscard]] static QCoro::Task<void> loadOn(std::shared_ptr<ShellProxy> proxy,
                                                  std::shared_ptr<webview2::WebView2Controller> controller, QString path);
    [[nodiscard]] static QCoro::Task<void> updateBackOn(QPointer<BackOfficePage> self,
                                                        std::shared_ptr<webview2::WebView2Controller> controller);
    [[nodiscard]] static QCoro::Task<std::optional<BridgeChoice>> confirmOn(QPointer<BackOfficePage> self,
                                                                             std::shared_ptr<PendingApproval> pending,
                                                                             BridgeAsk ask);
    void dropProxy();

    std::shared_ptr<head_link::ShellLink> m_link;
    std::shared_ptr<BridgeApprovals> m_approvals;
    DecisionSheet m_sheet;
    BackOfficePageOptions m_options;
    QString m_wanted = QString::fromLatin1(kStartPath);

    std::shared_ptr<ShellProxy> m_proxy;
    std::shared_ptr<webview2::WebView2Controller> m_controller;
    std::shared_ptr<SigningBridge> m_bridge;
    bool m_failed = false;
    bool m_canGoBack = false;
    bool m_started = false;
    std::optional<bool> m_routeCurrent;

    QStackedLayout* m_stack;
    QWidget* m_opening;
    QWidget* m_failedPage;
    // Why the page could not open.
    ui::AppText* m_reason;
    ui::AppButton* m_retry;
    QPointer<webview2::WebView2Widget> m_view;
};

} // namespace tarvo::back_office
