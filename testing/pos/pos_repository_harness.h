#pragma once

#include "core/clock.h"
#include "pos/ports.h"

#include <memory>

namespace tarvo::pos::testing {

// A cashier to seed; `branchId` empty means the seed's branch. No PIN counts as wrong.
struct SeedCashier {
    Cashier cashier;
    std::optional<QString> pin;
    bool active = true;
    bool onRoster = true;
    QString branchId;
};

// What a repository under test starts with. Each product's `stock` is its opening stock in
// the seed's branch.
struct PosSeed {
    QString branchId;
    QString terminalId; // the till's own terminal
    QList<Terminal> terminals;
    QList<SeedCashier> cashiers;
    QList<PosProduct> products;
};

// A repository under test together with what the contract tests need to look behind it.
// Each implementation supplies a factory type with
//   static std::unique_ptr<PosRepositoryHarness> make(const PosSeed& seed, const Clock& clock);
class PosRepositoryHarness {
public:
    virtual ~PosRepositoryHarness() = default;
    virtual PosRepository& repository() = 0;
    // Deletes the cashier's row, as the head may.
    virtual void removeCashier(const QString& cashierId) = 0;
    // Units on hand under a stock key in the seed's branch.
    virtual qint64 stockOf(const QString& stockKey) = 0;
    virtual int saleCount() = 0;
};

} // namespace tarvo::pos::testing
