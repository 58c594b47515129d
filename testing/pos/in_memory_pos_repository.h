#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "pos/ports.h"
#include "pos/rules.h"
#include "testing/pos/pos_repository_harness.h"

#include <QPointer>

#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <vector>

namespace tarvo::pos::testing {

// The operations of the repository, for counting calls and injecting failures.
enum class RepoOp {
    watchProducts,
    deviceTerminal,
    listTerminals,
    terminalCashiers,
    scheduledCashiers,
    verifyTerminalPin,
    verifyPin,
    findOpenShift,
    getShift,
    openShift,
    closeShift,
    forceCloseShift,
    createSale,
};

// When an injected failure strikes: before the operation changes anything, or after it has
// written everything (as when the answer is lost on the way back).
enum class FailAt { beforeWriting, afterWriting };

struct StockMovement {
    QString id;
    QString branchId;
    QString itemId;
    QString stockKey;
    qint64 delta = 0;
    QString reason;
    std::optional<QString> referenceId;
};

// A point-of-sale repository held in memory, for one branch and one terminal (the till's own),
// with the same contract as the till's database-backed one: stock per stock key summed from
// stock movements, shift totals summed from the shift's sales, 5 wrong PINs lock a cashier
// for 900 seconds, terminals hold at most maxShifts open shifts, sales are idempotent on their
// client sale id and numbered per terminal (the lockout, the stock check and the numbering are
// the shared rules of pos/rules.h). Times are stored in UTC and answered as local
// times. Tests seed it directly and can make any operation fail or wait.
class InMemoryPosRepository : public PosRepository {
public:
    // `clock` must outlive the repository.
    InMemoryPosRepository(QString branchId, QString terminalId, const Clock& clock = Clock::system());
    ~InMemoryPosRepository() override;

    // --- seeding
    void addTerminal(Terminal terminal);
    void removeTerminal(const QString& terminalId);
    // A cashier of `branchId` (the repository's branch when empty); no PIN counts as wrong.
    void addCashier(Cashier cashier, std::optional<QString> pin, bool active = true, bool onRoster = true,
                    QString branchId = {});
    void removeCashier(const QString& cashierId);
    void setCashierActive(const QString& cashierId, bool active);
    void setOnRoster(const QString& cashierId, bool onRoster);
    // A catalogue entry; its `stock` becomes an opening stock movement in the repository's branch.
    void addProduct(PosProduct product);
    void addStock(const QString& stockKey, qint64 delta, QString branchId = {});
    // A shift as if written by another device; aggregates are always summed from sales.
    void addShift(Shift shift);
    // Fires the change broadcast, as a till sync does: every watch gets a fresh list.
    void notifyChanged();
    // Hands every watch this exact list, as another implementation might deliver it.
    void deliverToWatches(const QList<PosProduct>& products);
    // Hands every watch these products anew as a change of only their stock keys.
    void deliverChangedToWatches(const QSet<QString>& keys, const QList<PosProduct>& products);

    // --- inspection
    QList<Sale> sales() const;
    QList<SaleDraft> receivedDrafts() const { return m_drafts; }
    const std::vector<StockMovement>& movements() const { return m_movements; }
    qint64 stockOf(const QString& stockKey, QString branchId = {}) const;
    std::optional<QString> forceClosedBy(const QString& shiftId) const;
    int callCount(RepoOp op) const;
    int watchCount() const;

    // --- failure injection and pacing
    // The next call of `op` fails with `error`, before or after it writes.
    void failNext(RepoOp op, std::exception_ptr error, FailAt at = FailAt::beforeWriting);
    template <typename E>
    void failNext(RepoOp op, const E& error, FailAt at = FailAt::beforeWriting)
    {
        failNext(op, std::make_exception_ptr(error), at);
    }
    // The next call of `op` waits until release(op). Release every hold before the test ends.
    void holdNext(RepoOp op);
    void release(RepoOp op);

