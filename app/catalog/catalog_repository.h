#pragma once

#include "catalog/catalog_records.h"
#include "catalog/catalog_watch.h"

#include "core/change_stream.h"
#include "core/container.h"

#include <QCoroTask>
#include <QDate>
#include <QList>

#include <memory>
#include <optional>

namespace tarvo::catalog {

using ProductsWatch = CatalogWatch<AdminProduct>;
using CashiersWatch = CatalogWatch<AdminCashier>;

// What the catalogue and sales screens ask of the company's head. Nothing is kept on the device:
// a write changes what the screens show once the head announces a "pos" change and the watched
// lists fetch again.
class CatalogRepository {
public:
    virtual ~CatalogRepository() = default;

    // The company's branches, as read when the repository was opened.
    virtual QList<AdminBranch> branches() const = 0;
    // Fires on every "pos" change notice and after every connection of the link.
    virtual ChangeStream* changes() = 0;
    // The whole product list, fetched on listen and on every change.
    virtual std::unique_ptr<ProductsWatch> watchProducts() = 0;
    // The whole cashier list, fetched on listen and on every change.
    virtual std::unique_ptr<CashiersWatch> watchCashiers() = 0;
    // One product as the head holds it now; none when the head no longer lists it.
    [[nodiscard]] virtual QCoro::Task<std::optional<AdminProduct>> product(QString id) = 0;
    // One branch's sales of one local calendar day.
    [[nodiscard]] virtual QCoro::Task<SalesReport> salesReport(QString branchId, QDate day) = 0;

    // The writes: each completes when the head accepted it, or fails with ApprovalPending when the
    // head queued it for the owner's approval.
    [[nodiscard]] virtual QCoro::Task<void> saveProduct(ProductDraft draft) = 0;
    [[nodiscard]] virtual QCoro::Task<void> moveStock(QString branchId, AdminProduct product, qint64 delta,
                                                      StockReason reason) = 0;
    [[nodiscard]] virtual QCoro::Task<void> setProductActive(AdminProduct product, bool active) = 0;
    // The number of products the head imported; CatalogAlreadyImported when it holds some already.
    [[nodiscard]] virtual QCoro::Task<qint64> importCatalog(QString branchId, QList<pos::PosProduct> products) = 0;
    // Hashes a new PIN on a worker first; the clear PIN is never sent.
    [[nodiscard]] virtual QCoro::Task<void> saveCashier(CashierDraft draft) = 0;
};

// The port the catalogue screens read; reading it fails until the host overrides it.
extern const Provider<CatalogRepository> catalogRepositoryProvider;

} // namespace tarvo::catalog
