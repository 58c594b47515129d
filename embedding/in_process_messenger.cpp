/*
 * Carries byte messages between two ends that share one table of handlers. A send posts a task to
 * the event loop, which looks up the opposite end's handler and gives it the message with a
 * one-shot answer function. Calling that function posts the answer back to the sender's reply. The
 * ends hold the table weakly, so a task that runs after the messenger is gone finds no handler.
 */
#include "embedding/in_process_messenger.h"

#include <QCoreApplication>
#include <QHash>

namespace tarvo::embedding {

namespace {

// Runs `work` from the event loop of the application object (at once when there is none).
void post(std::function<void()> work)
{
    auto* app = QCoreApplication::instance();
    if (!app) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace

struct InProcessMessenger::State {
    // The handlers registered on each end: [0] application, [1] plug-ins.
    QHash<QString, BinaryMessageHandler> handlers[2];
};

// One side of the pair: it registers handlers under its own index and sends to the other index.
class InProcessMessenger::End final : public BinaryMessenger {
public:
    End(std::weak_ptr<State> state, int side) : m_state(std::move(state)), m_side(side) {}

    void send(const QString& channel, const QByteArray& message, BinaryReply reply) const override
    {
        // Side 0 sends to 1, and side 1 to 0.
        const int other = 1 - m_side;
        post([state = m_state, other, channel, message, reply = std::move(reply)]() mutable {
            BinaryMessageHandler handler;
            // The lookup happens at delivery, so a handler registered after the send but before
            // this task still gets the message. The handler is copied out, so it may replace or
            // remove its own registration while it runs.
            if (auto s = state.lock())
                handler = s->handlers[other].value(channel);
            if (!handler) {
                if (reply)
                    reply(std::nullopt);
                return;
            }
            // The answer goes back through the event loop, once, whenever the handler gives it.
            auto answered = std::make_shared<bool>(false);
            BinaryReply answer = [answered, reply = std::move(reply)](std::optional<QByteArray> bytes) {
                if (*answered)
                    return;
                *answered = true;
                if (!reply)
                    return;
                // No value is reserved for a missing handler, so a handler that answers with none
                // is reported as empty bytes.
                post([reply, bytes = std::move(bytes)] { reply(bytes ? bytes : QByteArray()); });
            };
            handler(message, std::move(answer));
        });
    }

    void setMessageHandler(const QString& channel, BinaryMessageHandler handler) const override
    {
        auto s = m_state.lock();
        if (!s)
            return;
        if (handler)
            s->handlers[m_side].insert(channel, std::move(handler));
        else
            s->handlers[m_side].remove(channel);
    }

private:
    std::weak_ptr<State> m_state;
    int m_side;
};

// Both ends are built from m_state, which must therefore stay declared before them.
InProcessMessenger::InProcessMessenger()
    : m_state(std::make_shared<State>()), m_application(std::make_unique<End>(m_state, 0)),
      m_plugins(std::make_unique<End>(m_state, 1))
{
}

InProcessMessenger::~InProcessMessenger() = default;

const BinaryMessenger* InProcessMessenger::application() const
{
    return m_application.get();
}

const BinaryMessenger* InProcessMessenger::plugins() const
{
    return m_plugins.get();
}

InProcessMessenger& InProcessMessenger::instance()
{
    static InProcessMessenger messenger;
    return messenger;
}

} // namespace tarvo::embedding
