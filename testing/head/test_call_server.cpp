/*
 * Serves the head's end of remote calls over one session. Incoming frames pass through nextCall,
 * which takes the purpose record first and turns each later frame into a ReceivedCall, checking
 * the signature of commands. Replies go out separately and are matched by id, so a test can pull
 * calls and answer them itself or leave both to serve. The stored purpose is the only state kept
 * between calls.
 */
#include "testing/head/test_call_server.h"

#include "core/base64.h"
#include "sync/transport/call_client.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/protocol_labels.h"
#include "sync/crypto/signing.h"

namespace tarvo::testing {

TestCallServer::TestCallServer(std::shared_ptr<HeadSession> session) : m_session(std::move(session)) {}

// With the purpose already set, nextCall treats the first frame it reads as a call and does not
// check the purpose given here.
TestCallServer::TestCallServer(std::shared_ptr<HeadSession> session, Json purpose)
    : m_session(std::move(session)), m_purpose(std::move(purpose))
{
}

// Throws StateError for a frame that is not a call, but a bad signature only leaves signatureValid
// false, so the test can decide how to respond.
ReceivedCall TestCallServer::readCall(const Json& frame) const
{
    if (json::getString(frame, "t") != QLatin1String("call"))
        throw StateError(QStringLiteral("Expected a call: ") + QString::fromUtf8(json::dump(frame)));
    ReceivedCall call;
    call.frame = frame;
    call.id = json::getInt(frame, "id");
    call.method = json::getString(frame, "m");
    call.arguments = json::getObject(frame, "a");
    if (const Json* cmd = json::optObject(frame, "cmd")) {
        call.isCommand = true;
        call.at = json::getInt(*cmd, "at");
        call.nonce = json::getString(*cmd, "n");
        call.signature = base64::decodeUrl(json::getString(*cmd, "sig"));
        // The head builds the signed bytes itself.
        Json body = Json::object();
        body["a"] = call.arguments;
        body["at"] = call.at;
        // Company and device come from the session's certificates, not from the frame, so a
        // command signed for another company or device does not verify.
        body["company"] = m_session->headCertificate().company;
        body["device"] = m_session->device().device;
        body["m"] = call.method;
        body["n"] = call.nonce;
        const QByteArray signedBytes = QByteArray(sync::labels::command) + sync::canonicalJsonBytes(body);
        // The nonce must decode to exactly 16 bytes; with any other length the signature is not
        // even checked.
        call.signatureValid = base64::decodeUrl(call.nonce).size() == 16
            && sync::verifyP256(m_session->device().key, signedBytes, call.signature);
    }
    return call;
}

// The timeout applies to each frame, not to the whole call: with 5 seconds, a first call that also
// waits for the purpose record can take nearly 10.
QCoro::Task<std::optional<ReceivedCall>> TestCallServer::nextCall(std::optional<std::chrono::milliseconds> timeout)
{
    while (true) {
        auto next = m_session->next(timeout);
        const std::optional<QByteArray> frame = co_await std::move(next);
        if (!frame)
            co_return std::nullopt;
        const Json message = json::parse(*frame);
        if (!m_purpose) {
            // Stored before the check, so purpose() shows the record even when StateError follows.
            m_purpose = message;
            if (json::optString(message, "t") != QStringLiteral("open")
                || json::optString(message, "for") != QStringLiteral("calls"))
                throw StateError(QStringLiteral("Expected the purpose record: ") + QString::fromUtf8(*frame));
            continue;
        }
        co_return readCall(message);
    }
}

// The id is not compared with the calls received, which leaves the test free to answer late, twice
// or under an unknown id.
void TestCallServer::answer(qint64 id, const Json& result)
{
    Json frame = Json::object();
    frame["t"] = "result";
    frame["id"] = id;
    frame["r"] = result;
    m_session->sendJson(frame);
}

void TestCallServer::answerError(qint64 id, std::optional<QString> code, std::optional<QString> message)
{
    Json frame = Json::object();
    frame["t"] = "error";
    frame["id"] = id;
    if (code)
        frame["code"] = *code;
    if (message)
        frame["msg"] = *message;
    m_session->sendJson(frame);
}

void TestCallServer::pushChanged(const QStringList& topics)
{
    // Starts as an explicit array so that no topics are sent as [] and not as null.
    Json list = Json::array();
    for (const QString& topic : topics)
        list.push_back(topic);
    Json frame = Json::object();
    frame["t"] = "changed";
    frame["topics"] = std::move(list);
    m_session->sendJson(frame);
}

// Takes one call at a time and waits for the next without a limit. Error answers count too: three
// calls of which one throws CallFailed give 3.
QCoro::Task<int> TestCallServer::serve(Handler handler)
{
    int answered = 0;
    while (true) {
        auto next = nextCall(std::nullopt);
        const std::optional<ReceivedCall> call = co_await std::move(next);
        if (!call)
            co_return answered;
        // Only CallFailed becomes an error answer; any other exception leaves serve with this call
        // unanswered.
        try {
            answer(call->id, handler(*call));
        } catch (const sync::CallFailed& e) {
            answerError(call->id, e.code(), e.message());
        }
        ++answered;
    }
}

QCoro::Task<void> TestCallServer::close()
{
    auto closing = m_session->close();
    co_await std::move(closing);
}

} // namespace tarvo::testing
