/*
 * Resumes coroutines that wait on an event by queueing them on the application's event loop, and
 * runs unawaited tasks inside a wrapper coroutine that logs whatever they throw.
 */
#include "core/async.h"

#include "core/logging.h"

#include <QCoreApplication>
#include <QDebug>

namespace tarvo {

namespace detail {

void postResume(std::coroutine_handle<> handle)
{
    auto* app = QCoreApplication::instance();
    // With no application object there is no loop to queue on, so the coroutine runs inside this
    // call.
    if (!app) {
        handle.resume();
        return;
    }
    QMetaObject::invokeMethod(app, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace detail

bool AsyncEvent::Awaiter::await_ready() const noexcept
{
    return state->set;
}

void AsyncEvent::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    state->waiters.push_back(handle);
}

void AsyncEvent::set()
{
    if (m_state->set)
        return;
    m_state->set = true;
    // Moved to a local first: a waiter resumed inline may use or destroy this event while the loop
    // runs.
    auto waiters = std::move(m_state->waiters);
    m_state->waiters.clear();
    for (auto h : waiters)
        detail::postResume(h);
}

namespace {

// Parameters are by value so the coroutine frame owns them after fireAndForget() returns.
QCoro::Task<void> driveLogged(QCoro::Task<void> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const Error& e) {
        qCWarning(lcCore).noquote() << what << "failed:" << e.toString();
    } catch (const std::exception& e) {
        qCWarning(lcCore).noquote() << what << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcCore).noquote() << what << "failed";
    }
}

} // namespace

void fireAndForget(QCoro::Task<void> task, QString what)
{
    driveLogged(std::move(task), std::move(what));
}

} // namespace tarvo
