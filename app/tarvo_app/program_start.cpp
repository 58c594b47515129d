#include "tarvo_app/program_start.h"

#include "core/async.h"
#include "core/error.h"
#include "device_keys/screen_lock/require_screen_lock.h"
#include "tarvo_app/app_log.h"
#include "tarvo_app/desktop_window.h"
#include "tarvo_app/language.h"
#include "tarvo_app/start_pages.h"
#include "ui/overlay_route.h"
#include "ui/snackbar.h"
#include "ui/toast.h"

#include <QDebug>
#include <QLayout>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo::app {

ProgramStart::ProgramStart(QWidget* window, StartPorts ports, QObject* parent)
    : QObject(parent), m_window(window), m_ports(std::move(ports))
{
    if (!m_ports.configureWindow)
        m_ports.configureWindow = configureDesktopWindow;
}

ProgramStart::~ProgramStart()
{
    endRun();
}

QCoro::Task<void> ModeRun::stop()
{
    co_return;
}

QCoro::Task<void> ProgramStart::run()
{
    if (m_running) {
        m_again = true;
        co_return;
    }
    AliveGuard alive(this);
    m_running = true;
    bool again = true;
    while (again) {
        m_again = false;
        auto running = runOnce();
        co_await std::move(running);
        if (!alive)
            co_return;
        again = m_again;
    }
    m_running = false;
}

QCoro::Task<void> ProgramStart::runOnce()
{
    AliveGuard alive(this);
    m_leave = {};
    std::exception_ptr failure;
    try {
        // What the run before kept (a till after a failed start) stops and goes, after its screens.
        auto finishing = finishRun();
        co_await std::move(finishing);
        if (!alive)
            co_return;
        bool enrolled = false;
        if (m_ports.tillEnrolled) {
            auto reading = m_ports.tillEnrolled();
            enrolled = co_await std::move(reading);
        }
        if (!alive || !m_window)
            co_return;
        const TarvoMode mode = chooseMode(besideTheHead(m_ports.programPath), enrolled);
        m_mode = mode;
        m_ports.configureWindow(m_window, mode);
        if (mode == TarvoMode::person) {
            if (!m_ports.startPerson)
                throw StateError(QStringLiteral("This program has no person mode"));
            auto starting = m_ports.startPerson(this, m_joinCodes);
            // The link the program was opened with fills the welcome page once per run of the program.
            m_joinCodes.initial.reset();
            co_await std::move(starting);
            if (!alive)
                co_return;
            emit started(mode);
            co_return;
        }
        if (!m_ports.startTill) {
            showFailure({StartFailure::Kind::tillNotBuilt, QString()});
            co_return;
        }
        auto starting = m_ports.startTill(this);
        co_await std::move(starting);
        if (!alive)
            co_return;
        emit started(mode);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive)
        showFailure(startFailureOf(failure));
}

void ProgramStart::showFailure(const StartFailure& failure)
{
    // The kind and the failure's own text (which never holds what was stored) go to the log too.
    qCWarning(lcApp).noquote() << QStringLiteral("The start failed:")
                               << startFailureReason(failure.kind, Language::English) << failure.detail;
    // Leaving deletes the till's data: never offered for data only a newer version can read,
    // which may hold sales the head lacks.
    const LeaveAction leave = failure.kind == StartFailure::Kind::newerDatabase ? LeaveAction() : m_leave;
    QPointer<ProgramStart> self(this);
    showRoot([self, failure, leave]() -> QWidget* {
        auto* page = new StartErrorPage(failure, bool(leave));
        if (self) {
            connect(page, &StartErrorPage::retryRequested, self, &ProgramStart::restart);
            if (leave) {
                connect(page, &StartErrorPage::leaveRequested, self, [self, leave, page] {
                    page->setEnabled(false);
                    if (self)
                        fireAndForget(self->leaveThenRestart(leave), QStringLiteral("Leaving the company"));
                });
            }
        }
        return page;
    });
    // A start that failed before it set the window up still shows why.
    if (m_window && !m_window->isVisible()) {
        m_window->show();
        m_window->activateWindow();
    }
    emit failed(failure);
}

QCoro::Task<void> ProgramStart::leaveThenRestart(LeaveAction leave)
{
    AliveGuard alive(this);
    std::exception_ptr failure;
    try {
        auto leaving = leave();
        co_await std::move(leaving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        // Still enrolled: the same way forward stays on offer.
        m_leave = leave;
        showFailure(startFailureOf(failure));
        co_return;
    }
    restart();
}

QCoro::Task<void> ProgramStart::finishRun()
{
    if (!m_run)
        co_return;
    AliveGuard alive(this);
    auto stopping = m_run->stop();
    co_await std::move(stopping);
    if (!alive)
        co_return;
    endRun();
}

void ProgramStart::keepRun(std::unique_ptr<ModeRun> run)
{
    if (m_run)
        endRun();
    m_run = std::move(run);
}

void ProgramStart::endRun()
{
    removeScreens();
    m_run.reset();
}

void ProgramStart::removeScreens()
{
    if (!m_window)
        return;
    // The overlays over the root first, the top one first: each is dismissed (its waiter
    // completes with nothing, its host lets go of it), then deleted with its page.
    QList<ui::OverlayRoute*> routes = m_window->findChildren<ui::OverlayRoute*>(QString(), Qt::FindDirectChildrenOnly);
    std::reverse(routes.begin(), routes.end());
    for (ui::OverlayRoute* route : routes) {
        route->dismiss();
        delete route;
    }
    ui::dismissAppToast();
    ui::dismissSnackbar();
    if (auto* main = qobject_cast<QMainWindow*>(m_window.data())) {
        delete main->takeCentralWidget();
        return;
    }
    if (QLayout* layout = m_window->layout()) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
}

void ProgramStart::restart()
{
    // From the event loop, never inside the handler of a button the run is about to replace.
    QTimer::singleShot(0, this, [this] { fireAndForget(run(), QStringLiteral("The start")); });
}

void ProgramStart::showRoot(RootFactory root)
{
    if (!m_window)
        return;
    auto* gate = new device_keys::RequireScreenLock(std::move(root), m_ports.keys);
    gate->setObjectName(QStringLiteral("app-root"));
    // Every application root takes the current language's locale and the program's title.
    m_window->setLocale(languageLocale(currentLanguage()));
    gate->setLocale(languageLocale(currentLanguage()));
    m_window->setWindowTitle(QStringLiteral("Tarvo Work"));
    if (auto* main = qobject_cast<QMainWindow*>(m_window.data())) {
        if (QWidget* old = main->takeCentralWidget()) {
            old->hide();
            old->deleteLater();
        }
        main->setCentralWidget(gate);
        return;
    }
    auto* layout = m_window->layout();
    if (!layout) {
        layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    layout->addWidget(gate);
}

} // namespace tarvo::app

#include "moc_program_start.cpp"
