#pragma once

#include "catalog/catalog_repository.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tarvo::catalog {

// The catalogue port over the head link: remote calls for reads, signed commands for writes, and
// the link's "pos" change notices for freshness.
class RemoteCatalogRepository final : public CatalogRepository {
public:
    // A remote call or a signed command of the head link: the head's answer, or its failure.
    using HeadOperation = std::function<QCoro::Task<Json>(QString name, Json args)>;

    // Reads the branches ("pos.branches") and gives the repository; fails with that call's failure
    // or when its answer is not a list of branches. `encoder` turns a new PIN into its hash (the
    // shared Argon2id PIN encoder on a worker when left empty).
    [[nodiscard]] static QCoro::Task<std::shared_ptr<CatalogRepository>>
    open(HeadOperation call, std::shared_ptr<ChangeStream> changes, HeadOperation command, PinEncoder encoder = {});

    QList<AdminBranch> branches() const override { return m_branches; }
    ChangeStream* changes() override { return m_changes.get(); }
    std::unique_ptr<ProductsWatch> watchProducts() override;
    std::unique_ptr<CashiersWatch> watchCashiers() override;
    [[nodiscard]] QCoro::Task<std::optional<AdminProduct>> product(QString id) override;
    [[nodiscard]] QCoro::Task<SalesReport> salesReport(QString branchId, QDate day) override;

    [[nodiscard]] QCoro::Task<void> saveProduct(ProductDraft draft) override;
    [[nodiscard]] QCoro::Task<void> moveStock(QString branchId, AdminProduct product, qint64 delta,
                                              StockReason reason) override;
    [[nodiscard]] QCoro::Task<void> setProductActive(AdminProduct product, bool active) override;
    [[nodiscard]] QCoro::Task<qint64> importCatalog(QString branchId, QList<pos::PosProduct> products) override;
    [[nodiscard]] QCoro::Task<void> saveCashier(CashierDraft draft) override;

    RemoteCatalogRepository(HeadOperation call, std::shared_ptr<ChangeStream> changes, HeadOperation command,
                            PinEncoder encoder, QList<AdminBranch> branches);

private:
    HeadOperation m_call;
    std::shared_ptr<ChangeStream> m_changes;
    HeadOperation m_command;
    PinEncoder m_encoder;
    QList<AdminBranch> m_branches;
};

// The shared PIN encoder: Argon2id with 12288 KiB and 3 passes on a worker thread.
PinEncoder argon2PinEncoder();

} // namespace tarvo::catalog
