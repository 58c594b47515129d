#pragma once

#include "device_keys/device_key_ref.h"
#include "device_keys/device_keys.h"
#include "device_keys/signers.h"
#include "sync/crypto/signing.h"

#include <memory>
#include <optional>

namespace tarvo::device_keys {

// A new device key: where it lives and how it signs.
struct CreatedKey {
    DeviceKeyRef ref;
    std::shared_ptr<sync::DeviceSigner> signer;
};

// Where device keys are made and how a stored reference turns back into a signer.
class DeviceKeyStore {
public:
    virtual ~DeviceKeyStore() = default;
    [[nodiscard]] virtual QCoro::Task<CreatedKey> create(QString deviceId) const = 0;
    virtual std::shared_ptr<sync::DeviceSigner> open(const QString& deviceId, const DeviceKeyRef& ref,
                                                     const QByteArray& publicKey) const = 0;
};

// Software P-256 keys whose private scalar the caller keeps in the secure store.
class SoftwareDeviceKeys final : public DeviceKeyStore {
public:
    // At once (it never waits): a fresh key and its software reference.
    static CreatedKey createNow(const QString& deviceId);
    // The key rebuilt from a software reference (the public key given is not consulted).
    // ArgumentError "Not a P-256 private scalar" for a bad scalar; ArgumentError "Not a software
    // key: " and the reference's JSON for another kind of reference.
    static std::shared_ptr<sync::DeviceSigner> openNow(const QString& deviceId, const DeviceKeyRef& ref);

    QCoro::Task<CreatedKey> create(QString deviceId) const override;
    std::shared_ptr<sync::DeviceSigner> open(const QString& deviceId, const DeviceKeyRef& ref,
                                             const QByteArray& publicKey) const override;
};

// The device key in the platform's store, used without a prompt, where the platform offers one;
// a software key otherwise. Only a cancelled prompt reaches the caller: every other failure of the
// platform path gives a software key.
class HardwareDeviceKeys final : public DeviceKeyStore {
public:
    explicit HardwareDeviceKeys(DeviceKeys keys) : m_keys(std::move(keys)) {}

    QCoro::Task<CreatedKey> create(QString deviceId) const override;
    // A platform reference gives a silent signer at once, without asking the platform (the key
    // is first touched when it signs); any other reference opens as a software key.
    std::shared_ptr<sync::DeviceSigner> open(const QString& deviceId, const DeviceKeyRef& ref,
                                             const QByteArray& publicKey) const override;

private:
    DeviceKeys m_keys;
};

// Whether this device can hold an approval key, as far as the platform tells before trying.
enum class ApprovalKeyAbility {
    possible,     // a screen lock and hardware key storage: making one may work
    noScreenLock, // the device has no screen lock (or the platform did not answer)
    noKeyStore,   // no hardware key storage: no approval key can ever live here
};

// The approval key: only ever in the platform's store, every use confirmed by the user.
class HardwareApprovalKeys {
public:
    explicit HardwareApprovalKeys(DeviceKeys keys) : m_keys(std::move(keys)) {}

    // What the platform's "support" answer says of approval keys on this device.
    [[nodiscard]] QCoro::Task<ApprovalKeyAbility> ability() const;
    // The new key's 65-byte public key, or none when the platform has no screen lock or keeps no
    // such keys ("unavailable"). A cancelled prompt and other platform failures pass on.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> create(QString deviceId) const;
    // Signs with the approval key of the device; each signature asks the user with reason(bytes).
    std::shared_ptr<HardwareSigner> signer(const QString& deviceId, const QByteArray& publicKey, SignReason reason) const;
    // Deletes the approval key; a key the platform does not have ("unavailable") is no failure.
    [[nodiscard]] QCoro::Task<void> deleteKey(QString deviceId) const;

private:
    DeviceKeys m_keys;
};

// The aliases of a device's keys in the platform's store.
QString deviceKeyAlias(const QString& deviceId);
QString approvalKeyAlias(const QString& deviceId);

} // namespace tarvo::device_keys
