#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/standard_codec.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::embedding {

// The handler side of one call: answers it exactly once, now or later. A result dropped without
// an answer answers the error "dropped", so the caller never waits for nothing.
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply) : m_reply(std::move(reply)) {}
    ~MethodResult();
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    void success(EncodableValue value = {});
    void error(QString code, std::optional<QString> message = std::nullopt, EncodableValue details = {});
    void notImplemented();
    // Answers with `response`; a second answer is ignored (and said on the debug console).
    void respond(const MethodResponse& response);
    bool isAnswered() const { return m_answered; }

private:
    BinaryReply m_reply;
    bool m_answered = false;
};

// Handles the calls on a channel; the result may be kept and answered later.
using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

// A named channel on one end of the messenger, with the standard method codec. A plain value: it
// holds the messenger (which must outlive it) and the name; copies speak on the same channel.
class MethodChannel {
public:
    MethodChannel(const BinaryMessenger* messenger, QString name);

    const QString& name() const { return m_name; }
    const BinaryMessenger* messenger() const { return m_messenger; }

    // Calls `method` on the other end and waits for its answer: success, error or not
    // implemented. MissingPluginError when nothing is registered under the channel's name;
    // CodecError when the answer is malformed. The answer always arrives from the event loop.
    [[nodiscard]] QCoro::Task<MethodResponse> invoke(QString method, EncodableValue arguments = {}) const;

    // The same call without waiting (for a plug-in's events): `onAnswer`, when given, gets the
    // answer, or nothing when no handler is registered or the answer is malformed.
    void invokeMethod(const QString& method, const EncodableValue& arguments,
                      std::function<void(std::optional<MethodResponse>)> onAnswer = {}) const;

    // Registers the handler of this channel's calls on this end; an empty handler removes it. A
    // call that does not decode is answered with the error "malformed".
    void setMethodCallHandler(MethodCallHandler handler) const;

private:
    const BinaryMessenger* m_messenger;
    QString m_name;
};

} // namespace tarvo::embedding
