/*
 * Shows one branch's sales for one day, with a page around it that picks the branch. User steps, a
 * branch change and change notices from the repository all end in load, which numbers the request
 * and starts fetch; the answer is drawn only if its number is still the latest. A stacked layout
 * switches between spinner, failure and report, and the last answer is kept so that a language
 * change can write it again without asking the head. The page builds the picker and the report
 * view only when there is a branch to show.
 */
#include "catalog/screens/sales_page.h"

#include "catalog/catalog_strings.h"
#include "catalog/screens/branch_picker.h"
#include "catalog/screens/catalog_failures.h"
#include "core/local_dates.h"
#include "pos/labels.h"
#include "pos/money.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_card.h"
#include "ui/app_empty_state.h"
#include "ui/app_icon_button.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "person_ui/list_parts.h"
#include "ui/paint.h"
#include "ui/tile_list_view.h"

#include "core/async.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarvo::catalog {

namespace {

// Upper limit only: a day with three top products gets three rows.
constexpr int kBestSellers = 5;
// Widest the figures may grow, in pixels; the day row uses the same number plus its own margins.
constexpr int kColumnWidth = 720;

// The label is made without a parent, so the caller has to put it in a layout that will own it.
ui::AppText* text(const QString& value, const theme::TextStyle& style, theme::ColorToken colour, const QString& name)
{
    auto* label = new ui::AppText(value, style, colour);
    label->setObjectName(name);
    return label;
}

// A payment method as a cashier reads it ("Cash", "Tunai"); a method this program does not know
// stays as the head sent it.
QString methodLabel(const QString& method)
{
    // An unknown name gives an empty optional here, and the raw text is then used, so the row
    // still names a method.
    const std::optional<pos::PosPaymentMethod> known = pos::paymentMethodFromName(method);
    return known ? pos::paymentMethodLabel(*known) : method;
}

// Row keys carry their kind in front, so a sale numbered 17 has the key "sale:17" and
// bestSellerRows and saleRows can pick their own rows out of the one list.
const QString kBestPrefix = QStringLiteral("best:");
const QString kSalePrefix = QStringLiteral("sale:");
// The heading and note keys start with a control character, so a search by either prefix does not
// match them.
const QString kBestHeading = QStringLiteral("\u0001best");
const QString kSalesHeading = QStringLiteral("\u0001sales");
const QString kNoSales = QStringLiteral("\u0001none");

// A sale's row: its number; its local time of day, its cashier and its payment method as the
// program labels it in the reader's language; its total at the end.
ui::KeyedRow saleRow(const SaleSummary& sale)
{
    ui::KeyedRow row = ui::tileRow(kSalePrefix + sale.number, sale.number,
                                   QStringList{formatTime(sale.at), sale.cashierName, methodLabel(sale.method)}.join(QStringLiteral(" \u00B7 ")));
    row.data.insert(ui::TileTrailingRole, pos::rupiah(sale.total));
    return row;
}

ui::KeyedRow bestSellerRow(const TopProduct& top)
{
    // The product's name serves as both key and title, since the key needs only the prefix added
    // to it.
    ui::KeyedRow row = ui::tileRow(kBestPrefix + top.name, top.name);
    row.data.insert(ui::TileTrailingRole, tCatalog(QStringLiteral("sales.sold"), {QString::number(top.qty)}));
    return row;
}

} // namespace

