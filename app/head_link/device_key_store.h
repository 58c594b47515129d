#pragma once

#include "core/json.h"
#include "sync/crypto/signing.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::head_link {

// Where a device key lives: a software key (its private scalar, kept only in the secure store), a
// key in the platform's key store (its alias), or a key in a PKCS#11 token (its label, read and
// written but never made here).
class DeviceKeyRef {
public:
    enum class Kind { Software, Platform, Pkcs11 };

    static DeviceKeyRef software(QByteArray scalar) { return DeviceKeyRef(Kind::Software, std::move(scalar), {}); }
    static DeviceKeyRef platform(QString alias) { return DeviceKeyRef(Kind::Platform, {}, std::move(alias)); }
    static DeviceKeyRef pkcs11(QString label) { return DeviceKeyRef(Kind::Pkcs11, {}, std::move(label)); }

    Kind kind() const { return m_kind; }
    // The 32-byte scalar of a software key.
    const QByteArray& scalar() const { return m_scalar; }
    // The alias of a platform key or the label of a PKCS#11 key.
    const QString& name() const { return m_name; }

    // {"kind": "software", "scalar": standard Base64}, {"kind": "platform", "alias"} or
    // {"kind": "pkcs11", "label"}.
    Json toJson() const;
    // TypeError for a missing or mistyped field; FormatError "Not a device key" (source: the kind)
    // for any other kind.
    static DeviceKeyRef fromJson(const Json& json);

    bool operator==(const DeviceKeyRef&) const = default;

private:
    DeviceKeyRef(Kind kind, QByteArray scalar, QString name)
        : m_kind(kind), m_scalar(std::move(scalar)), m_name(std::move(name))
    {
    }
    Kind m_kind;
    QByteArray m_scalar;
    QString m_name;
};

// A key just made for a device id, with the reference that opens it again.
struct CreatedDeviceKey {
    DeviceKeyRef ref;
    std::shared_ptr<sync::DeviceSigner> signer;
};

// Makes and opens device keys. The platform's store (a hardware key when there is one, else a
// software key) implements it; SoftwareDeviceKeyStore makes software keys only.
class DeviceKeyStore {
public:
    virtual ~DeviceKeyStore() = default;
    [[nodiscard]] virtual QCoro::Task<CreatedDeviceKey> create(QString deviceId) = 0;
    // The signer of a stored key; `publicKey` is the key the device's certificate carries.
    virtual std::shared_ptr<sync::DeviceSigner> open(const QString& deviceId, const DeviceKeyRef& ref,
                                                     const QByteArray& publicKey) const = 0;
};

// Approval keys: they exist only in the platform's key store and every use asks the user.
class ApprovalKeyStore {
public:
    virtual ~ApprovalKeyStore() = default;
    // The 65-byte public key of a new approval key for the device id, or none when the platform
    // cannot make one. A cancelled prompt fails.
    [[nodiscard]] virtual QCoro::Task<std::optional<QByteArray>> create(QString deviceId) = 0;
};

// Software P-256 keys; the reference carries the private scalar.
class SoftwareDeviceKeyStore final : public DeviceKeyStore {
public:
    [[nodiscard]] QCoro::Task<CreatedDeviceKey> create(QString deviceId) override;
    // ArgumentError "Not a software key: " and the reference's JSON for another kind;
    // "Not a P-256 private scalar" for a bad scalar. The public key given is not consulted.
    std::shared_ptr<sync::DeviceSigner> open(const QString& deviceId, const DeviceKeyRef& ref,
                                             const QByteArray& publicKey) const override;
};

} // namespace tarvo::head_link
