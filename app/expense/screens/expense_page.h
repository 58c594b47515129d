#pragma once

#include "expense/expense_backend.h"
#include "expense/expense_records.h"
#include "ui/watched.h"

#include "core/container.h"

#include <QHash>
#include <QWidget>

#include <memory>

namespace tarvo::ui {
class AppBar;
class AppButton;
class AppIconButton;
class ExtendedFab;
class TileListView;
class TileRowRef;
} // namespace tarvo::ui

namespace tarvo::expense {

// The member's claims, each with its amount, what it was for, its day and its status, and a
// button to its receipt photo when it has one.
class ClaimsContent : public ui::WatchedContent<QList<ExpenseClaim>> {
    Q_OBJECT
public:
    explicit ClaimsContent(QWidget* parent = nullptr);
    void showValue(const QList<ExpenseClaim>& claims) override;
    ui::TileListView* list() const { return m_list; }
    QList<ui::TileRowRef> rows() const;
    bool showsEmptyLine() const;

Q_SIGNALS:
    void receiptAsked(const QString& id);

private:
    ui::TileListView* m_list;
};

// The Claims section's page: the member's claims, a floating button for a new claim and, for
// owners and admins, a button to everyone's claims.
class ExpensePage : public QWidget {
    Q_OBJECT
public:
    explicit ExpensePage(Container& container, QWidget* parent = nullptr);

    ui::Watched<QList<ExpenseClaim>>* view() const { return m_view; }
    ui::AppBar* appBar() const { return m_bar; }
    ui::ExtendedFab* newButton() const { return m_new; }
    ui::AppIconButton* everyoneButton() const { return m_everyone; }
    ClaimsContent* content() const;

    void newClaim();
    void openEveryone();
    void openReceipt(const QString& id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButton();

    std::shared_ptr<ExpenseBackend> m_backend;
    std::shared_ptr<ReceiptPicker> m_picker;
    ui::AppBar* m_bar;
    ui::AppIconButton* m_everyone = nullptr;
    ui::Watched<QList<ExpenseClaim>>* m_view;
    ui::ExtendedFab* m_new;
};

// Everyone's claims, for owners and admins: the approved ones still to pay first, under their
// count and sum, each with "Mark as paid"; then the others. A row with a receipt opens it.
class ExpenseAdminContent : public ui::WatchedContent<QList<ExpenseClaim>> {
    Q_OBJECT
public:
    explicit ExpenseAdminContent(QWidget* parent = nullptr);
    void showValue(const QList<ExpenseClaim>& claims) override;
    ui::TileListView* list() const { return m_list; }
    QList<ui::TileRowRef> toPayRows() const;
    QList<ui::TileRowRef> otherRows() const;
    // The heading over the claims to pay; empty while none is to pay.
    QString toPayHeading() const;
    bool showsEmptyLine() const;

    // "To pay: 2 · Rp 75.000" / "2 untuk dibayar · Rp 75.000".
    static QString toPayText(qsizetype count, qint64 sum);

Q_SIGNALS:
    void receiptAsked(const QString& id);
    // `what` names the claim for the question that comes first: who, and how much.
    void payAsked(const QString& id, const QString& what);

private:
    ui::TileListView* m_list;
    const ExpenseClaim* claimOf(const QString& key) const;

    QList<ExpenseClaim> m_claims;
};

class ExpenseAdminPage : public QWidget {
    Q_OBJECT
public:
    explicit ExpenseAdminPage(std::shared_ptr<ExpenseBackend> backend, QWidget* parent = nullptr);

    ui::Watched<QList<ExpenseClaim>>* view() const { return m_view; }
    ui::AppBar* appBar() const { return m_bar; }
    ExpenseAdminContent* content() const;

    // Asks first, then marks the claim paid.
    void markPaid(const QString& id, const QString& what);
    void openReceipt(const QString& id);

private:
    [[nodiscard]] static QCoro::Task<void> runMarkPaid(QPointer<ExpenseAdminPage> self,
                                                       std::shared_ptr<ExpenseBackend> backend, QString id, QString what);

    std::shared_ptr<ExpenseBackend> m_backend;
    ui::AppBar* m_bar;
    ui::Watched<QList<ExpenseClaim>>* m_view;
};

} // namespace tarvo::expense
