#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "pos/repository.h"
#include "pos_till/pin_lockouts.h"
#include "pos_till/till_stock.h"
#include "pos_till/till_store.h"
#include "sync/crypto/pin_hasher.h"
#include "sync/store/statement_cache.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace tarvo::till {

// Settings of the repository that tests may shorten or replace.
struct LocalPosSettings {
    // Where "now" comes from; must outlive the repository. The system clock when not given.
    const Clock* clock = nullptr;
    // Wrong PINs in a row that lock, and how long the lock lasts.
    int pinAttempts = 5;
    std::chrono::seconds pinLockTime{900};
};

// The till's change signal: raised after the till's own writes and after every sync, delivered
// from the event loop once the write that raised it has finished. It says what changed among
// the products: the stock keys whose movements changed, or the catalogue (any product); a
// change that touched no product says neither.
class TillChangeSignal : public QObject {
    Q_OBJECT
signals:
    void changed(const tarvo::till::ProductChanges& products);
};

// The till's point-of-sale repository: reads go straight to the till's database, writes go
// through the till's replica, so that every change becomes a signed change batch for the head.
//
// Operations that check the data and then write (opening and closing shifts, recording a sale,
// linking the roster, registering the terminal) run one at a time, each after the previous one
// has finished, so a check never reads data that a write still queued would change. PIN checks
// run one at a time too, so wrong PINs are never counted twice over the same stored count.
//
// It works on the till's store, whose replica holds the three scopes of the store's branch
// (company, branch, kiosk), and keeps a share of it.
class LocalPosRepository final : public pos::PosRepository {
public:
    LocalPosRepository(std::shared_ptr<TillStore> store, QString terminalId, LocalPosSettings settings = {});
    ~LocalPosRepository() override;
    LocalPosRepository(const LocalPosRepository&) = delete;
    LocalPosRepository& operator=(const LocalPosRepository&) = delete;

    const QString& branchId() const { return m_branchId; }
    const QString& terminalId() const { return m_terminalId; }
    TillChangeSignal& changeSignal() { return m_signal; }

    // --- PosRepository
    std::unique_ptr<pos::ProductWatch> watchProducts(QString branchId) override;
    QCoro::Task<pos::Terminal> deviceTerminal(QString terminalId) override;
    QCoro::Task<QList<pos::TerminalAvailability>> listTerminals(QString branchId) override;
    QCoro::Task<QList<pos::Cashier>> terminalCashiers() override;
    QCoro::Task<QList<pos::ScheduledCashier>> scheduledCashiers(QString branchId, QDateTime day) override;
    QCoro::Task<pos::Cashier> verifyTerminalPin(std::optional<QString> cashierId, QString pin) override;
    QCoro::Task<pos::Cashier> verifyPin(QString cashierId, QString pin) override;
    QCoro::Task<std::optional<pos::Shift>> findOpenShift(QString cashierId) override;
    QCoro::Task<pos::Shift> getShift(QString shiftId) override;
    QCoro::Task<pos::Shift> openShift(QString branchId, pos::Cashier cashier, std::optional<QString> notes,
                                      qint64 openingCash, QString terminalId) override;
    QCoro::Task<pos::Shift> closeShift(QString shiftId, qint64 closingCash, std::optional<QString> notes) override;
    QCoro::Task<pos::Shift> forceCloseShift(QString shiftId, qint64 closingCash, std::optional<QString> notes,
                                            pos::Cashier supervisor) override;
    QCoro::Task<pos::Sale> createSale(pos::SaleDraft draft) override;

