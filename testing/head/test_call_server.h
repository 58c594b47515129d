#pragma once

#include "core/json.h"
#include "testing/head/test_head.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo::testing {

// One call or command as the head received it.
struct ReceivedCall {
    qint64 id = -1;
    QString method;
    Json arguments;
    // Commands only: their "cmd" parts, and whether the signature verifies under the device's
    // certificate key over the command label and {"a", "at", "company", "device", "m", "n"}.
    bool isCommand = false;
    qint64 at = 0;
    QString nonce;
    QByteArray signature;
    bool signatureValid = false;
    Json frame;
};

// The head's side of remote calls on a head session: it takes the device's purpose record, hands
// each call to the test (which answers by id, in any order, or not at all), verifies signed
// commands, and pushes change notices.
class TestCallServer {
public:
    explicit TestCallServer(std::shared_ptr<HeadSession> session);
    // For a session whose purpose record the caller has already read (to choose what serves it).
    TestCallServer(std::shared_ptr<HeadSession> session, Json purpose);

    HeadSession& session() const { return *m_session; }
    // The device's first record, once read.
    const std::optional<Json>& purpose() const { return m_purpose; }

    // The next call of the device; nothing when the device's side has ended. The first frame
    // must be the purpose record {"t": "open", "for": "calls"} (StateError otherwise).
    [[nodiscard]] QCoro::Task<std::optional<ReceivedCall>> nextCall(std::optional<std::chrono::milliseconds> timeout = std::chrono::seconds(5));

    void answer(qint64 id, const Json& result);
    // {"t": "error", "id", "code", "msg"}, leaving out what is not given.
    void answerError(qint64 id, std::optional<QString> code, std::optional<QString> message);
    void pushChanged(const QStringList& topics);

    // Answers every call with what `handler` gives (an error answer when it throws CallFailed)
    // until the device ends; gives the number of calls answered.
    using Handler = std::function<Json(const ReceivedCall&)>;
    [[nodiscard]] QCoro::Task<int> serve(Handler handler);

    [[nodiscard]] QCoro::Task<void> close();

private:
    ReceivedCall readCall(const Json& frame) const;

    std::shared_ptr<HeadSession> m_session;
    std::optional<Json> m_purpose;
};

} // namespace tarvo::testing