    // --- PosRepository
    std::unique_ptr<ProductWatch> watchProducts(QString branchId) override;
    [[nodiscard]] QCoro::Task<Terminal> deviceTerminal(QString terminalId) override;
    [[nodiscard]] QCoro::Task<QList<TerminalAvailability>> listTerminals(QString branchId) override;
    [[nodiscard]] QCoro::Task<QList<Cashier>> terminalCashiers() override;
    [[nodiscard]] QCoro::Task<QList<ScheduledCashier>> scheduledCashiers(QString branchId, QDateTime day) override;
    [[nodiscard]] QCoro::Task<Cashier> verifyTerminalPin(std::optional<QString> cashierId, QString pin) override;
    [[nodiscard]] QCoro::Task<Cashier> verifyPin(QString cashierId, QString pin) override;
    [[nodiscard]] QCoro::Task<std::optional<Shift>> findOpenShift(QString cashierId) override;
    [[nodiscard]] QCoro::Task<Shift> getShift(QString shiftId) override;
    [[nodiscard]] QCoro::Task<Shift> openShift(QString branchId, Cashier cashier, std::optional<QString> notes, qint64 openingCash,
                                 QString terminalId) override;
    [[nodiscard]] QCoro::Task<Shift> closeShift(QString shiftId, qint64 closingCash, std::optional<QString> notes) override;
    [[nodiscard]] QCoro::Task<Shift> forceCloseShift(QString shiftId, qint64 closingCash, std::optional<QString> notes,
                                       Cashier supervisor) override;
    [[nodiscard]] QCoro::Task<Sale> createSale(SaleDraft draft) override;

private:
    struct StoredCashier {
        Cashier cashier;
        QString branchId;
        std::optional<QString> pin;
        bool active = true;
        bool onRoster = true;
    };
    struct StoredShift {
        Shift shift; // times in UTC, aggregates unused
        std::optional<QString> forceClosedBy;
    };
    struct StoredSale {
        Sale sale; // createdAt in UTC, cashierName unused
    };
    struct Injected {
        std::exception_ptr error;
        FailAt at;
    };

    // Counts the call, waits while it is held, raises a failure due before writing and gives
    // the failure due after writing, if any.
    struct Due {
        std::exception_ptr afterWriting;
    };
    [[nodiscard]] QCoro::Task<Due> enter(RepoOp op);
    // Raises the failure due after writing, if any.
    static void leave(const Due& due);

    QDateTime now() const { return m_clock->now().toUTC(); }
    QString branchOr(const QString& branchId) const { return branchId.isEmpty() ? m_branchId : branchId; }
    QString cashierNameOf(const QString& cashierId) const;
    const StoredCashier* findCashier(const QString& cashierId) const;
    bool isLocked(const QString& cashierId) const;
    QList<Cashier> roster() const;
    Shift readShift(const StoredShift& stored) const;
    Sale readSale(const StoredSale& stored) const;
    StoredShift* findShift(const QString& shiftId);
    QList<PosProduct> productsOf(const QString& branchId) const;
    Shift closeStored(StoredShift& stored, qint64 closingCash, const std::optional<QString>& notes);
    void broadcast();

    QString m_branchId;
    QString m_terminalId;
    const Clock* m_clock;

    std::vector<Terminal> m_terminals;
    std::vector<StoredCashier> m_cashiers;
    std::map<QString, PinLockout> m_lockouts;
    std::vector<PosProduct> m_catalogue;
    std::vector<StockMovement> m_movements;
    std::vector<StoredShift> m_shifts;
    std::vector<StoredSale> m_sales;
    QList<SaleDraft> m_drafts;

    struct Watch {
        QString branchId;
        QPointer<ProductWatch> watch;
    };
    std::vector<Watch> m_watches;

    std::map<RepoOp, int> m_calls;
    std::map<RepoOp, Injected> m_failures;
    struct Hold {
        AsyncEvent released;
        bool claimed = false;
    };
    std::map<RepoOp, Hold> m_holds;
};

// Builds in-memory repositories for the repository contract tests.
struct InMemoryPosRepositoryFactory {
    static std::unique_ptr<PosRepositoryHarness> make(const PosSeed& seed, const Clock& clock);
};

} // namespace tarvo::pos::testing
