#pragma once

#include "catalog/catalog_repository.h"

#include "core/container.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace tarvo::ui {
class AppBar;
class AppButton;
class AppEmptyState;
class AppIconButton;
class AppSpinner;
class AppText;
class TileListView;
class TileRowRef;
} // namespace tarvo::ui

namespace tarvo::catalog {

class BranchPicker;

// One branch's sales of one day, as the head reports them: the day row (back, the day, forward,
// today), the day's figures and its sales. It loads again on every "pos" change (same branch, same
// day), on every day step and when the branch changes; the report it asked for last is shown.
// When the language changes, everything it shows is written again in the new one.
class SalesReportView : public QWidget {
    Q_OBJECT
public:
    using Today = std::function<QDate()>;

    SalesReportView(std::shared_ptr<CatalogRepository> repository, AdminBranch branch, Today today = {},
                    QWidget* parent = nullptr);
    ~SalesReportView() override;

    void setBranch(AdminBranch branch);
    const QDate& day() const { return m_day; }
    void showDay(QDate day);
    int loadsStarted() const { return int(m_generation); }

    ui::AppIconButton* previousButton() const { return m_previous; }
    ui::AppIconButton* nextButton() const { return m_next; }
    ui::AppButton* todayButton() const { return m_todayButton; }
    ui::AppText* dayText() const { return m_dayText; }
    ui::AppSpinner* spinner() const { return m_spinner; }
    ui::AppText* failureText() const { return m_failure; }
    // The report's own part: null until a report has come.
    QWidget* reportWidget() const { return m_report; }
    // The best sellers and the day's sales, under their headings: a keyed list.
    ui::TileListView* list() const { return m_list; }
    QList<ui::TileRowRef> bestSellerRows() const;
    QList<ui::TileRowRef> saleRows() const;
    // The heading over the best sellers, or the line that says there are no sales; empty when
    // not shown.
    QString bestSellersHeading() const;
    QString noSalesLine() const;

private:
    void load(bool sameQuestion = false);
    void retranslate();
    void redrawDayRow();
    void showReport(const SalesReport& report);
    void fillReport(const SalesReport& report);
    void showFailure(std::exception_ptr failure);
    [[nodiscard]] static QCoro::Task<void> fetch(QPointer<SalesReportView> self, std::shared_ptr<CatalogRepository> repository,
                                                 QString branchId, QDate day, quint64 generation);

    std::shared_ptr<CatalogRepository> m_repository;
    AdminBranch m_branch;
    Today m_today;
    QDate m_day;
    quint64 m_generation = 0;
    QMetaObject::Connection m_changes;
    ui::AppIconButton* m_previous;
    ui::AppText* m_dayText;
    ui::AppIconButton* m_next;
    ui::AppButton* m_todayButton;
    QStackedLayout* m_stack;
    ui::AppSpinner* m_spinner;
    QWidget* m_failurePage;
    ui::AppText* m_failure;
    QWidget* m_reportPage;
    QVBoxLayout* m_cardBox;
    ui::TileListView* m_list;
    QWidget* m_report = nullptr;
    // What is on the screen: the last report, or the last failure (for a change of language).
    std::optional<SalesReport> m_shown;
    std::exception_ptr m_failed;
};

// The Sales section's page: the sales report of one branch (the first at first), with the branch
// picker at the end of the title bar. Its texts follow a change of language.
class SalesPage : public QWidget {
    Q_OBJECT
public:
    explicit SalesPage(Container& container, SalesReportView::Today today = {}, QWidget* parent = nullptr);

    ui::AppBar* appBar() const { return m_bar; }
    BranchPicker* branchPicker() const { return m_picker; }
    SalesReportView* reportView() const { return m_view; }
    ui::AppEmptyState* noBranches() const { return m_noBranches; }
    void chooseBranch(const QString& id);

private:
    void retranslate();

    std::shared_ptr<CatalogRepository> m_repository;
    std::optional<QString> m_chosen;
    ui::AppBar* m_bar;
    BranchPicker* m_picker = nullptr;
    SalesReportView* m_view = nullptr;
    ui::AppEmptyState* m_noBranches = nullptr;
};

} // namespace tarvo::catalog
