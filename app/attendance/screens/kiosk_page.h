#pragma once

#include "attendance/kiosk_repository.h"
#include "attendance/screens/kiosk_ports.h"
#include "core/container.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace tarvo::ui {
class AppIconButton;
class AppText;
}

namespace tarvo::attendance {

// The till's "Attendance by PIN" screen: the branch's kiosk staff with today's status; a tap on
// a name opens the PIN dialog, in which the person picks clock-in or clock-out and types their
// PIN. A recorded punch closes the dialog with a greeting, which the page shows at the bottom
// of the window after reading the statuses again. Works on the till's own data; needs no head.
class KioskPage : public QWidget {
    Q_OBJECT
public:
    explicit KioskPage(Container& container, QWidget* parent = nullptr);
    ~KioskPage() override;

    // Reads the roster and today's statuses again (the page does not follow the till's syncs).
    void reload();
    // Opens the PIN dialog of a person over the window, with the gate bound at this moment.
    void openDialog(const KioskPerson& person);
    // Shows a back arrow before the title, for a page pushed over another screen; a press on it
    // asks to go back.
    void setBackArrow(bool shown);

    static constexpr int kTitleBarHeight = 64;
    static constexpr int kContentMaxWidth = 640;

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] static QCoro::Task<void> runDialog(QPointer<KioskPage> self, std::shared_ptr<KioskRepository> kiosk,
                                                     KioskPerson person, KioskSignInGate gate);

    Container* m_container;
    std::shared_ptr<KioskRepository> m_kiosk;
    QScrollArea* m_scroll;
    QWidget* m_column;
    QVBoxLayout* m_list;
    ui::AppText* m_empty;
    ui::AppIconButton* m_back;
};

// The PIN dialog of one person, over the window of `context`: gives the greeting when a punch
// was recorded, nothing when it was cancelled. `gate` may be empty.
[[nodiscard]] QCoro::Task<std::optional<QString>> showKioskPunchDialog(QWidget* context, std::shared_ptr<KioskRepository> kiosk,
                                                                       KioskPerson person, KioskSignInGate gate);

} // namespace tarvo::attendance
