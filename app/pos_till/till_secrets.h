#pragma once

#include "core/json.h"
#include "device_keys/key_stores.h"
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

// The values a till keeps in the secret store, each under the prefix, "." and its name:
// its enrolment, a local company id while not enrolled, the database key and the device key.
// Values made on first use are written before they are answered. The vault must outlive this
// object; device keys are made and opened by `keys` (the platform's store, falling back to
// software keys).
class TillSecrets {
public:
    static inline const QString defaultPrefix = QStringLiteral("pos.local");

    TillSecrets(TillVault& vault, std::shared_ptr<const device_keys::DeviceKeyStore> keys,
                QString prefix = defaultPrefix);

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
    // The till's signing key for the device id: the stored platform key (alias and public key),
    // else the stored software key, else a new key from the key store, stored as its kind asks
    // (a PKCS#11 reference keeps nothing).
    [[nodiscard]] QCoro::Task<std::shared_ptr<sync::DeviceSigner>> deviceKey(QString deviceId);

    QString keyOf(const QString& name) const { return m_prefix + QLatin1Char('.') + name; }

private:
    TillVault* m_vault;
    std::shared_ptr<const device_keys::DeviceKeyStore> m_keys;
    QString m_prefix;
};

} // namespace tarvo::till
