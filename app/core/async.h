#pragma once

#include "core/error.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace tarvo {

namespace detail {

// Resumes a suspended coroutine from the event loop rather than from inside the caller's
// stack, so long chains of waiters never nest deeply and never run inside a signal handler.
void postResume(std::coroutine_handle<> handle);

// Holds a value or a failure of T (void allowed).
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
    T copy() const
    {
        if (error)
            std::rethrow_exception(error);
        return *value;
    }
};
template <>
struct Outcome<void> {
    bool value = false;
    std::exception_ptr error;
    void take() const
    {
        if (error)
            std::rethrow_exception(error);
    }
    void copy() const { take(); }
};

template <typename T>
struct TaskResultOf;
template <typename T>
struct TaskResultOf<QCoro::Task<T>> {
    using type = T;
};

struct AsyncEventState {
    bool set = false;
    std::vector<std::coroutine_handle<>> waiters;
};

} // namespace detail

// A one-shot event that any number of coroutines can wait for.
class AsyncEvent {
public:
    AsyncEvent() : m_state(std::make_shared<State>()) {}

    bool isSet() const { return m_state->set; }
    // Marks the event and resumes every waiter (from the event loop). Later calls do nothing.
    void set();

    // Holds a plain pointer: g++ 12 may destroy a temporary co_await operand twice (so
    // coroutines here await named tasks, never call temporaries), and awaiters stay
    // trivially destructible. The waiting coroutine keeps the event alive.
    struct Awaiter {
        detail::AsyncEventState* state;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };
    Awaiter wait() const { return Awaiter{m_state.get()}; }

private:
    using State = detail::AsyncEventState;
    std::shared_ptr<State> m_state;
};

// Runs a task at most once at a time: a call while a run is going joins it, and every
// caller gets that run's one result or failure. A call after the run finished starts a new one.
template <typename T>
class SharedTask {
public:
    using Factory = std::function<QCoro::Task<T>()>;
    explicit SharedTask(Factory factory)
        : m_factory(std::move(factory)), m_slot(std::make_shared<std::shared_ptr<Run>>())
    {
    }

    bool isRunning() const { return bool(*m_slot); }

    [[nodiscard]] QCoro::Task<T> run()
    {
        auto run = *m_slot;
        if (!run) {
            run = std::make_shared<Run>();
            *m_slot = run;
            // The run may finish before drive() returns; `run` keeps its outcome either way.
            drive(m_factory(), run, m_slot);
        }
        return awaitRun(std::move(run));
    }

private:
    struct Run {
        AsyncEvent done;
        detail::Outcome<T> outcome;
    };

    // Started and left running on purpose: `run` carries its outcome.
    static QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Run> run,
                                   std::shared_ptr<std::shared_ptr<Run>> slot)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                run->outcome.value = true;
            } else {
                run->outcome.value.emplace(co_await std::move(task));
            }
        } catch (...) {
            run->outcome.error = std::current_exception();
        }
        if (*slot == run)
            slot->reset();
        run->done.set();
    }

    [[nodiscard]] static QCoro::Task<T> awaitRun(std::shared_ptr<Run> run)
    {
        co_await run->done.wait();
        co_return run->outcome.copy();
    }

    Factory m_factory;
    std::shared_ptr<std::shared_ptr<Run>> m_slot;
};

