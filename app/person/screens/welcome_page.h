#pragma once

#include "person/tarvo_controller.h"
#include "core/container.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QScrollArea;

namespace tarvo::ui {
class AppButton;
class AppField;
class AppText;
} // namespace tarvo::ui

namespace tarvo::person {


// Whether the join code the app was opened with has filled the welcome page already in this run
// of the app (it fills the field once, not again after leaving a company).
struct JoinedAtStart {
    bool done = false;
};
extern const Provider<JoinedAtStart> joinedAtStartProvider;

// What a device that belongs to no company sees: what the app does and the way in. An enrolment
// code (pasted, or filled in from a join link) connects as a phone, or, when it is a till's code,
// turns the device into a till; with a relay for codes, an eight-character short code joins
// through the relay. A button opens the page that prepares the owner's keys for a server head
// (when the app has it). On success the controller's new phase replaces this page.
class WelcomePage : public QWidget {
    Q_OBJECT
public:
    // Reads the configuration and the pages of other packages from `container`.
    WelcomePage(Container& container, TarvoController* controller, QWidget* parent = nullptr);

    // Connect with the code text as typed.
    [[nodiscard]] QCoro::Task<void> connectWith(QString text);
    // Join with the short code as typed.
    [[nodiscard]] QCoro::Task<void> joinShort(QString text);
    // A join code that arrived while the page is shown: replaces the field's text unless busy.
    void fill(const QString& code);
    void openShortCode();

    bool isBusy() const { return m_busy; }
    std::optional<QString> errorText() const { return m_error; }
    bool isShortOpen() const { return m_shortOpen; }

    ui::AppField* codeField() const { return m_code; }
    ui::AppButton* connectButton() const { return m_connect; }
    // Null without a relay for codes.
    ui::AppButton* shortCodeButton() const { return m_haveShort; }
    ui::AppField* shortField() const { return m_short; }
    ui::AppButton* joinButton() const { return m_join; }
    // Null when the app has no owner keys page.
    ui::AppButton* ownerKeysButton() const { return m_ownerKeys; }
    ui::AppText* errorLabel() const { return m_errorLabel; }

    static constexpr int kMaxWidth = 560;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void openOwnerKeys();
    // Runs a call of Connect or Join: busy meanwhile, its failure worded on the error line.
    [[nodiscard]] QCoro::Task<void> runCall(bool joining, std::function<QCoro::Task<void>()> call,
                                            std::function<QString(std::exception_ptr)> words);
    void setBusy(bool busy);

    Container* m_container;
    QPointer<TarvoController> m_controller;
    bool m_busy = false;
    bool m_shortOpen = false;
    bool m_joining = false; // the running call (or the one that failed) is a short-code join
    std::optional<QString> m_error;
    QPointer<QWidget> m_focusBefore;

    ui::AppField* m_code;
    QScrollArea* m_scroll;
    ui::AppText* m_errorLabel;
    QWidget* m_errorGap;
    ui::AppButton* m_connect;
    ui::AppButton* m_haveShort = nullptr;
    QWidget* m_shortBox = nullptr;
    ui::AppField* m_short = nullptr;
    ui::AppButton* m_join = nullptr;
    ui::AppButton* m_ownerKeys = nullptr;
};

} // namespace tarvo::person
