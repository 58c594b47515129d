#pragma once

#include "catalog/catalog_repository.h"
#include "ui/row_menu.h"
#include "ui/tile_list_view.h"

#include "core/container.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace tarvo::ui {
class AppEmptyState;
class AppField;
class AppSpinner;
class AppText;
class ExtendedFab;
} // namespace tarvo::ui

namespace tarvo::catalog {

// Draws a product row like any tile, with an inactive product's name in the colour of disabled
// items and the row's menu button at its end.
class ProductDelegate : public ui::TileDelegate {
    Q_OBJECT
public:
    using ui::TileDelegate::TileDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where a row's menu button lies within the row.
    static QRect menuRect(const QRect& row);
    // Whether a row is a product's (not the room below the last one).
    static bool isProduct(const QModelIndex& index);
    static constexpr int kMenuWidth = 48;
};

// The product rows: a tap opens the product, a tap on the row's end, the context-menu key or
// Shift+F10 opens its menu.
class ProductListView : public ui::TileListView {
    Q_OBJECT
public:
    explicit ProductListView(QWidget* parent = nullptr);
    // Where a row's menu shows, in the view's viewport; the menu's anchor while it is open.
    QWidget* menuAnchor() const { return m_anchor; }
    void requestMenu(int row);

Q_SIGNALS:
    void menuRequested(const QString& key);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* m_anchor;
    bool m_pressOnMenu = false;
};

enum class ProductAction { edit, receive, count, toggle };

// The body of the catalogue page: the company's products with their price and their stock at the
// page's branch, a search over name, SKU and barcode, and the changes an owner or admin makes.
// The list changes only when the head announces a change and the product stream fetches again.
class ProductsTab : public QWidget {
    Q_OBJECT
public:
    using ImportAction = std::function<void()>;

    ProductsTab(Container& container, AdminBranch branch, ImportAction importAction, QWidget* parent = nullptr);

    // The page's branch changed: the rows show its stock from the same list.
    void setBranch(AdminBranch branch);
    const AdminBranch& branch() const { return m_branch; }

    ui::AppField* searchField() const { return m_search; }
    ProductListView* list() const { return m_list; }
    ui::AppSpinner* spinner() const { return m_spinner; }
    ui::AppText* failureText() const { return m_failure; }
    ui::AppEmptyState* emptyState() const { return m_empty; }
    ui::ExtendedFab* newButton() const { return m_new; }
    // The latest list, if any.
    const std::optional<QList<AdminProduct>>& products() const { return m_products; }
    bool matches(const AdminProduct& product) const;
    // The subtitle of a product's row at the tab's branch.
    QString subtitleOf(const AdminProduct& product) const;

    void edit(const std::optional<AdminProduct>& product);
    void stock(const AdminProduct& product, bool receive);
    void run(ProductAction action, const QString& productId);
    QList<ui::RowMenuItem> menuOf(const AdminProduct& product) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showList(const QList<AdminProduct>& products);
    void showFailure();
    void refresh();
    void placeButton();
    std::optional<AdminProduct> productById(const QString& id) const;
    [[nodiscard]] static QCoro::Task<void> openMenu(QPointer<ProductsTab> self, QString id);
    [[nodiscard]] static QCoro::Task<void> runEdit(QPointer<ProductsTab> self, std::shared_ptr<CatalogRepository> repository,
                                                   std::optional<AdminProduct> product, AdminBranch branch);
    [[nodiscard]] static QCoro::Task<void> runStock(QPointer<ProductsTab> self, std::shared_ptr<CatalogRepository> repository,
                                                    AdminProduct product, AdminBranch branch, bool receive);
    [[nodiscard]] static QCoro::Task<void> runToggle(QPointer<ProductsTab> self,
                                                     std::shared_ptr<CatalogRepository> repository, AdminProduct product);

    std::shared_ptr<CatalogRepository> m_repository;
    AdminBranch m_branch;
    ImportAction m_import;
    std::unique_ptr<ProductsWatch> m_stream;
    std::optional<QList<AdminProduct>> m_products;
    bool m_failed = false;
    ui::AppField* m_search;
    QStackedLayout* m_stack;
    ui::AppSpinner* m_spinner;
    QWidget* m_failurePage;
    ui::AppText* m_failure;
    ui::AppEmptyState* m_empty;
    ProductListView* m_list;
    ui::ExtendedFab* m_new;
};

// Runs a change; a failure is reported with showAdminError while `context` is still shown.
[[nodiscard]] QCoro::Task<void> runAdminChange(QPointer<QWidget> context, QCoro::Task<void> change);

} // namespace tarvo::catalog
