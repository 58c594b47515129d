#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace tarvo::embedding {

// The answer to one message: the answer's bytes, or nothing when no handler is registered under
// the channel's name (no plug-in answers it).
using BinaryReply = std::function<void(std::optional<QByteArray> answer)>;

// Handles the messages sent on one channel; `reply` must be called exactly once, now or later.
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

// One end of the messenger between the application and the native plug-ins. Messages sent on one
// end reach the handlers registered on the other end under the same channel name.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    // Sends `message` on `channel`; `reply` (may be empty) receives the answer later, from the
    // event loop, never inside this call.
    virtual void send(const QString& channel, const QByteArray& message, BinaryReply reply) const = 0;
    // Registers the handler of `channel` on this end; an empty handler removes it.
    virtual void setMessageHandler(const QString& channel, BinaryMessageHandler handler) const = 0;
};

} // namespace tarvo::embedding
