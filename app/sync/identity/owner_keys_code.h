#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarvo::sync {

// The public halves of the keys an owner prepared before the company's head exists, as the
// short text the head reads when it creates the company.
class OwnerKeysCode {
public:
    // `key` is the owner device's public signing key; `approve` its approval public key, when
    // one was made.
    OwnerKeysCode(QString device, QByteArray key, std::optional<QByteArray> approve = std::nullopt)
        : m_device(std::move(device)), m_key(std::move(key)), m_approve(std::move(approve))
    {
    }

    const QString& device() const { return m_device; }
    const QByteArray& key() const { return m_key; }
    const std::optional<QByteArray>& approve() const { return m_approve; }

    // {"v": 1, "t": "owner-keys", "device", "key", and "approve" only when present}; the bytes
    // as base64url with padding.
    Json toJson() const;
    // The canonical JSON of toJson(): keys sorted, no blanks.
    QString toString() const;

    bool operator==(const OwnerKeysCode&) const = default;

private:
    QString m_device;
    QByteArray m_key;
    std::optional<QByteArray> m_approve;
};

} // namespace tarvo::sync
