#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "testing/qt_printers.h"

#include <QCoroTask>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvo::testing {

using tarvo::FakeClock;

namespace detail {
template <typename T>
struct Finished {
    bool done = false;
    tarvo::detail::Outcome<T> outcome;
    QEventLoop* loop = nullptr; // set while runTask waits
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Finished<T>> finished)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            finished->outcome.value = true;
        } else {
            finished->outcome.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        finished->outcome.error = std::current_exception();
    }
    finished->done = true;
    if (finished->loop)
        finished->loop->quit();
}

// Runs `loop` until it is quit or `timeout` passes.
void execFor(QEventLoop& loop, std::chrono::milliseconds timeout);
} // namespace detail

// Runs a task to completion on the event loop and gives its result, or rethrows its failure.
// A task still running after `timeout` fails the calling test with TimeoutError.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto finished = std::make_shared<detail::Finished<T>>();
    detail::drive<T>(std::move(task), finished);
    if (!finished->done) {
        QEventLoop loop;
        finished->loop = &loop;
        detail::execFor(loop, timeout);
        finished->loop = nullptr;
        if (!finished->done)
            throw tarvo::TimeoutError(QStringLiteral("The task did not finish in time"));
    }
    return finished->outcome.take();
}

// Lets queued events (resumed coroutines, queued signals, zero timers) run.
void processEvents(int rounds = 5);

// Runs the event loop until `done` holds (true) or `limit` has passed (false); a safety net for
// what sockets and other processes take their time over, never a wait for a set duration.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace tarvo::testing
