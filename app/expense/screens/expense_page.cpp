/*
 * Shows two claim lists, the member's own and everyone's, and starts the actions on them. In both
 * pages a Watched view reads the list through the backend and passes it to a content widget, whose
 * showValue() turns claims into keyed rows. A tap comes back from the list as a row key, which the
 * content turns into a signal carrying the claim's id; the page answers it with a dialog or a
 * command. The own list uses the bare claim id as key, while everyone's list puts a section prefix
 * before it, which claimOf() takes off again.
 */
#include "expense/screens/expense_page.h"
#include "expense/expense_log.h"
#include "expense/screens/person_feature.h"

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
#include "ui/extended_fab.h"
#include "ui/guard.h"
#include "ui/section_navigator.h"
#include "ui/snackbar.h"
#include "ui/tile_list_view.h"

#include "core/async.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace tarvo::expense {

namespace {

const QString kEmpty = QStringLiteral("empty");
// Prefixes of the row keys in everyone's list: claim "c1" is "pay:c1" while it waits for payment
// and "claim:c1" otherwise. Neither may be the start of the other or of another row's key, because
// claimOf() and the row lookups tell the sections apart by them.
const QString kToPay = QStringLiteral("pay:");
const QString kOther = QStringLiteral("claim:");
const QString kHeading = QStringLiteral("heading:to-pay");

} // namespace

ClaimsContent::ClaimsContent(QWidget* parent) : ui::WatchedContent<QList<ExpenseClaim>>(parent)
{
    setObjectName(QStringLiteral("claims-content"));
    m_list = person_ui::recordList(this, QStringLiteral("claims-list"), person_ui::kFloatingButtonGap);
    // The key can go out unchanged as the claim's id, since showValue() uses the id as the row
    // key.
    connect(m_list, &ui::TileListView::actionActivated, this, [this](const QString& key) { Q_EMIT receiptAsked(key); });
}

void ClaimsContent::showValue(const QList<ExpenseClaim>& claims)
{
    QList<ui::KeyedRow> rows;
    // One more than the claims, for the note that stands in for an empty list.
    rows.reserve(claims.size() + 1);
    if (claims.isEmpty())
        rows.append(ui::noteRow(kEmpty, tExpense(QStringLiteral("common.none"))));
    for (const ExpenseClaim& claim : claims) {
        const ClaimLines lines = ownClaimLines(claim);
        ui::KeyedRow row = ui::tileRow(claim.id, lines.title, lines.details);
        row.data.insert(ui::TileIconRole, QStringLiteral("receipt_long"));
        // Without a receipt the row gets no action button, so receiptAsked comes from claims that
        // have one.
        if (claim.receipt) {
            row.data.insert(ui::TileActionRole, tExpense(QStringLiteral("receipt.title")));
            row.data.insert(ui::TileActionIconRole, QStringLiteral("image"));
        }
        rows.append(row);
    }
    m_list->showRows(std::move(rows));
}

QList<ui::TileRowRef> ClaimsContent::rows() const
{
    return m_list->tiles();
}

bool ClaimsContent::showsEmptyLine() const
{
    return m_list->note().has_value();
}

// The backend is read first because the bar's button, the reader and the view below all depend on
// it.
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
    // For members who cannot manage claims the button is not made, and everyoneButton() returns
    // null.
    if (m_backend->canManage()) {
        m_everyone = new ui::AppIconButton(QStringLiteral("groups"));
        m_everyone->setObjectName(QStringLiteral("claims-everyone"));
        m_everyone->setTooltip(tExpense(QStringLiteral("page.everyone")));
        connect(m_everyone, &ui::AppIconButton::clicked, this, &ExpensePage::openEveryone);
        m_bar->addAction(m_everyone);
    }
    // The reader captures this copy instead of the page, so it holds the backend by itself.
    std::shared_ptr<ExpenseBackend> backend = m_backend;
    m_view = new ui::Watched<QList<ExpenseClaim>>(
        person_ui::headPolicy(expenseFailures), [backend] { return readClaims(backend, QStringLiteral("expense.me")); },
        m_backend->changes(), [this](std::function<void()>) {
            // Connected here because the content is made by the view, not by the page; a content
            // made anew is wired up again.
            auto* content = new ClaimsContent;
            connect(content, &ClaimsContent::receiptAsked, this, &ExpensePage::openReceipt);
            return content;
        });
    m_view->setObjectName(QStringLiteral("claims-view"));
    column->addWidget(m_view, 1);
    // Not in the layout: it is a child of the page, created after the view so that it lies above
    // it, and placeButton() positions it.
    m_new = new ui::ExtendedFab(QStringLiteral("add"), tExpense(QStringLiteral("page.new")), this);
    m_new->setObjectName(QStringLiteral("claims-new"));
    connect(m_new, &ui::ExtendedFab::clicked, this, &ExpensePage::newClaim);
    placeButton();
}

