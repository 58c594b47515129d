#pragma once

#include "core/clock.h"
#include "pos/config.h"
#include "pos/records.h"
#include "pos/repository.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tarvo::ui {
class AppButton;
class AppField;
class AppText;
} // namespace tarvo::ui

namespace tarvo::pos {

class PosGateHeader;
class PosGateScaffold;
class PosInfoTile;
class PosSessionController;
class RupiahField;

enum class OpenSessionMode { resume, closeAndNew, closeOtherBranch, newShift };

// Which form the open-session page shows for the cashier's open shift (or none): a new shift
// without one, when a new one is forced or the shift is not open; at this branch resume, or
// close-and-new once the cashier chose a new shift; at another branch close it first.
OpenSessionMode openSessionModeOf(const std::optional<Shift>& shift, bool closeFirst, bool forceNew,
                                  const QString& branchId);

// Between the sign-in and the selling page: looks up the signed-in cashier's open shift and lets
// them open a new shift, resume their open one at this branch, or close the old one first by
// counting the cash. Warns about other cashiers' shifts still open on this terminal and lets a
// supervisor force-close them. It never navigates: a shift in the session moves the router on.
class OpenSessionPage : public QWidget {
    Q_OBJECT
public:
    // What the page uses; each part outlives it.
    struct Deps {
        PosSessionController& session;
        PosRepository& repository;
        const PosConfig& config;
        const Clock& clock;
    };

    explicit OpenSessionPage(Deps deps, QWidget* parent = nullptr);
    ~OpenSessionPage() override;

    // Nothing while the lookup runs or after it failed.
    std::optional<OpenSessionMode> mode() const;
    bool isBusy() const { return m_busy; }
    std::optional<QString> errorText() const { return m_error; }

    // The lookup again ("Try again") and the terminal's availability again.
    void lookUp();
    void reloadAvailability();

private:
    [[nodiscard]] static QCoro::Task<void> runLookUp(QPointer<OpenSessionPage> self, PosRepository* repository,
                                                     std::optional<Cashier> cashier);
    [[nodiscard]] static QCoro::Task<void> runLoadTerminal(QPointer<OpenSessionPage> self, PosRepository* repository,
                                                           QString terminalId);
    [[nodiscard]] static QCoro::Task<void> runLoadAvailability(QPointer<OpenSessionPage> self,
                                                               PosRepository* repository, QString branchId,
                                                               QString terminalId);
    [[nodiscard]] static QCoro::Task<void> runOpen(QPointer<OpenSessionPage> self, PosSessionController* session,
                                                   QString notes, qint64 openingCash);
    [[nodiscard]] static QCoro::Task<void> runClose(QPointer<OpenSessionPage> self, PosSessionController* session,
                                                    Shift shift, qint64 countedCash, QString note);
    [[nodiscard]] static QCoro::Task<void> runForceClose(QPointer<OpenSessionPage> self, TerminalOpenShift shift,
                                                         Terminal terminal);

    void showChecking();
    void showFailed(const QString& message);
    void showForm();
    void rebuildNotice();
    void refreshForm();
    QWidget* buildIdentity();
    QWidget* buildSummary(const Shift& shift, bool otherBranch);
    QWidget* buildNewShiftForm();
    QWidget* buildResumeForm();
    QWidget* buildCloseForm(bool otherBranch);
    void openShift();
    void resumeShift();
    void closeShift();
    void clearBody();
    void setBody(QWidget* body);
    // Scrolls the page so that the form's action and the field typed into show (a long form on a
    // low window: the notices above may scroll away, never what the cashier works with).
    void bringActionIntoView();

    PosSessionController* m_session;
    PosRepository* m_repository;
    PosConfig m_config;
    const Clock* m_clock;

    bool m_lookupDone = false;
    std::optional<Shift> m_shift;
    bool m_closeFirst = false;
    bool m_forceNew = false;
    std::optional<Terminal> m_terminal;
    std::optional<TerminalAvailability> m_availability;

    // The form shown now; its state goes with it.
    bool m_busy = false;
    std::optional<QString> m_error;
    qint64 m_cash = 0;

    PosGateHeader* m_header;
    PosGateScaffold* m_scaffold;
    QWidget* m_noticeSlot;
    QWidget* m_bodySlot;
    QWidget* m_body = nullptr;
    PosInfoTile* m_tillTile = nullptr;
    RupiahField* m_cashField = nullptr;
    ui::AppField* m_notesField = nullptr;
    ui::AppText* m_difference = nullptr;
    QWidget* m_errorSlot = nullptr;
    QWidget* m_errorCallout = nullptr;
    ui::AppButton* m_primary = nullptr;
    ui::AppButton* m_back = nullptr;
};

} // namespace tarvo::pos
