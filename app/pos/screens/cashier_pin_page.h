#pragma once

#include "pos/records.h"
#include "pos/config.h"
#include "pos/screens/screen_ports.h"
#include "pos/session_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tarvo::ui {
class AppButton;
class AppText;
class PinPad;
} // namespace tarvo::ui

namespace tarvo::pos {

class PosGateHeader;

// Where a cashier signs in: loads the cashiers of this terminal, lets the cashier pick their name
// when there are several, takes the PIN on the pad and signs in through the session controller
// and the host's sign-in gate. Every failure shows under the PIN boxes and the pad starts again
// empty. The host's gate actions are offered below in every state.
class CashierPinPage : public QWidget {
    Q_OBJECT
public:
    // What the page uses; the repository and the session outlive it.
    struct Deps {
        PosRepository& repository;
        PosSessionController& session;
        const PosConfig& config;
        // The host's extra actions, offered under the pad.
        QList<PosGateAction> gateActions;
        // The host's check after a right PIN; none when empty.
        PosSignInGate signInGate;
    };

    explicit CashierPinPage(Deps deps, QWidget* parent = nullptr);
    ~CashierPinPage() override;

    bool isBusy() const { return m_busy; }
    std::optional<QString> errorText() const { return m_error; }
    const std::optional<Cashier>& chosenCashier() const { return m_chosen; }
    ui::PinPad* pad() const { return m_pad; }
    // Loads the roster again ("Try again").
    void loadRoster();
    // Sends a complete PIN (the pad's completion); ignored while busy.
    void submit(const QString& pin);

private:
    // Runs one of the host's actions; when it is done, the PIN pad takes the keyboard again.
    [[nodiscard]] static QCoro::Task<void> runGateAction(QPointer<CashierPinPage> self, PosGateAction action);
    [[nodiscard]] static QCoro::Task<void> runLoadRoster(QPointer<CashierPinPage> self, PosRepository* repository);
    [[nodiscard]] static QCoro::Task<void> runLogin(QPointer<CashierPinPage> self, PosSessionController* session,
                                                    QString cashierId, SignInCheck gate, QString pin);
    void choose(const Cashier& cashier);
    void changeCashier();
    void replacePad();
    void rebuild();
    void rebuildList();
    bool showsList() const;

    PosRepository* m_repository;
    PosSessionController* m_session;
    PosConfig m_config;
    PosSignInGate m_signInGate;

    bool m_busy = false;
    std::optional<QString> m_error;
    int m_padCounter = 0;
    std::optional<Cashier> m_chosen;
    bool m_picking = false;
    std::optional<QList<Cashier>> m_roster;
    std::optional<QString> m_rosterError;

    PosGateHeader* m_header;
    QWidget* m_rosterErrorPanel;
    ui::AppText* m_rosterErrorText;
    QWidget* m_loadingPanel;
    QWidget* m_emptyPanel;
    QWidget* m_listPanel;
    QWidget* m_listButtons = nullptr;
    QWidget* m_pinPanel;
    QWidget* m_padSlot;
    ui::PinPad* m_pad = nullptr;
    QWidget* m_checking;
    ui::AppButton* m_changeCashier;
};

} // namespace tarvo::pos