ClaimsContent* ExpensePage::content() const
{
    // The cast holds because the builder given to m_view makes nothing but ClaimsContent.
    return static_cast<ClaimsContent*>(m_view->content());
}

void ExpensePage::newClaim()
{
    // The form's answer is dropped: this page does nothing itself when a claim was sent.
    fireAndForget(showClaimForm(this, m_backend, m_picker).then([](bool) {}), QStringLiteral("New claim"));
}

void ExpensePage::openEveryone()
{
    // Outside a section navigator there is nowhere to push the page, and the tap does nothing.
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
    // The floating button does not follow a layout, so it is placed again at each new size.
    placeButton();
}

void ExpensePage::placeButton()
{
    person_ui::placeFloatingButton(this, m_new);
}

ExpenseAdminContent::ExpenseAdminContent(QWidget* parent) : ui::WatchedContent<QList<ExpenseClaim>>(parent)
{
    setObjectName(QStringLiteral("claims-admin-content"));
    m_list = person_ui::recordList(this, QStringLiteral("claims-admin-list"));
    // Here the row itself opens the receipt, because the action button is taken by "Mark as paid".
    connect(m_list, &ui::TileListView::rowActivated, this, [this](const QString& key) {
        const ExpenseClaim* claim = claimOf(key);
        if (claim && claim->receipt)
            Q_EMIT receiptAsked(claim->id);
    });
    connect(m_list, &ui::TileListView::actionActivated, this, [this](const QString& key) {
        if (const ExpenseClaim* claim = claimOf(key))
            Q_EMIT payAsked(claim->id, everyoneClaimLines(*claim).title);
    });
}

// The pointer leads into m_claims and holds until the next showValue() replaces that list. Null
// for the heading, the divider and the note, and for an id that is no longer in the list.
const ExpenseClaim* ExpenseAdminContent::claimOf(const QString& key) const
{
    // A row's key is its section's prefix and the claim's id; a tap looks the claim up, so a
    // reload keeps no index of its own.
    QStringView id;
    // "pay:c1" loses its 4 leading characters and leaves "c1"; the view points into `key`, so
    // nothing is copied.
    if (key.startsWith(kToPay))
        id = QStringView(key).mid(kToPay.size());
    else if (key.startsWith(kOther))
        id = QStringView(key).mid(kOther.size());
    else
        return nullptr;
    for (const ExpenseClaim& claim : m_claims) {
        if (claim.id == id)
            return &claim;
    }
    return nullptr;
}

// The count comes before the sum, as the text's %1 and %2 expect in both languages.
QString ExpenseAdminContent::toPayText(qsizetype count, qint64 sum)
{
    return tExpense(QStringLiteral("admin.toPay"), {QString::number(count), rupiah(sum)});
}

