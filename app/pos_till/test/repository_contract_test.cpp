// The till's repository keeps the point of sale's repository contract, on a real encrypted file.
#include "testing/pos/pos_repository_contract.h"
#include "testing/till/test_till.h"

#include <QTemporaryDir>

namespace tarvo::pos::testing {

namespace {

// Runs the shared contract tests against a LocalPosRepository-style till in its own temporary
// folder. The constructor puts the whole seed in before a test sees the repository, and the
// overrides below reach past the repository with SQL to check or change rows.
class LocalHarness final : public PosRepositoryHarness {
public:
    LocalHarness(const PosSeed& seed, const Clock& clock)
        : m_branchId(seed.branchId),
          m_till(m_dir.filePath(QStringLiteral("till.db")),
                 tarvo::testing::TestTill::Options{seed.branchId, seed.terminalId, QStringLiteral("acme"), &clock})
    {
        for (const Terminal& t : seed.terminals)
            m_till.addTerminal(t);
        for (const SeedCashier& c : seed.cashiers) {
            // A cashier without a branch of its own gets the seed's branch. One that is off the
            // roster gets no terminal, which keeps it in the cashiers table without a link to this
            // till.
            m_till.addCashier(c.cashier, c.branchId.isEmpty() ? seed.branchId : c.branchId, c.pin, c.active,
                              c.onRoster ? std::optional<QString>(seed.terminalId) : std::nullopt);
        }
        for (const PosProduct& p : seed.products)
            m_till.addProduct(p, seed.branchId);
    }

    PosRepository& repository() override { return m_till.repository(); }
    void removeCashier(const QString& cashierId) override
    {
        m_till.execute(QStringLiteral("DELETE FROM pos_cashiers WHERE id = ?"), {cashierId});
    }
    qint64 stockOf(const QString& stockKey) override
    {
        // Stock is the sum of its movements: +10 and -3 give 7. COALESCE turns the null sum of a
        // variant without movements into 0.
        return m_till.count(
            QStringLiteral("SELECT COALESCE(SUM(delta), 0) FROM catalog_stock_movements WHERE branch_id = ? AND "
                           "variant_id = ?"),
            {m_branchId, stockKey});
    }
    int saleCount() override { return int(m_till.count(QStringLiteral("SELECT COUNT(*) FROM pos_sales"))); }

private:
    // Stays above m_till: the till's path comes from this folder, and members are destroyed in
    // reverse order, so the till goes before its folder is removed.
    QTemporaryDir m_dir;
    QString m_branchId;
    tarvo::testing::TestTill m_till;
};

struct LocalPosRepositoryFactory {
    static std::unique_ptr<PosRepositoryHarness> make(const PosSeed& seed, const Clock& clock)
    {
        return std::make_unique<LocalHarness>(seed, clock);
    }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Local, PosRepositoryContract, ::testing::Types<LocalPosRepositoryFactory>);

} // namespace tarvo::pos::testing
