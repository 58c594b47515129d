#pragma once

#include "core/container.h"
#include "core/router_refresh.h"
#include "pos/session_controller.h"
#include "ui/router.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace tarvo::pos {

class CashierPinPage;
class DeviceGatePage;
class OpenSessionPage;
class PosPage;

inline const QString kPosDevicePath = QStringLiteral("/pos/device");
inline const QString kPosPinPath = QStringLiteral("/pos/pin");
inline const QString kPosSessionPath = QStringLiteral("/pos/session");
inline const QString kPosRegisterPath = QStringLiteral("/pos");

// One page of the till: its path, its name and how it is built from the container.
struct PosRoute {
    QString path;
    QString name;
    std::function<QWidget*(Container& container)> build;
};

// The four pages of the till, each made with what it uses, read from the container here and
// nowhere else in the screens. The container outlives the pages.
DeviceGatePage* makeDeviceGatePage(Container& container);
CashierPinPage* makeCashierPinPage(Container& container);
OpenSessionPage* makeOpenSessionPage(Container& container);
PosPage* makePosPage(Container& container);

// The four pages of the till, in order. The selling page may be given by the caller; without one,
// that path shows PosPage.
std::vector<PosRoute> posRoutes(std::function<QWidget*(Container&)> registerPage = {});

// The path to show instead of `location`, or nothing to stay: outside the four paths nothing;
// with the device ready the path of the session's stage; otherwise the device gate.
std::optional<QString> posRedirect(const PosSession& session, const QString& location, bool deviceReady);

// The till's router: the four pages, the redirect (every other location goes to the device gate
// while the device is not ready, else to the stage's path), run again whenever the session or the
// device's readiness changes. No page navigates by itself. `container` must outlive it.
class PosRouter : public QObject {
    Q_OBJECT
public:
    explicit PosRouter(Container& container, std::vector<PosRoute> routes = posRoutes(), QObject* parent = nullptr);
    ~PosRouter() override;

    Router& router() { return *m_router; }
    RouterRefresh& refresh() { return m_refresh; }
    QWidget* widget() const { return m_router->widget(); }
    // Shows the first page (the redirect decides which).
    void start();

private:
    std::optional<QString> redirect(const QString& location) const;

    Container* m_container;
    RouterRefresh m_refresh;
    std::unique_ptr<Router> m_router;
};

} // namespace tarvo::pos
