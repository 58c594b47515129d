#pragma once

#include "core/clock.h"
#include "core/error.h"
#include "core/json.h"
#include "sync/transport/secure_session.h"
#include "sync/crypto/signing.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>

namespace tarvo::sync {

// The failure of a remote call or command: a code and a message. Codes made on this device are
// "closed" (the session ended or could not take the frame) and "failed" (no answer in time, or
// an error answer without a code); every other code is the head's.
class CallFailed : public Error {
public:
    CallFailed(QString code, QString message) : Error(std::move(message)), m_code(std::move(code)) {}
    const QString& code() const { return m_code; }
    QString typeName() const override { return QStringLiteral("CallFailed"); }
    // "CallFailed(<code>): <message>"
    QString toString() const override;

private:
    QString m_code;
};

// The bytes a device signs for a command: the command label followed by the canonical JSON of
// {"a", "at", "company", "device", "m", "n"}.
QByteArray commandSigningBytes(const QString& method, const Json& arguments, qint64 at, const QString& company,
                               const QString& device, const QString& nonce);

namespace detail {
struct CallClientState;
}

// Remote calls and signed commands over one session opened for "calls". Calls are numbered from
// 0 and answered by id in any order; change notices of the head arrive on changes().
class CallClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCallTimeout{30000};

    // Sends the purpose record (without waiting for it) and starts reading. `clock` gives the
    // time of commands and must outlive the client.
    CallClient(std::shared_ptr<SecureSession> session, std::shared_ptr<DeviceSigner> signer,
               std::chrono::milliseconds callTimeout = kCallTimeout, const Clock* clock = &Clock::system(),
               QObject* parent = nullptr);
    // Ends the session at once; waiting calls fail with "closed".
    ~CallClient() override;

    // The answer's "r" value, or CallFailed.
    [[nodiscard]] QCoro::Task<Json> call(QString method, Json arguments = Json::object());
    // The same for a command signed with the device key. A failure of the signer passes
    // through unchanged, and then nothing is sent.
    [[nodiscard]] QCoro::Task<Json> command(QString method, Json arguments);
    // Closes the session and waits until reading has stopped.
    [[nodiscard]] QCoro::Task<void> close();

    bool isClosed() const;
    SecureSession& session() const;

Q_SIGNALS:
    // The topics of one change notice of the head (possibly none).
    void changes(const QSet<QString>& topics);
    // Emitted once when the client has ended; no change notice follows.
    void ended();

private:
    std::shared_ptr<detail::CallClientState> m_state;
};

} // namespace tarvo::sync