// Runs operations one at a time, in the order they were handed in, each after the previous
// one has finished, whether it succeeded or failed. A failure reaches only its own caller.
class SerialQueue {
public:
    template <typename F>
    [[nodiscard]] auto run(F op) -> decltype(op())
    {
        using T = typename detail::TaskResultOf<decltype(op())>::type;
        auto previous = m_tail;
        auto mine = std::make_shared<AsyncEvent>();
        m_tail = mine;
        return runAfter<T, F>(std::move(previous), std::move(mine), std::move(op));
    }

private:
    template <typename T, typename F>
    [[nodiscard]] static QCoro::Task<T> runAfter(std::shared_ptr<AsyncEvent> previous, std::shared_ptr<AsyncEvent> mine, F op)
    {
        if (previous)
            co_await previous->wait();
        detail::Outcome<T> outcome;
        try {
            // Awaited as a named task: g++ 12 may destroy a temporary co_await operand twice.
            auto running = op();
            if constexpr (std::is_void_v<T>) {
                co_await std::move(running);
                outcome.value = true;
            } else {
                outcome.value.emplace(co_await std::move(running));
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        mine->set();
        co_return outcome.take();
    }

    std::shared_ptr<AsyncEvent> m_tail;
};

// A buffered queue with one reader at a time. Items pushed while nobody waits are kept in
// order. next() gives the next item, nothing once the queue is closed and drained, or
// raises the failure it was failed with; a time-out raises TimeoutError and loses nothing.
template <typename T>
class AsyncQueue {
public:
    AsyncQueue() : m_state(std::make_shared<State>()) {}
    ~AsyncQueue() { close(); }
    AsyncQueue(const AsyncQueue&) = delete;
    AsyncQueue& operator=(const AsyncQueue&) = delete;

    // Items pushed after close() or fail() are dropped.
    void push(T item)
    {
        auto& s = *m_state;
        if (s.closed)
            return;
        if (s.forward) {
            s.forward(std::move(item));
            return;
        }
        if (s.waiter && !s.waiter->resolved) {
            s.waiter->item.emplace(std::move(item));
            resolve(s);
            return;
        }
        s.items.push_back(std::move(item));
    }

    void close()
    {
        auto& s = *m_state;
        if (s.closed)
            return;
        s.closed = true;
        if (s.waiter && !s.waiter->resolved)
            resolve(s);
    }

    void fail(std::exception_ptr error)
    {
        auto& s = *m_state;
        if (s.closed)
            return;
        s.error = std::move(error);
        close();
    }
    template <typename E>
    void fail(const E& error)
    {
        fail(std::make_exception_ptr(error));
    }

    // From now on every item pushed goes to `forward` at once, in order, instead of waiting for a
    // reader (items already waiting go first); next() then gives only the end or the failure.
    // For a consumer that only transforms each item and passes it on: it saves the trip
    // through the event loop a reader's resumption takes. `forward` runs inside push().
    void forwardTo(std::function<void(T)> forward)
    {
        auto& s = *m_state;
        while (!s.items.empty()) {
            T item = std::move(s.items.front());
            s.items.pop_front();
            forward(item);
        }
        s.forward = std::move(forward);
    }

    bool isClosed() const { return m_state->closed; }
    std::size_t size() const { return m_state->items.size(); }

    // Takes the next buffered item without waiting, if there is one.
    std::optional<T> tryNext()
    {
        auto& s = *m_state;
        if (s.items.empty())
            return std::nullopt;
        T item = std::move(s.items.front());
        s.items.pop_front();
        return item;
    }

    [[nodiscard]] QCoro::Task<std::optional<T>> next(std::optional<std::chrono::milliseconds> timeout = std::nullopt)
    {
        return nextOf(m_state, timeout);
    }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        std::optional<T> item;
        bool resolved = false;
        bool timedOut = false;
        std::unique_ptr<QTimer> timer;
    };
    struct State {
        std::deque<T> items;
        bool closed = false;
        std::exception_ptr error;
        std::shared_ptr<Waiter> waiter;
        std::function<void(T)> forward;
    };

    static void resolve(State& s)
    {
        auto w = std::move(s.waiter);
        w->resolved = true;
        if (w->timer)
            w->timer->stop();
        if (w->handle)
            detail::postResume(w->handle);
    }

    struct WaitAwaiter {
        Waiter* waiter; // trivially destructible, see AsyncEvent::Awaiter
        bool await_ready() const noexcept { return waiter->resolved; }
        void await_suspend(std::coroutine_handle<> h) { waiter->handle = h; }
        void await_resume() const noexcept {}
    };

    [[nodiscard]] static QCoro::Task<std::optional<T>> nextOf(std::shared_ptr<State> state,
                                                std::optional<std::chrono::milliseconds> timeout)
    {
        auto& s = *state;
        if (s.waiter)
            throw StateError(QStringLiteral("Another reader is already waiting on this queue"));
        if (!s.items.empty()) {
            T item = std::move(s.items.front());
            s.items.pop_front();
            co_return std::optional<T>(std::move(item));
        }
        if (s.closed) {
            if (s.error)
                std::rethrow_exception(s.error);
            co_return std::nullopt;
        }
        auto waiter = std::make_shared<Waiter>();
        s.waiter = waiter;
        if (timeout) {
            waiter->timer = std::make_unique<QTimer>();
            waiter->timer->setSingleShot(true);
            std::weak_ptr<State> weakState = state;
            std::weak_ptr<Waiter> weakWaiter = waiter;
            QObject::connect(waiter->timer.get(), &QTimer::timeout, [weakState, weakWaiter] {
                auto st = weakState.lock();
                auto w = weakWaiter.lock();
                if (!st || !w || w->resolved || st->waiter != w)
                    return;
                w->timedOut = true;
                resolve(*st);
            });
            waiter->timer->start(*timeout);
        }
        co_await WaitAwaiter{waiter.get()};
        if (waiter->timedOut)
            throw TimeoutError(QStringLiteral("No item arrived within %1 ms").arg(timeout->count()));
        if (waiter->item)
            co_return std::move(waiter->item);
        if (s.error)
            std::rethrow_exception(s.error);
        co_return std::nullopt;
    }

    std::shared_ptr<State> m_state;
};

namespace detail {

template <typename T>
struct TimeoutRun {
    AsyncEvent done;
    Outcome<T> outcome;
    bool timedOut = false;
    std::unique_ptr<QTimer> timer;
};

template <typename T>
// Started and left running on purpose: `run` carries its outcome.
QCoro::Task<void> driveTimed(QCoro::Task<T> task, std::shared_ptr<TimeoutRun<T>> run)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            run->outcome.value = true;
        } else {
            run->outcome.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        run->outcome.error = std::current_exception();
    }
    if (run->timer)
        run->timer->stop();
    run->done.set();
}

} // namespace detail

