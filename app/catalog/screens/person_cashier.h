#pragma once

#include "catalog/catalog_opening.h"
#include "catalog/catalog_repository.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

namespace tarvo::ui {
class AppButton;
class ListTile;
} // namespace tarvo::ui

namespace tarvo::catalog {

// The cashier tile on a person's page: whether the person is a cashier and with which role, and a
// button that makes them one or changes their role, PIN and active state. It waits for the head
// link's shared catalogue and follows its cashier list from then on.
class PersonCashier : public QWidget {
    Q_OBJECT
public:
    PersonCashier(std::shared_ptr<CatalogOpening> repository, QString personId, QString name,
                  std::optional<QString> branchId, bool active, QWidget* parent = nullptr);

    ui::ListTile* tile() const { return m_tile; }
    // Null while no button is offered.
    ui::AppButton* button() const;
    QString subtitle() const;

    // The person's row among the cashier rows: the one at the person's branch, else the first.
    std::optional<AdminCashier> cashierOf(const QList<AdminCashier>& rows) const;
    // Opens the dialog and saves what it gives.
    void edit();

private:
    void portSettled();
    void refresh();
    [[nodiscard]] static QCoro::Task<void> runEdit(QPointer<PersonCashier> self, std::shared_ptr<CatalogRepository> port,
                                                   std::optional<AdminCashier> row, AdminPerson person);

    std::shared_ptr<CatalogOpening> m_opening;
    QString m_personId;
    QString m_name;
    std::optional<QString> m_branchId;
    bool m_active;
    std::shared_ptr<CatalogRepository> m_port;
    std::unique_ptr<CashiersWatch> m_stream;
    bool m_portFailed = false;
    std::optional<QList<AdminCashier>> m_rows;
    bool m_latestFailed = false;
    ui::ListTile* m_tile;
    ui::AppButton* m_button;
};

} // namespace tarvo::catalog
