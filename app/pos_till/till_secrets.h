#pragma once

#include "core/json.h"
#include "head_link/device_enrolment.h"
#include "head_link/head_vault.h"
#include "sync/crypto/signing.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::till {

// The platform's secret store as the till uses it: texts under keys. Bound to the device's
// vault by the composition; tests use an in-memory one.
class TillVault {
public:
    virtual ~TillVault() = default;
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<void> write(QString key, QString value) = 0;
    [[nodiscard]] virtual QCoro::Task<void> remove(QString key) = 0;
};

// The till's secret store over the device's vault (the platform's secure store). `vault` must
// outlive the adapter.
class HeadVaultTillVault final : public TillVault {
public:
    explicit HeadVaultTillVault(head_link::HeadVault& vault) : m_vault(&vault) {}
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    head_link::HeadVault* m_vault;
};

// A device key just made by a key store, and what must be kept to open it again.
struct CreatedDeviceKey {
    // platform: held by the platform key store under `alias`; software: `privateScalar` is the
    // key itself; other: nothing to keep.
    enum class Kind { platform, software, other };
    Kind kind = Kind::software;
    QString alias;
    QByteArray privateScalar;
    std::shared_ptr<sync::DeviceSigner> signer;
};

// Where device signing keys are made and opened: the platform key store when there is one,
// else software keys.
class TillKeyStore {
public:
    virtual ~TillKeyStore() = default;
    // A new key for the device; falls back to a software key when no platform key can be made.
    [[nodiscard]] virtual QCoro::Task<CreatedDeviceKey> create(QString deviceId) = 0;
    // The platform key stored under `alias`, with its public key.
    [[nodiscard]] virtual QCoro::Task<std::shared_ptr<sync::DeviceSigner>> open(QString deviceId, QString alias,
                                                                                QByteArray publicKey) = 0;
};

// A key store without platform keys: every key is a software key.
class SoftwareTillKeyStore final : public TillKeyStore {
public:
    QCoro::Task<CreatedDeviceKey> create(QString deviceId) override;
    // StateError: there is no platform key store to open a key from.
    QCoro::Task<std::shared_ptr<sync::DeviceSigner>> open(QString deviceId, QString alias,
                                                          QByteArray publicKey) override;
};

// The values a till keeps in the secret store, each under the prefix, "." and its name:
// its enrolment, a local company id while not enrolled, the database key and the device key.
// Values made on first use are written before they are answered. Both objects given must
// outlive this one.
class TillSecrets {
public:
    static inline const QString defaultPrefix = QStringLiteral("pos.local");

    TillSecrets(TillVault& vault, TillKeyStore& keys, QString prefix = defaultPrefix);

    // The stored enrolment, or nothing; FormatError when the stored text is not JSON, and the
    // errors of DeviceEnrolment::fromJson when it is no enrolment.
    [[nodiscard]] QCoro::Task<std::optional<head_link::DeviceEnrolment>> enrolment();
    // Stores the enrolment's JSON text, replacing any earlier one.
    [[nodiscard]] QCoro::Task<void> saveEnrolment(head_link::DeviceEnrolment enrolment);
    // Deletes the enrolment, then the local company id.
    [[nodiscard]] QCoro::Task<void> forgetEnrolment();
    // A UUID version 4, made and stored when missing.
    [[nodiscard]] QCoro::Task<QString> companyId();
    // 32 bytes from the secure random source, stored as standard Base64; made once, never changed.
    [[nodiscard]] QCoro::Task<QByteArray> databaseKey();
    // The till's signing key for the device id: the stored platform key, else the stored
    // software key, else a new key (stored as its kind asks).
    [[nodiscard]] QCoro::Task<std::shared_ptr<sync::DeviceSigner>> deviceKey(QString deviceId);

    QString keyOf(const QString& name) const { return m_prefix + QLatin1Char('.') + name; }

private:
    TillVault* m_vault;
    TillKeyStore* m_keys;
    QString m_prefix;
};

} // namespace tarvo::till
