#pragma once

#include "core/json.h"
#include "core/error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tarvo::sync {

// The relay could not be reached, or paired nobody with us.
// reached: the relay answered (refused the upgrade with an HTTP status, or connected but
// paired nobody). retryable: only for HTTP 429 and 503.
class RelayUnavailable : public Error {
public:
    RelayUnavailable(QString message, bool reached, bool retryable)
        : Error(std::move(message)), m_reached(reached), m_retryable(retryable)
    {
    }
    bool reached() const { return m_reached; }
    bool retryable() const { return m_retryable; }
    QString typeName() const override { return QStringLiteral("RelayUnavailable"); }

private:
    bool m_reached;
    bool m_retryable;
};

// An opaque permit to dial the relay once: a key id, the relay's message and its seal (the
// wire's "kid", "m" and "s"). The device only carries it.
class RelayToken {
public:
    RelayToken(QString kid, QByteArray message, QByteArray seal)
        : m_kid(std::move(kid)), m_message(std::move(message)), m_seal(std::move(seal))
    {
    }

    const QString& kid() const { return m_kid; }
    const QByteArray& message() const { return m_message; }
    const QByteArray& seal() const { return m_seal; }

    // {"kid", "m", "s"}, the bytes as base64url with padding; all three keys required.
    static RelayToken fromJson(const Json& json);
    Json toJson() const;
    // The value of the "authorization" header: "TarvoRelayToken <kid>.<m>.<s>".
    QString header() const;

    bool operator==(const RelayToken&) const = default;

private:
    QString m_kid;
    QByteArray m_message;
    QByteArray m_seal;
};

// The device's relay tokens, spent first in, first out. onChange receives the whole list
// after every change, so the owner can store it.
class TokenWallet {
public:
    using OnChange = std::function<void(const std::vector<RelayToken>&)>;

    explicit TokenWallet(std::vector<RelayToken> tokens = {}, OnChange onChange = {});

    std::vector<RelayToken> tokens() const { return m_tokens; }
    void add(const std::vector<RelayToken>& tokens);
    // Removes and gives the first token, if any.
    std::optional<RelayToken> take();

    // Runs `use` with the first token (or none when empty). When `use` fails with a
    // RelayUnavailable that never reached the relay, the token goes back to the front;
    // any other outcome spends it.
    template <typename T>
    [[nodiscard]] QCoro::Task<T> spend(std::function<QCoro::Task<T>(std::optional<RelayToken>)> use);

    static Json encode(const std::vector<RelayToken>& tokens);
    // A JSON list of tokens; null gives none. Anything else raises TypeError.
    static std::vector<RelayToken> decode(const Json& json);

private:
    void putBack(RelayToken token);
    void changed();

    std::vector<RelayToken> m_tokens;
    OnChange m_onChange;
};

template <typename T>
QCoro::Task<T> TokenWallet::spend(std::function<QCoro::Task<T>(std::optional<RelayToken>)> use)
{
    std::optional<RelayToken> token = take();
    try {
        QCoro::Task<T> attempt = use(token); // named: see the g++ 12 note in core/async.h
        co_return co_await std::move(attempt);
    } catch (const RelayUnavailable& e) {
        if (!e.reached() && token)
            putBack(*token);
        throw;
    }
}

} // namespace tarvo::sync
