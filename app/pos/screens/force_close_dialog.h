#pragma once

#include "ui/overlay_route.h"

#include "core/clock.h"
#include "pos/config.h"
#include "pos/records.h"
#include "pos/repository.h"
#include "pos/screens/pos_widgets.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tarvo::ui {
class AppButton;
class AppField;
template <typename T>
class AppSelect;
} // namespace tarvo::ui

namespace tarvo::pos {

class RupiahField;

// Closes a shift left open on this terminal by another cashier: a supervisor (a manager or an
// admin, or the shift's own cashier) picks their name, proves it with their PIN, counts the drawer
// and may add a note; the dialog then force-closes the shift in the repository itself.
class ForceCloseDialog : public PosDialogPanel {
    Q_OBJECT
public:
    // Closes `shift` of `terminal` through the repository; the repository and the clock outlive it.
    ForceCloseDialog(PosRepository& repository, const PosConfig& config, const Clock& clock, TerminalOpenShift shift,
                     Terminal terminal, QWidget* parent = nullptr);
    ~ForceCloseDialog() override;

    bool isBusy() const { return m_busy; }
    // The closer of the overlay the dialog is shown in; it closes with true once the shift is closed.
    void setCloser(ui::RouteCloser<bool> closer) { m_closer = std::move(closer); }
    bool maySubmit() const;
    std::optional<QString> errorText() const { return m_error; }
    // Sends the PIN and closes the shift; does nothing unless it may submit.
    void submit();
    void cancel();

    static constexpr int kMaxWidth = 440;

private:
    [[nodiscard]] static QCoro::Task<void> runLoadSupervisors(QPointer<ForceCloseDialog> self,
                                                              PosRepository* repository, QString branchId,
                                                              QDateTime now, QString shiftCashierId);
    [[nodiscard]] static QCoro::Task<void> runSubmit(QPointer<ForceCloseDialog> self, PosRepository* repository,
                                                     QString shiftId, QString supervisorId, QString pin,
                                                     qint64 closingCash, QString notes);
    void refresh();

    void closeWith(bool closed);

    std::optional<ui::RouteCloser<bool>> m_closer;
    PosRepository* m_repository;
    const Clock* m_clock;
    PosConfig m_config;
    TerminalOpenShift m_shift;
    Terminal m_terminal;

    std::optional<Cashier> m_supervisor;
    QString m_pin;
    qint64 m_countedCash = 0;
    bool m_busy = false;
    std::optional<QString> m_error;

    RupiahField* m_cash;
    ui::AppField* m_notes;
    ui::AppSelect<Cashier>* m_select;
    ui::AppField* m_pinField;
    ui::AppButton* m_cancel;
    ui::AppButton* m_submit;
};

// Shows the force-close dialog over the window of `context`; true when the shift was closed,
// false when the dialog was cancelled. Tapping outside it never closes it.
[[nodiscard]] QCoro::Task<bool> showForceCloseDialog(QWidget* context, PosRepository* repository, PosConfig config,
                                                     const Clock* clock, TerminalOpenShift shift, Terminal terminal);

} // namespace tarvo::pos