    // --- the till's own
    // Makes sure the till's terminal row exists; an existing row is left as it is.
    [[nodiscard]] QCoro::Task<void> registerTerminal(QString branchName, QString code, QString name);
    // The till's own terminal row as replicated, with the fields its table lacks (the version
    // report "app", the update offer "release"); nothing while the row is missing.
    [[nodiscard]] QCoro::Task<std::optional<sync::SyncValues>> terminalRow();
    // Records the till's version report (JSON text) in the "app" field of its terminal row,
    // when the row is there and holds another text.
    [[nodiscard]] QCoro::Task<void> reportVersion(QString versionJson);
    // The terminal rows of the till's branch that the till holds, with the sales each recorded.
    struct TerminalCodeUse {
        QString terminalId;
        QString code;
        qint64 sales = 0;
        bool operator==(const TerminalCodeUse&) const = default;
    };
    QList<TerminalCodeUse> branchTerminalCodes();
    // Gives the till's terminal row another code and name (the row must exist).
    [[nodiscard]] QCoro::Task<void> recodeTerminal(QString code, QString name);
    // Clears the lockouts of cashiers who are no longer active and links every active cashier
    // of the branch to the till's terminal.
    [[nodiscard]] QCoro::Task<void> refreshRoster();
    // Whether a shift is open on the till's terminal.
    bool shiftOpen();
    // Raises the change signal for a change of unknown extent: every product list is read again.
    void notifyChanged();
    // Raises the change signal with what the writes since the last notice changed among the
    // products (noted as they were committed, whoever wrote them: the till, a received batch or
    // snapshot); watches read again only the products that changed, and nothing when none did.
    void notifyWrites();
    // Closes the change signal: watches get no more lists.
    void dispose();

private:
    sync::KeptStatement& query(const QString& sql);
    QDateTime now() const;

    QList<pos::PosProduct> readProducts(const QString& branchId);
    // The sellable products under the stock keys of the lines.
    QList<pos::PosProduct> readProductsOf(const QString& branchId, const QList<pos::PosCartLine>& lines);
    // The sellable products under those stock keys (keys of none are left out).
    QList<pos::PosProduct> readProductsOf(const QString& branchId, const QSet<QString>& keys);
    // The products with their stock at the branch read anew, everything else as it was.
    QList<pos::PosProduct> withStockRead(const QString& branchId, QList<pos::PosProduct> products);
    // The noted product changes, or "everything" when they can't be read.
    ProductChanges takenProductChanges();
    void raise(ProductChanges changes);
    // The highest count of the sale numbers stored under a terminal code; 0 when there is none.
    qint64 highestSaleCount(const QString& code);
    std::optional<pos::Terminal> findTerminal(const QString& terminalId);
    pos::Terminal requireTerminal(const QString& terminalId);
    std::optional<pos::Shift> findShift(const QString& shiftId);
    // The shift's own row, without its cashier's name and its totals.
    std::optional<pos::Shift> findShiftRow(const QString& shiftId);
    pos::Shift requireShift(const QString& shiftId);
    QString cashierName(const QString& cashierId);
    std::optional<pos::Sale> findSale(const QString& saleId);
    QList<pos::Cashier> readRoster();
    std::optional<pos::Cashier> findActiveCashier(const QString& cashierId);
    std::optional<QString> pinHashOf(const QString& cashierId);
    // The end of the key's lock while it lies ahead, in local time.
    std::optional<QDateTime> lockedUntil(const QString& key);
    QString terminalLockoutKey() const;

    QCoro::Task<pos::Shift> openShiftNow(QString branchId, pos::Cashier cashier, std::optional<QString> notes,
                                         qint64 openingCash, QString terminalId);
    QCoro::Task<pos::Shift> closeNow(QString shiftId, qint64 closingCash, std::optional<QString> notes,
                                     std::optional<pos::Cashier> forcedBy);
    QCoro::Task<pos::Sale> createSaleNow(pos::SaleDraft draft);
    QCoro::Task<void> registerTerminalNow(QString branchName, QString code, QString name);
    QCoro::Task<void> recodeTerminalNow(QString code, QString name);
    QCoro::Task<void> refreshRosterNow();
    QCoro::Task<pos::Cashier> verifyPinNow(QString cashierId, QString pin);
    QCoro::Task<pos::Cashier> verifyTerminalPinNow(std::optional<QString> cashierId, QString pin);
    QCoro::Task<bool> pinMatches(QString cashierId, QString pin);

    std::shared_ptr<TillStore> m_store;
    QString m_branchId;
    sync::Replica* m_replica;
    QString m_terminalId;
    LocalPosSettings m_settings;
    PinLockoutStore m_lockouts;
    sync::PinHasher m_hasher;
    TillChangeSignal m_signal;
    bool m_disposed = false;
    // Watches check it before reading: they may outlive the repository.
    std::shared_ptr<int> m_life;
    SerialQueue m_writes;
    SerialQueue m_pinChecks;
};

} // namespace tarvo::till