// Waits for a task for at most `timeout`; raises TimeoutError with `message` when it runs out.
// The task itself goes on; its late result is dropped.
template <typename T>
[[nodiscard]] QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout,
                           QString message = QStringLiteral("The operation timed out"))
{
    auto run = std::make_shared<detail::TimeoutRun<T>>();
    run->timer = std::make_unique<QTimer>();
    run->timer->setSingleShot(true);
    std::weak_ptr<detail::TimeoutRun<T>> weak = run;
    QObject::connect(run->timer.get(), &QTimer::timeout, [weak] {
        if (auto r = weak.lock(); r && !r->done.isSet()) {
            r->timedOut = true;
            r->done.set();
        }
    });
    run->timer->start(timeout);
    detail::driveTimed<T>(std::move(task), run);
    co_await run->done.wait();
    if (run->timedOut)
        throw TimeoutError(message);
    co_return run->outcome.take();
}

// Starts a task nobody awaits; a failure is written to the debug console, never lost silently.
void fireAndForget(QCoro::Task<void> task, QString what);

// Tells a screen coroutine whether its widget still exists after a wait:
//   AliveGuard alive(this); co_await ...; if (!alive) co_return;
class AliveGuard {
public:
    explicit AliveGuard(const QObject* object) : m_object(object) {}
    bool isAlive() const { return !m_object.isNull(); }
    explicit operator bool() const { return isAlive(); }

private:
    QPointer<const QObject> m_object;
};

} // namespace tarvo
