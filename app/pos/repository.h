#pragma once

#include "pos/keyed_products.h"
#include "pos/records.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo::pos {

// One subscription to the branch's sellable products. The repository delivers the list at
// once and again after every change of the data; the subscription ends when it is deleted.
// When a change touched only some products, the list it delivers says which (by stock key), so
// that what shows the list can redo only those.
class ProductWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The latest list, or null before the first delivery (or after a failure).
    const QList<PosProduct>* latest() const { return m_latest ? &m_latest->list() : nullptr; }
    // The first product of the latest list under a stock key, or null.
    const PosProduct* find(const QString& stockKey) const { return m_latest ? m_latest->find(stockKey) : nullptr; }
    std::exception_ptr error() const { return m_error; }
    // The stock keys of the products that the latest list changed when it changed only those
    // (their order and every other product as before); nothing when any product may differ.
    const std::optional<QSet<QString>>& changedKeys() const { return m_changedKeys; }
    // With `changedKeys`: the products of the latest list under those keys, as they are now.
    const QList<PosProduct>& changedProducts() const { return m_changedProducts; }

    // Called by the repository.
    void deliver(QList<PosProduct> products);
    // The latest list with the products under `keys` taken anew from `fresh`; products under
    // other keys stay as they are. A key whose product is missing from `fresh` (no longer
    // sold), or a product of `fresh` that the latest list lacks, can't be placed: false, and
    // nothing is delivered (the caller reads the whole list instead).
    bool deliverChanged(const QSet<QString>& keys, const QList<PosProduct>& fresh);
    void fail(std::exception_ptr error);

signals:
    void changed();

private:
    std::optional<KeyedProducts> m_latest;
    std::optional<QSet<QString>> m_changedKeys;
    QList<PosProduct> m_changedProducts;
    std::exception_ptr m_error;
};

// The persistence port. Every operation completes with its result or fails with one of the
// point-of-sale failures (other errors pass through unchanged).
class PosRepository {
public:
    virtual ~PosRepository() = default;

    virtual std::unique_ptr<ProductWatch> watchProducts(QString branchId) = 0;
    [[nodiscard]] virtual QCoro::Task<Terminal> deviceTerminal(QString terminalId) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<TerminalAvailability>> listTerminals(QString branchId) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<Cashier>> terminalCashiers() = 0;
    [[nodiscard]] virtual QCoro::Task<QList<ScheduledCashier>> scheduledCashiers(QString branchId, QDateTime day) = 0;
    [[nodiscard]] virtual QCoro::Task<Cashier> verifyTerminalPin(std::optional<QString> cashierId, QString pin) = 0;
    [[nodiscard]] virtual QCoro::Task<Cashier> verifyPin(QString cashierId, QString pin) = 0;
    [[nodiscard]] virtual QCoro::Task<std::optional<Shift>> findOpenShift(QString cashierId) = 0;
    [[nodiscard]] virtual QCoro::Task<Shift> getShift(QString shiftId) = 0;
    [[nodiscard]] virtual QCoro::Task<Shift> openShift(QString branchId, Cashier cashier, std::optional<QString> notes,
                                         qint64 openingCash, QString terminalId) = 0;
    [[nodiscard]] virtual QCoro::Task<Shift> closeShift(QString shiftId, qint64 closingCash, std::optional<QString> notes) = 0;
    [[nodiscard]] virtual QCoro::Task<Shift> forceCloseShift(QString shiftId, qint64 closingCash, std::optional<QString> notes,
                                               Cashier supervisor) = 0;
    [[nodiscard]] virtual QCoro::Task<Sale> createSale(SaleDraft draft) = 0;
};

} // namespace tarvo::pos
