#pragma once

#include "core/clock.h"
#include "core/container.h"
#include "pos/records.h"

#include <QCoroTask>
#include <QIcon>
#include <QObject>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tarvo::pos {

// The till's configuration, built once at start and never changed.
struct PosConfig {
    QString branchId;
    QString branchName;
    QString terminalId;
    QString terminalName;
    int taxPercent = 11;
    QList<PosPaymentMethod> paymentMethods{PosPaymentMethod::cash, PosPaymentMethod::card, PosPaymentMethod::qris};
    int pinLength = 4;
    std::chrono::milliseconds staleShiftAfter = std::chrono::hours(12);
    std::chrono::milliseconds shiftReminderAfter = std::chrono::hours(9);
    std::chrono::milliseconds reminderSnooze = std::chrono::hours(1);
    qint64 lowStockThreshold = 10;
    qint64 maxAmount = 100000000000;
    QString companyName;
    QString receiptFooter;

    bool operator==(const PosConfig&) const = default;
};

// An extra action offered on the PIN page before anyone signs in.
struct PosGateAction {
    QString label;
    QIcon icon;
    std::function<QCoro::Task<void>(QWidget* context)> onPressed;
};

// A camera scan: gives the scanned code, or nothing. An empty function means no scanner.
using PosScanner = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;
// The check after a right PIN (the till's terms prompt). An empty function means none.
using PosSignInGate = std::function<QCoro::Task<bool>(QWidget* context, Cashier cashier)>;

// One subscription to the branch's sellable products. The repository delivers the list at
// once and again after every change of the data; the subscription ends when it is deleted.
class ProductWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The latest list, or nothing before the first delivery (or after a failure).
    const std::optional<QList<PosProduct>>& latest() const { return m_latest; }
    std::exception_ptr error() const { return m_error; }

    // Called by the repository.
    void deliver(QList<PosProduct> products);
    void fail(std::exception_ptr error);

signals:
    void changed();

private:
    std::optional<QList<PosProduct>> m_latest;
    std::exception_ptr m_error;
};

// The persistence port. Every operation completes with its result or fails with one of the
// point-of-sale failures (other errors pass through unchanged).
class PosRepository {
public:
    virtual ~PosRepository() = default;

    virtual std::unique_ptr<ProductWatch> watchProducts(QString branchId) = 0;
    virtual QCoro::Task<Terminal> deviceTerminal(QString terminalId) = 0;
    virtual QCoro::Task<QList<TerminalAvailability>> listTerminals(QString branchId) = 0;
    virtual QCoro::Task<QList<Cashier>> terminalCashiers() = 0;
    virtual QCoro::Task<QList<ScheduledCashier>> scheduledCashiers(QString branchId, QDateTime day) = 0;
    virtual QCoro::Task<Cashier> verifyTerminalPin(std::optional<QString> cashierId, QString pin) = 0;
    virtual QCoro::Task<Cashier> verifyPin(QString cashierId, QString pin) = 0;
    virtual QCoro::Task<std::optional<Shift>> findOpenShift(QString cashierId) = 0;
    virtual QCoro::Task<Shift> getShift(QString shiftId) = 0;
    virtual QCoro::Task<Shift> openShift(QString branchId, Cashier cashier, std::optional<QString> notes,
                                         qint64 openingCash, QString terminalId) = 0;
    virtual QCoro::Task<Shift> closeShift(QString shiftId, qint64 closingCash, std::optional<QString> notes) = 0;
    virtual QCoro::Task<Shift> forceCloseShift(QString shiftId, qint64 closingCash, std::optional<QString> notes,
                                               Cashier supervisor) = 0;
    virtual QCoro::Task<Sale> createSale(SaleDraft draft) = 0;
};

// The registration port.
class PosDeviceRegistry {
public:
    virtual ~PosDeviceRegistry() = default;
    // Registers this device as a terminal when needed and gives its registration.
    virtual QCoro::Task<PosDeviceRegistration> enroll() = 0;
    // The current registration, or nothing when the device has none.
    virtual QCoro::Task<std::optional<PosDeviceRegistration>> current() = 0;
};

// The till's registry: answers at once from its fields, never fails, never waits.
class ImmediateDeviceRegistry final : public PosDeviceRegistry {
public:
    ImmediateDeviceRegistry(QString terminalId, QString terminalCode, QString terminalName,
                            PosDeviceState state = PosDeviceState::active);
    QCoro::Task<PosDeviceRegistration> enroll() override;
    QCoro::Task<std::optional<PosDeviceRegistration>> current() override;
    PosDeviceRegistration registration() const;

private:
    QString m_terminalId;
    QString m_terminalCode;
    QString m_terminalName;
    PosDeviceState m_state;
};

// The ports the host fills; each fails on read until overridden.
extern const Provider<PosRepository> posRepositoryProvider;
extern const Provider<PosDeviceRegistry> posDeviceRegistryProvider;
extern const Provider<PosConfig> posConfigProvider;
// The one clock of the point of sale; the system clock unless overridden.
extern const Provider<Clock> posNowProvider;
// An empty list unless overridden.
extern const Provider<QList<PosGateAction>> posGateActionsProvider;
// No scanner / no sign-in gate unless overridden (an empty function).
extern const Provider<PosScanner> posScannerProvider;
extern const Provider<PosSignInGate> posSignInGateProvider;

// The current local time of the point-of-sale clock.
QDateTime posNow(Container& container);

// The point-of-sale feature module: starts the device registration without waiting for it.
class PosModule final : public FeatureModule {
public:
    QCoro::Task<void> init(Container& container) override;
};

} // namespace tarvo::pos
