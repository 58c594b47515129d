#pragma once

#include "expense/expense_backend.h"
#include "ui/watched.h"

#include "core/container.h"

#include <QWidget>

#include <memory>

namespace tarvo::ui {
class AppBar;
class AppButton;
class AppIconButton;
class ExtendedFab;
class KeyedColumn;
class ListTile;
class ScrollColumn;
} // namespace tarvo::ui

namespace tarvo::expense {

// The member's claims, each with its amount, what it was for, its day and its status, and a
// button to its receipt photo when it has one.
class ClaimsContent : public ui::WatchedContent<Json> {
    Q_OBJECT
public:
    explicit ClaimsContent(QWidget* parent = nullptr);
    void showValue(const Json& claims) override;
    QList<ui::ListTile*> rows() const;
    QWidget* emptyLine() const { return m_empty; }
    // The receipt button of a row; null when the claim has no receipt.
    ui::AppIconButton* receiptButtonOf(int row) const;

Q_SIGNALS:
    void receiptAsked(const QString& id);

private:
    ui::KeyedColumn* m_rows;
    QWidget* m_empty;
    Json m_claims = Json::array();
};

// The Claims section's page: the member's claims, a floating button for a new claim and, for
// owners and admins, a button to everyone's claims.
class ExpensePage : public QWidget {
    Q_OBJECT
public:
    explicit ExpensePage(Container& container, QWidget* parent = nullptr);

    ui::Watched<Json>* view() const { return m_view; }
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
    ui::Watched<Json>* m_view;
    ui::ExtendedFab* m_new;
};

// Everyone's claims, for owners and admins: the approved ones still to pay first, under their
// count and sum, each with "Mark as paid"; then the others. A row with a receipt opens it.
class ExpenseAdminContent : public ui::WatchedContent<Json> {
    Q_OBJECT
public:
    explicit ExpenseAdminContent(QWidget* parent = nullptr);
    void showValue(const Json& claims) override;
    QList<ui::ListTile*> toPayRows() const;
    QList<ui::ListTile*> otherRows() const;
    QWidget* toPayHeading() const { return m_heading; }
    QWidget* emptyLine() const { return m_empty; }
    ui::AppButton* payButtonOf(int toPayRow) const;

    // "To pay: 2 · Rp 75.000" / "2 untuk dibayar · Rp 75.000".
    static QString toPayText(qsizetype count, qint64 sum);

Q_SIGNALS:
    void receiptAsked(const QString& id);
    // `what` names the claim for the question that comes first: who, and how much.
    void payAsked(const QString& id, const QString& what);

private:
    ui::KeyedColumn* m_toPay;
    ui::KeyedColumn* m_others;
    QWidget* m_heading;
    QWidget* m_rule;
    QWidget* m_empty;
    Json m_toPayClaims = Json::array();
    Json m_otherClaims = Json::array();
};

class ExpenseAdminPage : public QWidget {
    Q_OBJECT
public:
    explicit ExpenseAdminPage(std::shared_ptr<ExpenseBackend> backend, QWidget* parent = nullptr);

    ui::Watched<Json>* view() const { return m_view; }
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
    ui::Watched<Json>* m_view;
};

} // namespace tarvo::expense
