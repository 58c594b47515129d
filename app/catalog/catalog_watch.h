#pragma once

#include "core/async.h"
#include "core/change_stream.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarvo::catalog {

// A stream of whole lists for one listener, fetched from the head: nothing happens until listen();
// then it fetches at once and again on every change event. Fetches are not queued behind each
// other: each one's outcome is handed to the listener when it arrives, a failure included, and the
// stream stays open after a failure. cancel() (or the stream's end) stops the change subscription,
// and outcomes that arrive later are dropped.
template <class T>
class CatalogWatch {
public:
    using Fetch = std::function<QCoro::Task<QList<T>>()>;
    using OnList = std::function<void(const QList<T>&)>;
    using OnFailure = std::function<void(std::exception_ptr)>;

    CatalogWatch(Fetch fetch, ChangeStream* changes) : m_state(std::make_shared<State>())
    {
        m_state->fetch = std::move(fetch);
        m_state->changes = changes;
    }
    ~CatalogWatch() { cancel(); }
    CatalogWatch(const CatalogWatch&) = delete;
    CatalogWatch& operator=(const CatalogWatch&) = delete;

    // Starts the stream; a second listen() is refused (the stream has one listener).
    void listen(OnList onList, OnFailure onFailure)
    {
        if (m_state->listened)
            throw StateError(QStringLiteral("A catalogue stream has one listener"));
        m_state->listened = true;
        m_state->onList = std::move(onList);
        m_state->onFailure = std::move(onFailure);
        m_state->subscription = std::make_unique<QObject>();
        if (m_state->changes) {
            std::weak_ptr<State> weak = m_state;
            QObject::connect(m_state->changes, &ChangeStream::changed, m_state->subscription.get(), [weak] {
                if (auto state = weak.lock())
                    startFetch(state);
            });
        }
        startFetch(m_state);
    }
    void cancel()
    {
        m_state->subscription.reset();
        m_state->onList = {};
        m_state->onFailure = {};
    }
    bool isListening() const { return bool(m_state->subscription); }

private:
    struct State {
        Fetch fetch;
        QPointer<ChangeStream> changes;
        std::unique_ptr<QObject> subscription;
        OnList onList;
        OnFailure onFailure;
        bool listened = false;
    };

    static void startFetch(const std::shared_ptr<State>& state)
    {
        fireAndForget(fetchOnce(state), QStringLiteral("Catalogue stream"));
    }

    static QCoro::Task<void> fetchOnce(std::weak_ptr<State> weak)
    {
        std::shared_ptr<State> state = weak.lock();
        if (!state || !state->subscription)
            co_return;
        auto fetching = state->fetch();
        state.reset(); // the stream may end while the fetch runs
        std::optional<QList<T>> list;
        std::exception_ptr failure;
        try {
            list.emplace(co_await std::move(fetching));
        } catch (...) {
            failure = std::current_exception();
        }
        state = weak.lock();
        if (!state || !state->subscription)
            co_return;
        if (failure) {
            if (state->onFailure)
                state->onFailure(failure);
        } else if (state->onList) {
            state->onList(*list);
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace tarvo::catalog