void ExpenseAdminContent::showValue(const QList<ExpenseClaim>& claims)
{
    const auto rowOf = [](const QString& key, const ExpenseClaim& claim) {
        const ClaimLines lines = everyoneClaimLines(claim);
        ui::KeyedRow row = ui::tileRow(key, lines.title, lines.details);
        row.data.insert(ui::TileIconRole, QStringLiteral("receipt_long"));
        return row;
    };
    // Stored before the rows are shown, so that a tap on a new row finds its claim.
    m_claims = claims;
    qsizetype toPay = 0;
    qint64 sum = 0;
    // Counted in a pass of its own because the heading, which carries the totals, comes before the
    // rows: approved unpaid claims of 45000 and 30000 give 2 and 75000.
    for (const ExpenseClaim& claim : claims) {
        if (claim.isToPay()) {
            ++toPay;
            sum += claim.amount;
        }
    }
    // The claims waiting for their payment first, under their heading and count, then the rest.
    QList<ui::KeyedRow> rows;
    // Room for the rows that are not claims: a heading and a divider, or the note of an empty
    // list.
    rows.reserve(claims.size() + 3);
    if (claims.isEmpty())
        rows.append(ui::noteRow(kEmpty, tExpense(QStringLiteral("common.none"))));
    // With nothing to pay, the heading and the divider are both left out.
    if (toPay > 0) {
        rows.append(ui::headingRow(kHeading, toPayText(toPay, sum)));
        const QString markPaid = tExpense(QStringLiteral("admin.markPaid"));
        for (const ExpenseClaim& claim : claims) {
            if (!claim.isToPay())
                continue;
            ui::KeyedRow row = rowOf(kToPay + claim.id, claim);
            row.data.insert(ui::TileActionRole, markPaid);
            rows.append(std::move(row));
        }
        rows.append(ui::dividerRow(QStringLiteral("rule:to-pay")));
    }
    // The exact opposite of the test above, so a claim appears in one section and never in both.
    // Within a section the order of the answer is kept.
    for (const ExpenseClaim& claim : claims) {
        if (!claim.isToPay())
            rows.append(rowOf(kOther + claim.id, claim));
    }
    m_list->showRows(std::move(rows));
}

QList<ui::TileRowRef> ExpenseAdminContent::toPayRows() const
{
    return person_ui::tilesWithPrefix(m_list, kToPay);
}

QList<ui::TileRowRef> ExpenseAdminContent::otherRows() const
{
    return person_ui::tilesWithPrefix(m_list, kOther);
}

QString ExpenseAdminContent::toPayHeading() const
{
    // No row with this key means no claim is waiting for payment, which reads as an empty text.
    const std::optional<int> row = m_list->keyedModel()->rowOf(kHeading);
    return row ? m_list->keyedModel()->index(*row).data().toString() : QString();
}

bool ExpenseAdminContent::showsEmptyLine() const
{
    return m_list->note().has_value();
}

// Built like ExpensePage, but reads "expense.claims" and takes the backend from the page that
// opened it rather than from the container.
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
    m_view = new ui::Watched<QList<ExpenseClaim>>(
        person_ui::headPolicy(expenseFailures), [port] { return readClaims(port, QStringLiteral("expense.claims")); },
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
    // The builder above makes only ExpenseAdminContent, which this cast relies on.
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

// The id and the text are copies: the list may be reloaded, and the claim they came from replaced,
// while the question is open.
QCoro::Task<void> ExpenseAdminPage::runMarkPaid(QPointer<ExpenseAdminPage> self, std::shared_ptr<ExpenseBackend> backend,
                                                QString id, QString what)
{
    // Paying is not taken back from here: it is asked first.
    auto asking = ui::showAppDialog(self, tExpense(QStringLiteral("admin.payTitle")), tExpense(QStringLiteral("admin.payText"), {what}),
                                    tExpense(QStringLiteral("admin.markPaid")), tExpense(QStringLiteral("common.cancel")));
    const bool sure = co_await std::move(asking);
    // Stops on a refusal, and also when the page went away while the question was open; nothing
    // has been sent by then.
    if (!sure || !self)
        co_return;
    // Qualified because the plain name would find the page's own markPaid(), which asks the
    // question.
    std::function<QCoro::Task<bool>()> action = [backend, id] { return expense::markPaid(backend, id); };
    auto guarding = ui::guardValue<bool>(QPointer<QWidget>(self.data()), std::move(action), person_ui::headPolicy(expenseFailures));
    const std::optional<bool> pending = co_await std::move(guarding);
    // True means the payment still needs the owner's approval, and the member is told so. False,
    // or no value from the guard, shows no message here.
    if (self && pending.value_or(false))
        ui::showSnackbar(self.data(), tExpense(QStringLiteral("admin.waitingOwner")));
}

} // namespace tarvo::expense
