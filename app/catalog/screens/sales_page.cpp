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
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/scroll_column.h"

#include "core/async.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarvo::catalog {

namespace {

constexpr int kBestSellers = 5;
constexpr int kColumnWidth = 720;

ui::AppText* text(const QString& value, const theme::TextStyle& style, theme::ColorToken colour, const QString& name)
{
    auto* label = new ui::AppText(value, style, colour);
    label->setObjectName(name);
    return label;
}

// A heading over rows, in line with the rows' text.
void addHeading(QVBoxLayout* column, const QString& value, const QString& name)
{
    auto* line = new QHBoxLayout;
    line->setContentsMargins(ui::ListTile::kPaddingX, 8, 0, 0);
    line->addWidget(text(value, ui::textStyles().titleSmall, &theme::ColorTokens::foreground, name));
    column->addLayout(line);
}

} // namespace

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
    dayBox->setMaximumWidth(kColumnWidth + 32);
    auto* dayRow = new QHBoxLayout(dayBox);
    dayRow->setContentsMargins(16, 0, 16, 0);
    m_previous = new ui::AppIconButton(QStringLiteral("chevron_left"));
    m_previous->setObjectName(QStringLiteral("sales-previous"));
    m_previous->setTooltip(tCatalog(QStringLiteral("sales.previousDay")));
    m_dayText = text(QString(), ui::textStyles().titleMedium, &theme::ColorTokens::foreground, QStringLiteral("sales-day"));
    m_dayText->setAlignment(Qt::AlignCenter);
    m_next = new ui::AppIconButton(QStringLiteral("chevron_right"));
    m_next->setObjectName(QStringLiteral("sales-next"));
    m_next->setTooltip(tCatalog(QStringLiteral("sales.nextDay")));
    m_todayButton = new ui::AppButton(tCatalog(QStringLiteral("sales.today")), ui::AppButtonVariant::ghost,
                                      ui::AppButtonSize::small);
    m_todayButton->setObjectName(QStringLiteral("sales-today"));
    dayRow->addWidget(m_previous);
    dayRow->addWidget(m_dayText, 1);
    dayRow->addWidget(m_next);
    dayRow->addWidget(m_todayButton);
    auto* dayLine = new QHBoxLayout;
    dayLine->addStretch(1);
    dayLine->addWidget(dayBox, 100);
    dayLine->addStretch(1);
    column->addLayout(dayLine);
    connect(m_previous, &ui::AppIconButton::clicked, this, [this] { showDay(m_day.addDays(-1)); });
    connect(m_next, &ui::AppIconButton::clicked, this, [this] {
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
    m_scroll = new ui::ScrollColumn(kColumnWidth, 16);
    m_scroll->setObjectName(QStringLiteral("sales-scroll"));
    m_stack->addWidget(m_scroll);
    column->addWidget(body, 1);

    m_changes = connect(m_repository->changes(), &ChangeStream::changed, this, [this] { load(true); });
    redrawDayRow();
    load();
}

SalesReportView::~SalesReportView()
{
    disconnect(m_changes);
}

void SalesReportView::setBranch(AdminBranch branch)
{
    const bool other = branch.id != m_branch.id;
    m_branch = std::move(branch);
    if (other)
        load();
}

void SalesReportView::showDay(QDate day)
{
    m_day = day;
    redrawDayRow();
    load();
}

void SalesReportView::redrawDayRow()
{
    const QDate today = m_today();
    // The day in the language's long form (weekday, day, month, year), as the page has always shown it.
    m_dayText->setText(languageLocale().toString(m_day, QLocale::LongFormat));
    m_next->setEnabled(m_day < today);
    m_todayButton->setEnabled(m_day != today);
}

void SalesReportView::load(bool sameQuestion)
{
    const quint64 generation = ++m_generation;
    // Another day or branch: the spinner until its report comes. The same question asked again
    // after a notice keeps what is shown until the newer answer replaces it.
    if (!sameQuestion)
        m_stack->setCurrentIndex(0);
    fireAndForget(fetch(QPointer<SalesReportView>(this), m_repository, m_branch.id, m_day, generation),
                  QStringLiteral("Sales report"));
}

QCoro::Task<void> SalesReportView::fetch(QPointer<SalesReportView> self, std::shared_ptr<CatalogRepository> repository,
                                         QString branchId, QDate day, quint64 generation)
{
    std::optional<SalesReport> report;
    std::exception_ptr failure;
    try {
        auto asking = repository->salesReport(std::move(branchId), day);
        report = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != self->m_generation)
        co_return;
    if (report)
        self->showReport(*report);
    else
        self->showFailure(failure);
}

void SalesReportView::showFailure(std::exception_ptr failure)
{
    m_failure->setText(catalogFailureText(failure));
    m_stack->setCurrentWidget(m_failurePage);
}

void SalesReportView::showReport(const SalesReport& report)
{
    if (m_report)
        m_report->deleteLater();
    m_report = new QWidget;
    m_report->setObjectName(QStringLiteral("sales-report-body"));
    auto* column = new QVBoxLayout(m_report);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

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
    column->addWidget(card);

    if (report.sales.isEmpty()) {
        auto* none = text(tCatalog(QStringLiteral("sales.none")), ui::textStyles().bodyMedium,
                          &theme::ColorTokens::mutedForeground, QStringLiteral("sales-none"));
        none->setWrap(true);
        column->addWidget(none);
    } else {
        addHeading(column, tCatalog(QStringLiteral("sales.bestSellers")), QStringLiteral("sales-best-heading"));
        for (qsizetype i = 0; i < std::min<qsizetype>(kBestSellers, report.topProducts.size()); ++i) {
            const TopProduct& top = report.topProducts[i];
            auto* row = new ui::ListTile(QString(), top.name);
            row->setObjectName(QStringLiteral("sales-best-%1").arg(i));
            row->setDense(true);
            row->setTrailing(text(tCatalog(QStringLiteral("sales.sold"), {QString::number(top.qty)}),
                                  ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground, QString()));
            column->addWidget(row);
        }
        addHeading(column, tCatalog(QStringLiteral("sales.transactions")), QStringLiteral("sales-transactions-heading"));
        for (qsizetype i = 0; i < report.sales.size(); ++i) {
            const SaleSummary& sale = report.sales[i];
            const QString under = QStringList{formatTime(sale.at), sale.cashierName,
                                              sale.method}
                                      .join(QStringLiteral(" \u00B7 "));
            auto* row = new ui::ListTile(QString(), sale.number, under);
            row->setObjectName(QStringLiteral("sales-sale-%1").arg(i));
            row->setDense(true);
            row->setTrailing(text(pos::rupiah(sale.total), ui::textStyles().bodyLarge, &theme::ColorTokens::foreground,
                                  QString()));
            column->addWidget(row);
        }
    }
    column->addStretch(1);
    m_scroll->column()->addWidget(m_report);
    m_stack->setCurrentWidget(m_scroll);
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
    const std::optional<AdminBranch> branch = pickBranch(m_repository->branches(), m_chosen);
    if (!branch) {
        m_noBranches = new ui::AppEmptyState(QStringLiteral("store"), tCatalog(QStringLiteral("sales.title")),
                                             tCatalog(QStringLiteral("common.noBranches")));
        m_noBranches->setObjectName(QStringLiteral("sales-no-branches"));
        column->addWidget(m_noBranches, 1);
        return;
    }
    m_picker = new BranchPicker(m_repository->branches());
    m_picker->setShown(*branch);
    connect(m_picker, &BranchPicker::chosen, this, &SalesPage::chooseBranch);
    m_bar->addAction(m_picker);
    m_view = new SalesReportView(m_repository, *branch, std::move(today));
    column->addWidget(m_view, 1);
}

void SalesPage::chooseBranch(const QString& id)
{
    m_chosen = id;
    const std::optional<AdminBranch> branch = pickBranch(m_repository->branches(), m_chosen);
    if (!branch)
        return;
    m_picker->setShown(*branch);
    m_view->setBranch(*branch);
}

} // namespace tarvo::catalog

#include "moc_sales_page.cpp"
