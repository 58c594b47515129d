#include "expense/screens/expense_page.h"

#include "expense/expense_reads.h"
#include "expense/expense_records.h"
#include "expense/expense_strings.h"
#include "expense/screens/claim_form.h"
#include "expense/screens/receipt_dialog.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "ui/app_dialog.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/extended_fab.h"
#include "ui/guard.h"
#include "ui/keyed_column.h"
#include "ui/list_tile.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"
#include "ui/snackbar.h"

#include "core/async.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace tarvo::expense {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

} // namespace

ClaimsContent::ClaimsContent(QWidget* parent) : ui::WatchedContent<Json>(parent)
{
    setObjectName(QStringLiteral("claims-content"));
    ui::ScrollColumn* scroll = person_ui::listColumn(this, QStringLiteral("claims-scroll"), person_ui::kFloatingButtonGap);
    m_empty = person_ui::emptyListLine(tExpense(QStringLiteral("common.none")), QStringLiteral("claims-none"));
    scroll->column()->addWidget(m_empty);
    m_rows = new ui::KeyedColumn;
    scroll->column()->addWidget(m_rows);
}

void ClaimsContent::showValue(const Json& claims)
{
    QStringList titles;
    QStringList details;
    for (const Json& claim : claims) {
        titles.append(rupiah(amountOf(claim)) + kDot + textOf(claim, "category"));
        details.append(textOf(claim, "day") + kDot + claimStatus(claim));
    }
    m_claims = claims;
    m_empty->setVisible(titles.isEmpty());
    m_rows->showKeys(person_ui::placeKeys(titles.size()), [this](const QString& key) {
        auto* row = new ui::ListTile(QStringLiteral("receipt_long"), QString());
        row->setObjectName(QStringLiteral("claim-row"));
        auto* receipt = new ui::AppIconButton(QStringLiteral("image"));
        receipt->setObjectName(QStringLiteral("claim-receipt-button"));
        receipt->setTooltip(tExpense(QStringLiteral("receipt.title")));
        const std::size_t index = std::size_t(key.toInt());
        connect(receipt, &ui::AppIconButton::clicked, this, [this, index] {
            if (index < m_claims.size())
                Q_EMIT receiptAsked(textOf(m_claims.at(index), "id"));
        });
        row->setTrailing(receipt);
        return row;
    });
    const QList<ui::ListTile*> tiles = rows();
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        tiles[i]->setTitle(titles[i]);
        tiles[i]->setSubtitle(details[i]);
        tiles[i]->trailing()->setVisible(hasReceipt(claims.at(std::size_t(i))));
    }
}

QList<ui::ListTile*> ClaimsContent::rows() const
{
    return person_ui::tileRows(m_rows);
}

ui::AppIconButton* ClaimsContent::receiptButtonOf(int row) const
{
    const QList<ui::ListTile*> tiles = rows();
    if (row >= tiles.size() || !tiles[row]->trailing()->isVisibleTo(tiles[row]))
        return nullptr;
    return static_cast<ui::AppIconButton*>(tiles[row]->trailing());
}

