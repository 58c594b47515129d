#pragma once

#include "core/clock.h"
#include "pos/config.h"
#include "pos/money.h"
#include "pos/records.h"
#include "pos/screens/pos_widgets.h"
#include "ui/overlay_route.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;

namespace tarvo::ui {
class AppButton;
class AppChip;
class AppField;
class AppText;
} // namespace tarvo::ui

namespace tarvo::pos {

class RupiahField;

// ---- Payment

// Chooses the method, takes the cash received and tells the change or the shortfall; closes with
// the settled payment, or with nothing.
class PaymentDialog : public PosDialogPanel {
    Q_OBJECT
public:
    // For the cart total `total`, under the till's configuration.
    PaymentDialog(const PosConfig& config, qint64 total, std::optional<PosPaymentMethod> method,
                  QWidget* parent = nullptr);

    void setCloser(ui::RouteCloser<PosPayment> closer) { m_closer = std::move(closer); }
    PosPaymentMethod method() const { return m_method; }
    qint64 tendered() const { return m_tendered; }
    qint64 total() const { return m_total; }
    bool isEnough() const;
    void selectMethod(PosPaymentMethod method);
    void setTendered(qint64 amount);
    void confirm();
    RupiahField* cashField() const { return m_cash; }
    ui::AppButton* confirmButton() const { return m_confirm; }

    static constexpr int kMaxWidth = 520;

protected:
    // Enter completes the payment wherever the focus is (a control that takes Enter keeps it).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    std::optional<ui::RouteCloser<PosPayment>> m_closer;
    PosConfig m_config;
    PosPaymentMethod m_method;
    qint64 m_total;
    qint64 m_tendered;
    QList<QPair<PosPaymentMethod, QWidget*>> m_methodTiles;
    QWidget* m_cashPart;
    RupiahField* m_cash;
    PosBox* m_status;
    PosIcon* m_statusIcon;
    ui::AppText* m_statusLabel;
    ui::AppText* m_change;
    QWidget* m_cardHint;
    QWidget* m_qrisHint;
    ui::AppButton* m_confirm;
};

[[nodiscard]] QCoro::Task<std::optional<PosPayment>> showPaymentDialog(QWidget* context, PosConfig config,
                                                                       qint64 total,
                                                                       std::optional<PosPaymentMethod> method);

// ---- Receipt

// A key typed while the receipt shows, handed on as the start of the next sale.
using TypedAhead = std::function<void(QKeyEvent* key)>;

// The sale as a receipt. "New sale" has the focus; a code typed (or scanned) while the receipt
// shows closes it as "New sale" would and is handed to `onTypedAhead`.
class ReceiptDialog : public PosDialogPanel {
    Q_OBJECT
public:
    ReceiptDialog(const PosConfig& config, const Sale& sale, QWidget* parent = nullptr);
    void setCloser(ui::RouteCloser<bool> closer) { m_closer = std::move(closer); }
    void setOnTypedAhead(TypedAhead onTypedAhead) { m_onTypedAhead = std::move(onTypedAhead); }
    ui::AppButton* newSaleButton() const { return m_newSale; }

    static constexpr int kMaxWidth = 420;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::optional<ui::RouteCloser<bool>> m_closer;
    TypedAhead m_onTypedAhead;
    ui::AppButton* m_newSale = nullptr;
};

// Shows the sale as an on-screen receipt; completes when "New sale" closes it, or when a code
// typed meanwhile closed it (that key then went to `onTypedAhead`).
[[nodiscard]] QCoro::Task<void> showReceiptDialog(QWidget* context, PosConfig config, Sale sale,
                                                  TypedAhead onTypedAhead = {});

// ---- Close shift

struct CloseShiftInput {
    qint64 closingCash = 0;
    QString notes;
    bool operator==(const CloseShiftInput&) const = default;
};

class CloseShiftDialog : public PosDialogPanel {
    Q_OBJECT
public:
    // For the session's shift (none: the dialog shows nothing); `clock` outlives it.
    CloseShiftDialog(std::optional<Shift> shift, const PosConfig& config, const Clock& clock,
                     QWidget* parent = nullptr);
    void setCloser(ui::RouteCloser<CloseShiftInput> closer) { m_closer = std::move(closer); }
    RupiahField* cashField() const { return m_cash; }
    ui::AppField* notesField() const { return m_notes; }
    qint64 counted() const { return m_counted; }
    CashDifferenceStatus status() const;
    QString differenceText() const;
    // Closes the dialog with the counted cash and the notes.
    void submit();

    // Two columns side by side: the figures and the count.
    static constexpr int kMaxWidth = 760;

private:
    void refreshDifference();

    std::optional<ui::RouteCloser<CloseShiftInput>> m_closer;
    const Clock* m_clock;
    std::optional<Shift> m_shift;
    qint64 m_counted = 0;
    RupiahField* m_cash = nullptr;
    ui::AppField* m_notes = nullptr;
    PosBox* m_difference = nullptr;
    PosIcon* m_differenceIcon = nullptr;
    ui::AppText* m_differenceLabel = nullptr;
    ui::AppText* m_differenceValue = nullptr;
    ui::AppText* m_differenceWord = nullptr;
    ui::AppText* m_duration = nullptr;
};

[[nodiscard]] QCoro::Task<std::optional<CloseShiftInput>> showCloseShiftDialog(QWidget* context,
                                                                               std::optional<Shift> shift,
                                                                               PosConfig config, const Clock* clock);

// ---- Exit

enum class ExitChoice { closeAndExit, exitOnly };

class ExitDialog : public PosDialogPanel {
    Q_OBJECT
public:
    explicit ExitDialog(bool hasOpenShift, QWidget* parent = nullptr);
    void setCloser(ui::RouteCloser<ExitChoice> closer) { m_closer = std::move(closer); }

    static constexpr int kMaxWidth = 400;

private:
    std::optional<ui::RouteCloser<ExitChoice>> m_closer;
};

[[nodiscard]] QCoro::Task<std::optional<ExitChoice>> showExitDialog(QWidget* context, bool hasOpenShift);

// ---- Processing

// The dialog shown while a sale is recorded: it cannot be dismissed by the cashier, and only the
// handle that opened it closes it (never "the top overlay", which may be another one).
class ProcessingDialog : public PosDialogPanel {
    Q_OBJECT
public:
    explicit ProcessingDialog(QWidget* parent = nullptr);
    static constexpr int kMaxWidth = 360;
};

// An open processing dialog; closing it closes exactly that dialog, whatever lies above it.
class ProcessingHandle {
public:
    static ProcessingHandle open(QWidget* context);
    void close();

private:
    std::optional<ui::RouteCloser<bool>> m_closer;
};

} // namespace tarvo::pos
