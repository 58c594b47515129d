#pragma once

#include "catalog/catalog_repository.h"
#include "ui/form_dialog.h"
#include "ui/overlay_route.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

namespace tarvo::ui {
class AppButton;
class AppField;
class AppText;
} // namespace tarvo::ui

namespace tarvo::catalog {

// The money a price field reads: its digits (dots and letters dropped, 0 without digits); an error
// text instead when the amount is beyond the most the system takes.
struct PriceReading {
    qint64 price = 0;
    QString error;
};
PriceReading readPrice(const QString& text);

// A new product (no product given) or the editable fields of one; Save gives its draft.
class ProductDialog : public ui::FormDialog {
    Q_OBJECT
public:
    ProductDialog(std::optional<AdminProduct> product, AdminBranch branch, QWidget* parent = nullptr);

    void setCloser(ui::RouteCloser<ProductDraft> closer) { m_closer = std::move(closer); }
    // Checks the fields; the draft when they pass.
    std::optional<ProductDraft> check();

    ui::AppField* nameField() const { return m_name; }
    ui::AppField* priceField() const { return m_price; }
    ui::AppField* barcodeField() const { return m_barcode; }
    ui::AppField* skuField() const { return m_sku; }
    ui::AppField* categoryField() const { return m_category; }
    ui::AppField* unitField() const { return m_unit; }
    // Null when editing.
    ui::AppField* openingField() const { return m_opening; }
    ui::AppButton* saveButton() const { return m_save; }
    ui::AppButton* cancelButton() const { return m_cancel; }

private:
    void save();

    std::optional<AdminProduct> m_product;
    AdminBranch m_branch;
    std::optional<ui::RouteCloser<ProductDraft>> m_closer;
    ui::AppField* m_name;
    ui::AppField* m_price;
    ui::AppField* m_barcode;
    ui::AppField* m_sku;
    ui::AppField* m_category;
    ui::AppField* m_unit;
    ui::AppField* m_opening = nullptr;
    ui::AppButton* m_cancel;
    ui::AppButton* m_save;
};

// A change of stock and the product as it stood when the change was worked out.
struct StockChange {
    qint64 delta = 0;
    AdminProduct product;
};

// Receives stock (a quantity above 0) or counts it (the counted quantity against the stock at the
// branch). A count fetches the product again as the dialog opens, so the difference is worked out
// against the stock the head holds now, not against a list fetched a while ago.
class StockDialog : public ui::FormDialog {
    Q_OBJECT
public:
    StockDialog(std::shared_ptr<CatalogRepository> repository, AdminProduct product, AdminBranch branch, bool receive,
                QWidget* parent = nullptr);

    void setCloser(ui::RouteCloser<StockChange> closer) { m_closer = std::move(closer); }
    std::optional<StockChange> check();

    ui::AppField* quantityField() const { return m_quantity; }
    ui::AppText* currentText() const { return m_current; }
    ui::AppButton* saveButton() const { return m_save; }
    ui::AppButton* cancelButton() const { return m_cancel; }
    bool isRefreshing() const { return m_refreshing; }
    const AdminProduct& product() const { return m_product; }

private:
    [[nodiscard]] static QCoro::Task<void> refresh(QPointer<StockDialog> self, std::shared_ptr<CatalogRepository> repository,
                                                   QString id);
    void showProduct(const AdminProduct& product);
    void save();

    AdminProduct m_product;
    AdminBranch m_branch;
    bool m_receive;
    bool m_refreshing = false;
    std::optional<ui::RouteCloser<StockChange>> m_closer;
    ui::AppText* m_current;
    ui::AppField* m_quantity;
    ui::AppButton* m_cancel;
    ui::AppButton* m_save;
};

[[nodiscard]] QCoro::Task<std::optional<ProductDraft>> showProductDialog(QPointer<QWidget> context,
                                                                         std::optional<AdminProduct> product,
                                                                         AdminBranch branch);
[[nodiscard]] QCoro::Task<std::optional<StockChange>> showStockDialog(QPointer<QWidget> context,
                                                                      std::shared_ptr<CatalogRepository> repository,
                                                                      AdminProduct product, AdminBranch branch,
                                                                      bool receive);

} // namespace tarvo::catalog