ExpensePage::ExpensePage(Container& container, QWidget* parent)
    : QWidget(parent), m_backend(container.readShared(expenseBackendProvider)),
      m_picker(container.readShared(receiptPickerProvider))
{
    setObjectName(QStringLiteral("expense-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ui::AppBar(tExpense(QStringLiteral("page.title")));
    column->addWidget(m_bar);
    if (m_backend->canManage()) {
        m_everyone = new ui::AppIconButton(QStringLiteral("groups"));
        m_everyone->setObjectName(QStringLiteral("claims-everyone"));
        m_everyone->setTooltip(tExpense(QStringLiteral("page.everyone")));
        connect(m_everyone, &ui::AppIconButton::clicked, this, &ExpensePage::openEveryone);
        m_bar->addAction(m_everyone);
    }
    std::shared_ptr<ExpenseBackend> backend = m_backend;
    m_view = new ui::Watched<Json>(
        person_ui::expensePolicy(), [backend] { return readClaims(backend, QStringLiteral("expense.me")); },
        m_backend->changes(), [this](std::function<void()>) {
            auto* content = new ClaimsContent;
            connect(content, &ClaimsContent::receiptAsked, this, &ExpensePage::openReceipt);
            return content;
        });
    m_view->setObjectName(QStringLiteral("claims-view"));
    column->addWidget(m_view, 1);
    m_new = new ui::ExtendedFab(QStringLiteral("add"), tExpense(QStringLiteral("page.new")), this);
    m_new->setObjectName(QStringLiteral("claims-new"));
    connect(m_new, &ui::ExtendedFab::clicked, this, &ExpensePage::newClaim);
    placeButton();
}

ClaimsContent* ExpensePage::content() const
{
    return static_cast<ClaimsContent*>(m_view->content());
}

void ExpensePage::newClaim()
{
    fireAndForget(showClaimForm(this, m_backend, m_picker).then([](bool) {}), QStringLiteral("New claim"));
}

void ExpensePage::openEveryone()
{
    if (auto* navigator = ui::SectionNavigator::of(this))
        navigator->push(new ExpenseAdminPage(m_backend));
}

void ExpensePage::openReceipt(const QString& id)
{
    fireAndForget(showReceiptDialog(this, m_backend, id), QStringLiteral("Receipt"));
}

void ExpensePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

void ExpensePage::placeButton()
{
    person_ui::placeFloatingButton(this, m_new);
}

ExpenseAdminContent::ExpenseAdminContent(QWidget* parent) : ui::WatchedContent<Json>(parent)
{
    setObjectName(QStringLiteral("claims-admin-content"));
    ui::ScrollColumn* scroll = person_ui::listColumn(this, QStringLiteral("claims-admin-scroll"), 24);
    m_empty = person_ui::emptyListLine(tExpense(QStringLiteral("common.none")), QStringLiteral("claims-admin-none"));
    scroll->column()->addWidget(m_empty);
    m_heading = person_ui::listHeading(QString(), QStringLiteral("claims-to-pay-heading"));
    scroll->column()->addWidget(m_heading);
    m_toPay = new ui::KeyedColumn;
    scroll->column()->addWidget(m_toPay);
    m_rule = person_ui::listRule();
    scroll->column()->addWidget(m_rule);
    m_others = new ui::KeyedColumn;
    scroll->column()->addWidget(m_others);
}

QString ExpenseAdminContent::toPayText(qsizetype count, qint64 sum)
{
    return tExpense(QStringLiteral("admin.toPay"), {QString::number(count), rupiah(sum)});
}

void ExpenseAdminContent::showValue(const Json& claims)
{
    Json toPay = Json::array();
    Json others = Json::array();
    qint64 sum = 0;
    for (const Json& claim : claims) {
        const qint64 amount = amountOf(claim);
        if (isToPay(claim)) {
            sum += amount;
            toPay.push_back(claim);
        } else {
            others.push_back(claim);
        }
    }
    m_toPayClaims = toPay;
    m_otherClaims = others;
    m_empty->setVisible(claims.empty());
    const bool paying = !toPay.empty();
    m_heading->setVisible(paying);
    m_rule->setVisible(paying);
    if (paying)
        m_heading->findChild<ui::AppText*>(QStringLiteral("claims-to-pay-heading"))
            ->setText(toPayText(qsizetype(toPay.size()), sum));

    const auto fill = [](const QList<ui::ListTile*>& tiles, const Json& list) {
        for (qsizetype i = 0; i < tiles.size(); ++i) {
            const Json& claim = list.at(std::size_t(i));
            const QString who = claim.contains("name") && !claim.at("name").is_null() ? textOf(claim, "name")
                                                                                     : textOf(claim, "person");
            tiles[i]->setTitle(who + kDot + rupiah(amountOf(claim)));
            tiles[i]->setSubtitle(textOf(claim, "day") + kDot + textOf(claim, "category") + kDot + claimStatus(claim));
            tiles[i]->setTappable(hasReceipt(claim));
        }
    };
    m_toPay->showKeys(person_ui::placeKeys(toPay.size()), [this](const QString& key) {
        auto* row = new ui::ListTile(QStringLiteral("receipt_long"), QString());
        row->setObjectName(QStringLiteral("claims-to-pay-row"));
        auto* pay = new ui::AppButton(tExpense(QStringLiteral("admin.markPaid")), ui::AppButtonVariant::tint,
                                      ui::AppButtonSize::small);
        pay->setObjectName(QStringLiteral("claims-mark-paid"));
        const std::size_t index = std::size_t(key.toInt());
        connect(pay, &ui::AppButton::clicked, this, [this, index] {
            if (index < m_toPayClaims.size()) {
                const Json& claim = m_toPayClaims.at(index);
                const QString who = claim.contains("name") && !claim.at("name").is_null() ? textOf(claim, "name")
                                                                                         : textOf(claim, "person");
                Q_EMIT payAsked(textOf(claim, "id"), who + kDot + rupiah(amountOf(claim)));
            }
        });
        connect(row, &ui::ListTile::clicked, this, [this, index] {
            if (index < m_toPayClaims.size() && hasReceipt(m_toPayClaims.at(index)))
                Q_EMIT receiptAsked(textOf(m_toPayClaims.at(index), "id"));
        });
        row->setTrailing(pay);
        return row;
    });
    m_others->showKeys(person_ui::placeKeys(others.size()), [this](const QString& key) {
        auto* row = new ui::ListTile(QStringLiteral("receipt_long"), QString());
        row->setObjectName(QStringLiteral("claims-other-row"));
        const std::size_t index = std::size_t(key.toInt());
        connect(row, &ui::ListTile::clicked, this, [this, index] {
            if (index < m_otherClaims.size() && hasReceipt(m_otherClaims.at(index)))
                Q_EMIT receiptAsked(textOf(m_otherClaims.at(index), "id"));
        });
        return row;
    });
    fill(toPayRows(), toPay);
    fill(otherRows(), others);
}

QList<ui::ListTile*> ExpenseAdminContent::toPayRows() const
{
    return person_ui::tileRows(m_toPay);
}

QList<ui::ListTile*> ExpenseAdminContent::otherRows() const
{
    return person_ui::tileRows(m_others);
}

ui::AppButton* ExpenseAdminContent::payButtonOf(int toPayRow) const
{
    const QList<ui::ListTile*> tiles = toPayRows();
    return toPayRow < tiles.size() ? static_cast<ui::AppButton*>(tiles[toPayRow]->trailing()) : nullptr;
}

ExpenseAdminPage::ExpenseAdminPage(std::shared_ptr<ExpenseBackend> backend, QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend))
{
    setObjectName(QStringLiteral("claims-admin-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ui::AppBar(tExpense(QStringLiteral("admin.title")));
    person_ui::backToPrevious(m_bar, this, tExpense(QStringLiteral("common.back")));
    column->addWidget(m_bar);
    std::shared_ptr<ExpenseBackend> port = m_backend;
    m_view = new ui::Watched<Json>(
        person_ui::expensePolicy(), [port] { return readClaims(port, QStringLiteral("expense.claims")); },
        m_backend->changes(), [this](std::function<void()>) {
            auto* content = new ExpenseAdminContent;
            connect(content, &ExpenseAdminContent::receiptAsked, this, &ExpenseAdminPage::openReceipt);
            connect(content, &ExpenseAdminContent::payAsked, this, &ExpenseAdminPage::markPaid);
            return content;
        });
    m_view->setObjectName(QStringLiteral("claims-admin-view"));
    column->addWidget(m_view, 1);
}

ExpenseAdminContent* ExpenseAdminPage::content() const
{
    return static_cast<ExpenseAdminContent*>(m_view->content());
}

void ExpenseAdminPage::openReceipt(const QString& id)
{
    fireAndForget(showReceiptDialog(this, m_backend, id), QStringLiteral("Receipt"));
}

void ExpenseAdminPage::markPaid(const QString& id, const QString& what)
{
    fireAndForget(runMarkPaid(QPointer<ExpenseAdminPage>(this), m_backend, id, what), QStringLiteral("Mark claim paid"));
}

QCoro::Task<void> ExpenseAdminPage::runMarkPaid(QPointer<ExpenseAdminPage> self, std::shared_ptr<ExpenseBackend> backend,
                                                QString id, QString what)
{
    // Paying is not taken back from here: it is asked first.
    auto asking = ui::showAppDialog(self, tExpense(QStringLiteral("admin.payTitle")), tExpense(QStringLiteral("admin.payText"), {what}),
                                    tExpense(QStringLiteral("admin.markPaid")), tExpense(QStringLiteral("common.cancel")));
    const bool sure = co_await std::move(asking);
    if (!sure || !self)
        co_return;
    std::function<QCoro::Task<bool>()> action = [backend, id] { return expense::markPaid(backend, id); };
    auto guarding = ui::guardValue<bool>(QPointer<QWidget>(self.data()), std::move(action), person_ui::expensePolicy());
    const std::optional<bool> pending = co_await std::move(guarding);
    if (self && pending.value_or(false))
        ui::showSnackbar(self.data(), tExpense(QStringLiteral("admin.waitingOwner")));
}

} // namespace tarvo::expense
