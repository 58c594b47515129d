#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

namespace tarvo::ui {
class AppText;
}

namespace tarvo::pos {

class PosCallout;
class PosDeviceController;
class PosGateHeader;
class PosGateScaffold;

// The first till screen: starts the device's registration, shows where it stands with the
// device code the owner needs, checks again every 15 s and offers a retry when the start failed.
// It never navigates: once the device is ready the router moves on.
class DeviceGatePage : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRecheckInterval = std::chrono::seconds(15);

    // The device controller outlives the page.
    explicit DeviceGatePage(PosDeviceController& device, std::chrono::milliseconds recheckInterval = kRecheckInterval,
                            QWidget* parent = nullptr);
    ~DeviceGatePage() override;

    bool isBusy() const { return m_busy; }
    std::optional<QString> errorText() const { return m_error; }
    // Starts the registration again ("Try again"); does nothing while a start runs.
    void startRegistration();
    // One periodic re-check (the timer calls it).
    void recheck();

private:
    [[nodiscard]] static QCoro::Task<void> runStart(QPointer<DeviceGatePage> self, PosDeviceController* device);
    [[nodiscard]] static QCoro::Task<void> runRecheck(QPointer<DeviceGatePage> self, PosDeviceController* device);
    void rebuild();

    PosDeviceController* m_device;
    bool m_busy = false;
    std::optional<QString> m_error;
    QTimer m_timer;

    PosGateScaffold* m_scaffold;
    PosGateHeader* m_header;
    QWidget* m_codeBlock;
    ui::AppText* m_code;
    QWidget* m_waiting;
    QWidget* m_calloutSlot;
    PosCallout* m_callout = nullptr;
};

} // namespace tarvo::pos
