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

// The values a till keeps in the secret store, each under the prefix, "." and its name:
// its enrolment, a local company id while not enrolled, the database key and the device key.
// Values made on first use are written before they are answered. It keeps a share of the vault
// (the platform's secure store); device keys are made and opened by `keys` (the platform's store,
// falling back to software keys).
class TillSecrets {
public:
    static inline const QString defaultPrefix = QStringLiteral("pos.local");

    TillSecrets(std::shared_ptr<head_link::HeadVault> vault, std::shared_ptr<const device_keys::DeviceKeyStore> keys,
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
    std::shared_ptr<head_link::HeadVault> m_vault;
    std::shared_ptr<const device_keys::DeviceKeyStore> m_keys;
    QString m_prefix;
};

} // namespace tarvo::till
