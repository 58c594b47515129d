/*
 * Shows one person's cashier state in a tile and lets it be changed, driven by two arrivals: the
 * shared catalogue settling, then the lists its cashier watch delivers. The constructor builds the
 * tile and leads to portSettled(), which takes the repository and starts the watch; the watch
 * callbacks store what came and call refresh(). refresh() derives both subtitle and button from
 * that stored state, so it must run after each change to it. A click goes through edit() to the
 * runEdit() coroutine, which saves but writes nothing back: the tile changes when the watch
 * delivers new rows.
 */
#include "catalog/screens/person_cashier.h"

#include "catalog/catalog_strings.h"
#include "catalog/screens/cashier_dialog.h"
#include "catalog/screens/products_tab.h"
#include "ui/app_button.h"
#include "ui/list_tile.h"

#include "core/async.h"

#include <QVBoxLayout>

namespace tarvo::catalog {

PersonCashier::PersonCashier(std::shared_ptr<CatalogOpening> repository, QString personId, QString name,
                             std::optional<QString> branchId, bool active, QWidget* parent)
    : QWidget(parent), m_opening(std::move(repository)), m_personId(std::move(personId)), m_name(std::move(name)),
      m_branchId(std::move(branchId)), m_active(active)
{
    setObjectName(QStringLiteral("person-cashier"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_tile = new ui::ListTile(QStringLiteral("point_of_sale"), tCatalog(QStringLiteral("cashier.tile")));
    m_tile->setObjectName(QStringLiteral("person-cashier-tile"));
    m_button = new ui::AppButton(QString(), ui::AppButtonVariant::secondary, ui::AppButtonSize::small);
    m_button->setObjectName(QStringLiteral("person-cashier-button"));
    connect(m_button, &ui::AppButton::clicked, this, &PersonCashier::edit);
    m_tile->setTrailing(m_button);
    column->addWidget(m_tile);
    if (m_opening) {
        connect(m_opening.get(), &CatalogOpening::settled, this, &PersonCashier::portSettled);
        // A signal emitted before the connect is lost, so an opening that has already settled is
        // handled here at once.
        if (!m_opening->isPending())
            portSettled();
    } else {
        // Without an opening nothing will ever settle, so the tile reads as unreachable instead of
        // loading for good.
        m_portFailed = true;
    }
    refresh();
}

void PersonCashier::portSettled()
{
    // Either outcome is final: a repeated signal neither starts a second watch nor revives a
    // failed opening.
    if (m_port || m_portFailed)
        return;
    if (!m_opening->repository()) {
        m_portFailed = true;
        refresh();
        return;
    }
    m_port = m_opening->repository();
    m_stream = m_port->watchCashiers();
    // The callbacks go through a guarded pointer, so a delivery after the widget has gone is
    // dropped.
    QPointer<PersonCashier> self(this);
    m_stream->listen(
        [self](const QList<AdminCashier>& rows) {
            if (!self)
                return;
            self->m_rows = rows;
            self->m_latestFailed = false;
            self->refresh();
        },
        [self](std::exception_ptr) {
            if (!self)
                return;
            // The last rows are kept, but subtitle() and refresh() let the failure win until a new
            // list clears it.
            self->m_latestFailed = true;
            self->refresh();
        });
    refresh();
}

std::optional<AdminCashier> PersonCashier::cashierOf(const QList<AdminCashier>& rows) const
{
    std::optional<AdminCashier> first;
    for (const AdminCashier& row : rows) {
        if (row.personId != m_personId)
            continue;
        // With rows at branches A and B, a person of branch B gets the B row although A comes
        // first; a person of branch C, or of none, gets A.
        if (m_branchId && row.branchId == *m_branchId)
            return row;
        if (!first)
            first = row;
    }
    return first;
}

QString PersonCashier::subtitle() const
{
    // The order of these checks matters: no catalogue, then a failed list, then no list yet, and
    // only then what the rows say.
    if (!m_port)
        return tCatalog(m_portFailed ? QStringLiteral("common.unreachable") : QStringLiteral("common.loading"));
    if (m_latestFailed)
        return tCatalog(QStringLiteral("common.unreachable"));
    if (!m_rows)
        return tCatalog(QStringLiteral("common.loading"));
    if (const std::optional<AdminCashier> row = cashierOf(*m_rows)) {
        QString text = roleName(row->role);
        if (!row->active)
            text += QStringLiteral(" \u00B7 ") + tCatalog(QStringLiteral("cashier.inactive"));
        return text;
    }
    if (!m_branchId)
        return tCatalog(QStringLiteral("cashier.setBranch"));
    return tCatalog(QStringLiteral("cashier.none"));
}

ui::AppButton* PersonCashier::button() const
{
    // isHidden() tells whether the button itself was hidden; isVisible() would also be false while
    // the page around it isn't shown.
    return m_button->isHidden() ? nullptr : m_button;
}

void PersonCashier::refresh()
{
    m_tile->setSubtitle(subtitle());
    const bool listShown = m_port && m_rows && !m_latestFailed;
    const std::optional<AdminCashier> row = listShown ? cashierOf(*m_rows) : std::nullopt;
    // An existing cashier can be changed without a branch, but making a new one needs the person's
    // branch.
    const bool offer = listShown && m_active && (row || m_branchId);
    m_button->setLabel(tCatalog(row ? QStringLiteral("cashier.change") : QStringLiteral("cashier.make")));
    m_button->setVisible(offer);
}

void PersonCashier::edit()
{
    // edit() is public and can be called while no button is offered, so it checks the state again.
    if (!m_port || !m_rows || !m_active)
        return;
    const std::optional<AdminCashier> row = cashierOf(*m_rows);
    if (!row && !m_branchId)
        return;
    fireAndForget(runEdit(QPointer<PersonCashier>(this), m_port, row, AdminPerson{m_personId, m_name, m_branchId}),
                  QStringLiteral("Cashier dialog"));
}

QCoro::Task<void> PersonCashier::runEdit(QPointer<PersonCashier> self, std::shared_ptr<CatalogRepository> port,
                                         std::optional<AdminCashier> row, AdminPerson person)
{
    std::optional<AdminPerson> forNew;
    // Exactly one of the two is filled: the row to change, or the person to make a cashier.
    if (!row)
        forNew = std::move(person);
    auto showing = showCashierDialog(QPointer<QWidget>(self.data()), port->branches(), std::move(row), std::move(forNew));
    const std::optional<CashierDraft> draft = co_await std::move(showing);
    // The widget may have gone while the dialog was open; a dismissed dialog saves nothing.
    if (!draft || !self)
        co_return;
    auto saving = runAdminChange(QPointer<QWidget>(self.data()), port->saveCashier(*draft));
    co_await std::move(saving);
}

} // namespace tarvo::catalog

#include "moc_person_cashier.cpp"
