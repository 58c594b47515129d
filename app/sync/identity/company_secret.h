#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tarvo::sync {

// The 32-byte secret every enrolled device of a company holds, with its generation. It proves
// membership before any certificate is shown: sessions derive their pre-shared key from it, and
// devices and heads derive the daily relay meeting point from it.
//
// Never log or print the secret bytes; they only go to the secure store.
class CompanySecret {
public:
    static constexpr qsizetype kLength = 32;
    static constexpr qsizetype kPskIdLength = 8;

    // ArgumentError "A company secret is 32 bytes" for another length; ArgumentError on
    // "generation" when it is negative. The bytes are copied.
    CompanySecret(const QByteArray& secret, qint64 generation);

    const QByteArray& secret() const { return m_secret; }
    qint64 generation() const { return m_generation; }

    // The 32-byte pre-shared key of sessions.
    QByteArray sessionPsk() const;
    // The 8-byte identifier of the session key for one handshake nonce.
    QByteArray pskId(const QByteArray& nonce) const;
    // The 32-byte key of relay meeting points.
    QByteArray rendezvousKey() const;
    // The meeting point (64 lower-case hex digits) of the UTC day of `time`: the main head's,
    // or the branch head's when its device id is given. ArgumentError for an invalid time.
    QString meetingPoint(const QDateTime& time, const std::optional<QString>& branchHeadId = std::nullopt) const;

    bool operator==(const CompanySecret&) const = default;

private:
    QByteArray m_secret;
    qint64 m_generation;
};

} // namespace tarvo::sync
