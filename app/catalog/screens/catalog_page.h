#pragma once

#include "catalog/catalog_repository.h"

#include "core/container.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::ui {
class AppBar;
class AppEmptyState;
class RowMenuButton;
} // namespace tarvo::ui

namespace tarvo::catalog {

class BranchPicker;
class ProductsTab;

// Lets the user pick a catalogue file: its bytes, or nothing when the user cancelled.
using PickFile = std::function<QCoro::Task<std::optional<QByteArray>>()>;

// The Catalog section's page: the products of one branch of the company (the first at first), the
// branch picker, and the one-time import of a catalogue file into an empty catalogue.
class CatalogPage : public QWidget {
    Q_OBJECT
public:
    CatalogPage(Container& container, PickFile pickFile, QWidget* parent = nullptr);

    ui::AppBar* appBar() const { return m_bar; }
    // Null for a company without branches.
    BranchPicker* branchPicker() const { return m_picker; }
    ProductsTab* productsTab() const { return m_tab; }
    ui::RowMenuButton* menuButton() const { return m_menu; }
    // Shown in place of the products for a company without branches; null otherwise.
    ui::AppEmptyState* noBranches() const { return m_noBranches; }
    std::optional<AdminBranch> shownBranch() const;

    void chooseBranch(const QString& id);
    // Picks a file and imports it into the branch shown now.
    void startImport();

private:
    [[nodiscard]] static QCoro::Task<void> runImport(QPointer<CatalogPage> self, PickFile pickFile,
                                                     std::shared_ptr<CatalogRepository> repository, AdminBranch branch);

    std::shared_ptr<CatalogRepository> m_repository;
    PickFile m_pickFile;
    std::optional<QString> m_chosen;
    ui::AppBar* m_bar;
    BranchPicker* m_picker = nullptr;
    ui::RowMenuButton* m_menu = nullptr;
    ProductsTab* m_tab = nullptr;
    ui::AppEmptyState* m_noBranches = nullptr;
};

} // namespace tarvo::catalog
