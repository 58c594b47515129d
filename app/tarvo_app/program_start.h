#pragma once

#include "device_keys/device_keys.h"
#include "tarvo_app/start_failure.h"
#include "tarvo_app/start_mode.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tarvo::person {
class JoinCodeFeed;
}

namespace tarvo::app {

// Builds an application root's screens; called again each time the screen-lock gate shows them anew.
using RootFactory = std::function<QWidget*()>;
// Takes this device out of its company (the till's "leave and enrol again").
using LeaveAction = std::function<QCoro::Task<void>()>;

// What a mode's run keeps for its screens (the till's container and its open till). The start
// owns it once the run hands it over and ends it only after the screens that read from it.
class ModeRun : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Stops what works on its own (the till's sync), waiting for work under way, while the
    // screens still show. Nothing by default.
    [[nodiscard]] virtual QCoro::Task<void> stop();
};

// What a mode's composition gets from the start that hands over to it.
class StartHost {
public:
    virtual ~StartHost() = default;
    // The host's main window.
    virtual QWidget* window() const = 0;
    // Replaces the window's whole content with a new application root, behind the screen-lock gate.
    virtual void showRoot(RootFactory root) = 0;
    // Runs the start again from the top (after the till has left its company).
    virtual void restart() = 0;
    // Offers `leave` on the error screen should this start fail from now on.
    virtual void setLeaveAction(LeaveAction leave) = 0;
    // Takes what this run's screens read from. It is ended after them: before the next run (once
    // stopped), by endRun, and when the host goes.
    virtual void keepRun(std::unique_ptr<ModeRun> run) = 0;
    virtual ModeRun* keptRun() const = 0;
    // Ends the run now, in this order: its screens (the root and every overlay over the window),
    // then what it kept.
    virtual void endRun() = 0;
};

// Starts the till on the host: the till composition. Its failure becomes the start's error screen.
using TillStarter = std::function<QCoro::Task<void>(StartHost* host)>;

// What the start knows of join codes when it hands over to person mode: the code of the join link
// the program was opened with, and where the codes of later join links arrive.
struct PersonJoinCodes {
    std::optional<QString> initial;
    std::shared_ptr<person::JoinCodeFeed> later;
};
// Starts person mode on the host: the person composition.
using PersonStarter = std::function<QCoro::Task<void>(StartHost* host, PersonJoinCodes joinCodes)>;

// What the start reads and whom it hands over to.
struct StartPorts {
    // Whether a till enrolment is stored; fails when the secure store cannot be read or what it
    // holds is damaged.
    std::function<QCoro::Task<bool>()> tillEnrolled;
    // The resolved path of the running program file.
    QString programPath;
    // The till composition; while none is given, a till start ends on the error screen.
    TillStarter startTill;
    // The person composition; the same without it.
    PersonStarter startPerson;
    // The channel the screen-lock gate asks.
    device_keys::DeviceKeys keys;
    // Sets the window up for the mode (configureDesktopWindow).
    std::function<void(QWidget* window, TarvoMode mode)> configureWindow;
};

// The start of the program, which runs again after a mode switch: reads the till enrolment,
// chooses the mode, sets the window up for it and hands over to the mode's composition. Each run
// replaces the window's whole content. A start that fails before its first screen shows the
// error screen with the reason, "Try again" and, when the composition offered one, the way to
// leave the company and enrol again.
class ProgramStart : public QObject, public StartHost {
    Q_OBJECT
public:
    // `window` is the host's main window. Whatever the last run showed and kept ends with this
    // object, the screens first.
    ProgramStart(QWidget* window, StartPorts ports, QObject* parent = nullptr);
    ~ProgramStart() override;

    // One run of the start. A run asked for while one runs makes one more run after it.
    [[nodiscard]] QCoro::Task<void> run();

    QWidget* window() const override { return m_window; }
    void showRoot(RootFactory root) override;
    void restart() override;
    void setLeaveAction(LeaveAction leave) override { m_leave = std::move(leave); }
    void keepRun(std::unique_ptr<ModeRun> run) override;
    ModeRun* keptRun() const override { return m_run.get(); }
    void endRun() override;

    // Join codes for person mode (the entry's join links).
    void setJoinCodes(PersonJoinCodes joinCodes) { m_joinCodes = std::move(joinCodes); }

    // The mode of the last run that got as far as choosing one.
    std::optional<TarvoMode> mode() const { return m_mode; }
    bool isRunning() const { return m_running; }

signals:
    // A run has handed over to its mode's screens.
    void started(tarvo::app::TarvoMode mode);
    // A run failed; the error screen shows.
    void failed(const tarvo::app::StartFailure& failure);

private:
    QCoro::Task<void> runOnce();
    QCoro::Task<void> leaveThenRestart(LeaveAction leave);
    // Stops the kept run (its screens still show), then ends it.
    QCoro::Task<void> finishRun();
    void showFailure(const StartFailure& failure);
    // Takes the window's root and every overlay over it away and deletes them now.
    void removeScreens();

    QPointer<QWidget> m_window;
    StartPorts m_ports;
    PersonJoinCodes m_joinCodes;
    LeaveAction m_leave;
    std::unique_ptr<ModeRun> m_run;
    std::optional<TarvoMode> m_mode;
    bool m_running = false;
    bool m_again = false;
};

} // namespace tarvo::app
