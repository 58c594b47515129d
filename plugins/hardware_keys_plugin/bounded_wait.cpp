#include "plugins/hardware_keys_plugin/bounded_wait.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace device_keys {

namespace {

// Settled by whichever comes first, the worker's end or the time-out.
struct Race {
    bool settled = false;
    std::coroutine_handle<> waiter;
};

struct RaceAwaiter {
    Race* race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<bool> resultWithin(QFuture<bool> future, std::chrono::milliseconds timeout)
{
    auto race = std::make_shared<Race>();
    // The waiting coroutine resumes from the event loop, never inside the watcher's or the
    // timer's signal (it destroys both when it ends).
    auto settle = [race] {
        if (race->settled)
            return;
        race->settled = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [race] {
                if (auto waiter = std::exchange(race->waiter, {}))
                    waiter.resume();
            },
            Qt::QueuedConnection);
    };
    QFutureWatcher<bool> watcher;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&watcher, &QFutureWatcher<bool>::finished, settle);
    QObject::connect(&timer, &QTimer::timeout, settle);
    watcher.setFuture(future);
    timer.start(timeout);
    co_await RaceAwaiter{race.get()};
    if (!future.isFinished())
        co_return false;
    co_return future.result();
}

} // namespace device_keys