// m_day is initialised by calling m_today, so m_today must stay declared before it in the class.
// An empty function is replaced by the local date first, which lets the rest of the class call
// m_today without a check.
SalesReportView::SalesReportView(std::shared_ptr<CatalogRepository> repository, AdminBranch branch, Today today,
                                 QWidget* parent)
    : QWidget(parent), m_repository(std::move(repository)), m_branch(std::move(branch)),
      m_today(today ? std::move(today) : Today([] { return localToday(); })), m_day(m_today())
{
    setObjectName(QStringLiteral("sales-report"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);

    // The day row stands over the report's column.
    auto* dayBox = new QWidget;
    // The 32 makes up for the 16 pixel margins on both sides: 752 minus 32 leaves 720, so the
    // row's content lines up with the card below.
    dayBox->setMaximumWidth(kColumnWidth + 32);
    auto* dayRow = new QHBoxLayout(dayBox);
    dayRow->setContentsMargins(16, 0, 16, 0);
    m_previous = new ui::AppIconButton(QStringLiteral("chevron_left"));
    m_previous->setObjectName(QStringLiteral("sales-previous"));
    m_dayText = text(QString(), ui::textStyles().titleMedium, &theme::ColorTokens::foreground, QStringLiteral("sales-day"));
    m_dayText->setAlignment(Qt::AlignCenter);
    m_next = new ui::AppIconButton(QStringLiteral("chevron_right"));
    m_next->setObjectName(QStringLiteral("sales-next"));
    m_todayButton = new ui::AppButton(QString(), ui::AppButtonVariant::ghost, ui::AppButtonSize::small);
    m_todayButton->setObjectName(QStringLiteral("sales-today"));
    dayRow->addWidget(m_previous);
    dayRow->addWidget(m_dayText, 1);
    dayRow->addWidget(m_next);
    dayRow->addWidget(m_todayButton);
    auto* dayLine = new QHBoxLayout;
    dayLine->addStretch(1);
    // A stretch of 100 against 1 and 1 gives the box nearly all the width until it reaches its
    // maximum; what is left over is then shared by both sides, which centres it.
    dayLine->addWidget(dayBox, 100);
    dayLine->addStretch(1);
    column->addLayout(dayLine);
    connect(m_previous, &ui::AppIconButton::clicked, this, [this] { showDay(m_day.addDays(-1)); });
    connect(m_next, &ui::AppIconButton::clicked, this, [this] {
        // The date is asked again at the click, because the button's enabled state dates from the
        // last redraw. This keeps the step from going past today.
        if (m_day < m_today())
            showDay(m_day.addDays(1));
    });
    connect(m_todayButton, &ui::AppButton::clicked, this, [this] { showDay(m_today()); });

    auto* body = new QWidget;
    m_stack = new QStackedLayout(body);
    auto* spinnerPage = new QWidget;
    auto* spinnerColumn = new QVBoxLayout(spinnerPage);
    m_spinner = new ui::AppSpinner;
    m_spinner->setObjectName(QStringLiteral("sales-spinner"));
    spinnerColumn->addWidget(m_spinner, 0, Qt::AlignCenter);
    // The spinner page must be added first: load shows it by index 0, while the other two pages
    // are shown by pointer.
    m_stack->addWidget(spinnerPage);
    m_failurePage = new QWidget;
    auto* failureColumn = new QVBoxLayout(m_failurePage);
    failureColumn->setContentsMargins(24, 24, 24, 24);
    m_failure = text(QString(), ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground,
                     QStringLiteral("sales-failure"));
    m_failure->setWrap(true);
    m_failure->setAlignment(Qt::AlignCenter);
    failureColumn->addWidget(m_failure, 0, Qt::AlignCenter);
    m_stack->addWidget(m_failurePage);
    // The day's figures stand over the list of its best sellers and sales.
    m_reportPage = new QWidget;
    m_reportPage->setObjectName(QStringLiteral("sales-report-page"));
    auto* reportColumn = new QVBoxLayout(m_reportPage);
    reportColumn->setContentsMargins(0, 0, 0, 0);
    reportColumn->setSpacing(0);
    auto* cardLine = new QHBoxLayout;
    cardLine->setContentsMargins(16, 8, 16, 0);
    cardLine->addStretch(1);
    auto* cardHolder = new QWidget;
    cardHolder->setMaximumWidth(kColumnWidth);
    // The vertical Maximum policy stops the card's holder from growing beyond its size hint, so
    // the spare height goes to the list.
    cardHolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_cardBox = new QVBoxLayout(cardHolder);
    m_cardBox->setContentsMargins(0, 0, 0, 0);
    cardLine->addWidget(cardHolder, 100);
    cardLine->addStretch(1);
    reportColumn->addLayout(cardLine);
    auto* listBox = new QWidget;
    m_list = person_ui::recordList(listBox, QStringLiteral("sales-list"), 16);
    reportColumn->addWidget(listBox, 1);
    m_stack->addWidget(m_reportPage);
    column->addWidget(body, 1);

    // A notice asks the same question again, hence true: the shown report stays up while the new
    // one is fetched. The connection is kept for the destructor.
    m_changes = connect(m_repository->changes(), &ChangeStream::changed, this, [this] { load(true); });
    connect(&LanguageNotifier::instance(), &LanguageNotifier::languageChanged, this, &SalesReportView::retranslate);
    // Several labels were made with empty text, and this fills them. It touches the buttons, the
    // list and the day row, so it must come after all of them are built.
    retranslate();
    load();
}

void SalesReportView::retranslate()
{
    m_previous->setTooltip(tCatalog(QStringLiteral("sales.previousDay")));
    m_next->setTooltip(tCatalog(QStringLiteral("sales.nextDay")));
    m_todayButton->setLabel(tCatalog(QStringLiteral("sales.today")));
    m_list->setAccessibleName(tCatalog(QStringLiteral("sales.transactions")));
    // The date's wording depends on the language too, so the day row is written again with the
    // labels.
    redrawDayRow();
    // What the last answer gave, written again; the shown page stays (a spinner stays a spinner).
    if (m_shown)
        fillReport(*m_shown);
    if (m_failed)
        m_failure->setText(catalogFailureText(m_failed));
}

SalesReportView::~SalesReportView()
{
    // The base class would drop this connection only after the members of this class are gone.
    // Cutting it first means a notice cannot start load on a half destroyed view.
    disconnect(m_changes);
}

void SalesReportView::setBranch(AdminBranch branch)
{
    // Compared before the move, while m_branch still holds the old value. The same id with other
    // details replaces the stored branch but starts no load.
    const bool other = branch.id != m_branch.id;
    m_branch = std::move(branch);
    if (other)
        load();
}

void SalesReportView::showDay(QDate day)
{
    // The day is set first because both calls below read m_day. There is no upper limit here; the
    // forward button checks against today before calling.
    m_day = day;
    redrawDayRow();
    load();
}

void SalesReportView::redrawDayRow()
{
    // Read once so both buttons judge by the same date. If today is the 10th, the 9th enables
    // both, the 10th disables both, and the 11th enables only the today button.
    const QDate today = m_today();
    // The day in the language's long form (weekday, day, month, year), as the page has always shown it.
    m_dayText->setText(languageLocale().toString(m_day, QLocale::LongFormat));
    m_next->setEnabled(m_day < today);
    m_todayButton->setEnabled(m_day != today);
}

void SalesReportView::load(bool sameQuestion)
{
    // The first load gets 1. Two quick steps back then start 2 and 3, and whichever order the
    // answers come in, only the one carrying 3 is drawn.
    const quint64 generation = ++m_generation;
    // Another day or branch: the spinner until its report comes. The same question asked again
    // after a notice keeps what is shown until the newer answer replaces it.
    if (!sameQuestion)
        m_stack->setCurrentIndex(0);
    // The coroutine is static and takes everything by value, so it holds its own copies and a
    // share of the repository even if the view is destroyed while it waits.
    fireAndForget(fetch(QPointer<SalesReportView>(this), m_repository, m_branch.id, m_day, generation),
                  QStringLiteral("Sales report"));
}

QCoro::Task<void> SalesReportView::fetch(QPointer<SalesReportView> self, std::shared_ptr<CatalogRepository> repository,
                                         QString branchId, QDate day, quint64 generation)
{
    // Exactly one of these two is set after the try block, which is what the choice at the end
    // relies on.
    std::optional<SalesReport> report;
    std::exception_ptr failure;
    try {
        // The call stands inside the try along with the await, so an exception from either one
        // becomes the failure that is shown.
        auto asking = repository->salesReport(std::move(branchId), day);
        report = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    // The view may have been destroyed during the await, so the pointer is tested before its
    // generation is read. An outdated failure is dropped here just like an outdated report.
    if (!self || generation != self->m_generation)
        co_return;
    if (report)
        self->showReport(*report);
    else
        self->showFailure(failure);
}

void SalesReportView::showFailure(std::exception_ptr failure)
{
    // At most one of m_failed and m_shown is set, so retranslate rewrites only the latest outcome.
    // A failed reload after a notice also replaces the report that was on screen.
    m_failed = failure;
    m_shown.reset();
    m_failure->setText(catalogFailureText(failure));
    m_stack->setCurrentWidget(m_failurePage);
}

void SalesReportView::showReport(const SalesReport& report)
{
    m_shown = report;
    m_failed = nullptr;
    // Filling is separate from switching the page, because retranslate fills too and must not
    // bring the report forward while the spinner is up.
    fillReport(report);
    m_stack->setCurrentWidget(m_reportPage);
}

void SalesReportView::fillReport(const SalesReport& report)
{
    // deleteLater waits for the event loop, so the old card is hidden at once; otherwise it would
    // stand beside the new one in the box until then.
    if (m_report) {
        m_report->hide();
        m_report->deleteLater();
    }
    auto* figures = new QWidget;
    auto* figuresColumn = new QVBoxLayout(figures);
    figuresColumn->setContentsMargins(0, 0, 0, 0);
    figuresColumn->setSpacing(4);
    figuresColumn->addWidget(text(tCatalog(QStringLiteral("sales.label")), ui::textStyles().labelMedium,
                                  &theme::ColorTokens::mutedForeground, QStringLiteral("sales-label")));
    figuresColumn->addWidget(text(pos::rupiah(report.total), ui::textStyles().headlineMedium, &theme::ColorTokens::foreground,
                                  QStringLiteral("sales-total")));
    figuresColumn->addWidget(text(tCatalog(QStringLiteral("sales.transactionCount"), {QString::number(report.saleCount)}),
                                  ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground,
                                  QStringLiteral("sales-count")));
    auto* methods = new QHBoxLayout;
    methods->setSpacing(16);
    // These three methods have a fixed place and order. One missing from the report shows as zero,
    // so a day with only cash sales still lists card and qris; a method outside this table gets no
    // figure here.
    const std::pair<const char*, const char*> methodKeys[] = {{"cash", "sales.cash"}, {"card", "sales.card"}, {"qris", "sales.qris"}};
    for (const auto& [method, key] : methodKeys) {
        auto* amount = text(tCatalog(QString::fromLatin1(key), {pos::rupiah(report.byMethod.value(QString::fromLatin1(method), 0))}),
                            ui::textStyles().bodyMedium, &theme::ColorTokens::foreground,
                            QStringLiteral("sales-method-") + QString::fromLatin1(method));
        amount->setWrap(true);
        methods->addWidget(amount, 1);
    }
    figuresColumn->addLayout(methods);
    auto* card = new ui::AppCard(figures);
    card->setObjectName(QStringLiteral("sales-card"));
    card->setPadding(16);
    // Remembered so that the next fill can remove this card, and so that reportWidget can hand it
    // out.
    m_report = card;
    m_cardBox->addWidget(card);

    QList<ui::KeyedRow> rows;
    // The list of sales alone decides: when it is empty, one note replaces both headings, and the
    // top products are not looked at.
    if (report.sales.isEmpty()) {
        rows.append(ui::noteRow(kNoSales, tCatalog(QStringLiteral("sales.none"))));
    } else {
        // Room for the most rows there can be: 8 sales with 5 best sellers and 2 headings make 15.
        rows.reserve(report.sales.size() + kBestSellers + 2);
        rows.append(ui::headingRow(kBestHeading, tCatalog(QStringLiteral("sales.bestSellers"))));
        // The products are taken from the front in the order the report gives them; nothing is
        // sorted here.
        for (qsizetype i = 0; i < std::min<qsizetype>(kBestSellers, report.topProducts.size()); ++i)
            rows.append(bestSellerRow(report.topProducts[i]));
        rows.append(ui::headingRow(kSalesHeading, tCatalog(QStringLiteral("sales.transactions"))));
        for (const SaleSummary& sale : report.sales)
            rows.append(saleRow(sale));
    }
    m_list->showRows(std::move(rows));
}

QList<ui::TileRowRef> SalesReportView::bestSellerRows() const
{
    return person_ui::tilesWithPrefix(m_list, kBestPrefix);
}

QList<ui::TileRowRef> SalesReportView::saleRows() const
{
    return person_ui::tilesWithPrefix(m_list, kSalePrefix);
}

QString SalesReportView::bestSellersHeading() const
{
    // On a day without sales the heading row is absent, so the lookup finds nothing and the result
    // is an empty string.
    const std::optional<int> row = m_list->keyedModel()->rowOf(kBestHeading);
    return row ? m_list->keyedModel()->index(*row).data().toString() : QString();
}

QString SalesReportView::noSalesLine() const
{
    const std::optional<ui::TileRowRef> note = m_list->note();
    return note ? note->title() : QString();
}

SalesPage::SalesPage(Container& container, SalesReportView::Today today, QWidget* parent)
    : QWidget(parent), m_repository(container.readShared(catalogRepositoryProvider))
{
    setObjectName(QStringLiteral("sales-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ui::AppBar(tCatalog(QStringLiteral("sales.title")));
    column->addWidget(m_bar);
    // m_chosen is still empty at this point, so pickBranch decides without a choice by the user.
    const std::optional<AdminBranch> branch = pickBranch(m_repository->branches(), m_chosen);
    if (!branch) {
        m_noBranches = new ui::AppEmptyState(QStringLiteral("store"), tCatalog(QStringLiteral("sales.title")),
                                             tCatalog(QStringLiteral("common.noBranches")));
        m_noBranches->setObjectName(QStringLiteral("sales-no-branches"));
        column->addWidget(m_noBranches, 1);
        connect(&LanguageNotifier::instance(), &LanguageNotifier::languageChanged, this, &SalesPage::retranslate);
        // Leaving here keeps m_picker and m_view null, so users of branchPicker and reportView
        // must allow for that on a page without branches.
        return;
    }
    m_picker = new BranchPicker(m_repository->branches());
    m_picker->setShown(*branch);
    connect(m_picker, &BranchPicker::chosen, this, &SalesPage::chooseBranch);
    m_bar->addAction(m_picker);
    m_view = new SalesReportView(m_repository, *branch, std::move(today));
    column->addWidget(m_view, 1);
    connect(&LanguageNotifier::instance(), &LanguageNotifier::languageChanged, this, &SalesPage::retranslate);
}

void SalesPage::retranslate()
{
    m_bar->setTitle(tCatalog(QStringLiteral("sales.title")));
    // Set only when the page was built without a branch. The report view is not handled here
    // because it listens for the language change itself.
    if (m_noBranches) {
        m_noBranches->setTitle(tCatalog(QStringLiteral("sales.title")));
        m_noBranches->setMessage(tCatalog(QStringLiteral("common.noBranches")));
    }
}

void SalesPage::chooseBranch(const QString& id)
{
    // The choice is stored before the lookup because pickBranch takes it as input. It stays stored
    // even when no branch is found and the shown one is left as it was.
    m_chosen = id;
    const std::optional<AdminBranch> branch = pickBranch(m_repository->branches(), m_chosen);
    if (!branch)
        return;
    m_picker->setShown(*branch);
    // The view compares ids itself, so choosing the branch already shown starts no new load.
    m_view->setBranch(*branch);
}

} // namespace tarvo::catalog

#include "moc_sales_page.cpp"
