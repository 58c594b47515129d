#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace Botan {
class ECDSA_PrivateKey;
}

namespace tarvo::sync {

// Byte forms of P-256 values on the wire.
inline constexpr qsizetype p256PublicKeyLength = 65; // 0x04, X, Y (uncompressed SEC 1)
inline constexpr qsizetype p256ScalarLength = 32;    // big-endian, in [1, n - 1]
inline constexpr qsizetype p256SignatureLength = 64; // r then s, 32 bytes each, big-endian

// True when `signature` (raw r || s) is a valid ECDSA P-256 / SHA-256 signature of `message`
// under `publicKey`. Either S form is accepted. Never throws: malformed input gives false.
bool verifyP256(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) noexcept;

// True when the bytes are a well-formed uncompressed P-256 point on the curve.
bool isValidP256Point(const QByteArray& bytes) noexcept;

// Builds the P-256 parameters (and the base point's table) now; otherwise the first key or
// signature builds them. Safe from any thread: a start calls it on a worker so that the first
// signature does not wait for them.
void prepareP256();

// ECDSA P-256 / SHA-256 with the deterministic nonce of RFC 6979, always low-S, as raw r || s.
// ArgumentError "Not a P-256 private scalar" when `d` is not a valid scalar.
QByteArray signP256Deterministic(const QByteArray& d, const QByteArray& message);

// A signing key of this device (software, hardware or a key store).
class DeviceSigner {
public:
    virtual ~DeviceSigner() = default;
    // The device id the key signs for.
    virtual QString deviceId() const = 0;
    // The 65-byte public key.
    virtual QByteArray publicKey() const = 0;
    // The 64-byte signature of the bytes. Asynchronous, because a hardware key may ask the user.
    [[nodiscard]] virtual QCoro::Task<QByteArray> sign(QByteArray bytes) = 0;
};

// Where the key of a device is found.
class KeyDirectory {
public:
    virtual ~KeyDirectory() = default;
    virtual std::optional<QByteArray> publicKeyOf(const QString& deviceId) const = 0;
};

// A fixed map from device id to public key.
class MapKeyDirectory final : public KeyDirectory {
public:
    explicit MapKeyDirectory(QHash<QString, QByteArray> keys) : m_keys(std::move(keys)) {}
    std::optional<QByteArray> publicKeyOf(const QString& deviceId) const override;

private:
    QHash<QString, QByteArray> m_keys;
};

// A P-256 signing key held in memory. Copies share the one immutable key.
class P256SoftwareKey final : public DeviceSigner {
public:
    // A fresh key pair from the system's secure random source.
    static P256SoftwareKey generate(QString deviceId);
    // ArgumentError "Not a P-256 private scalar" unless the scalar is 32 bytes, not zero and
    // below the group order.
    static P256SoftwareKey fromPrivateScalar(QString deviceId, const QByteArray& scalar);

    QString deviceId() const override { return m_deviceId; }
    QByteArray publicKey() const override { return m_publicKey; }
    // 32 bytes, big-endian, for a key store to keep.
    QByteArray privateScalar() const;
    // Deterministic: the same bytes always give the same low-S signature.
    [[nodiscard]] QCoro::Task<QByteArray> sign(QByteArray bytes) override;
    // The same signature, at once.
    QByteArray signNow(const QByteArray& bytes) const;

private:
    P256SoftwareKey(QString deviceId, std::shared_ptr<const Botan::ECDSA_PrivateKey> key);

    QString m_deviceId;
    std::shared_ptr<const Botan::ECDSA_PrivateKey> m_key;
    QByteArray m_publicKey;
};

} // namespace tarvo::sync
