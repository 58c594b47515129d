#pragma once

#include "device_keys/device_keys.h"
#include "sync/crypto/signing.h"

#include <functional>

namespace tarvo::device_keys {

// The text the operating system's confirmation prompt shows for the bytes to be signed.
using SignReason = std::function<QString(const QByteArray& bytes)>;

// A platform key whose every signature the user confirms: signs through the channel's "sign"
// with the reason for the bytes.
class HardwareSigner final : public sync::DeviceSigner {
public:
    HardwareSigner(QString deviceId, QString alias, QByteArray publicKey, SignReason reason,
                   DeviceKeys keys);

    QString deviceId() const override { return m_deviceId; }
    QByteArray publicKey() const override { return m_publicKey; }
    const QString& alias() const { return m_alias; }
    QCoro::Task<QByteArray> sign(QByteArray bytes) override;

private:
    QString m_deviceId;
    QString m_alias;
    QByteArray m_publicKey;
    SignReason m_reason;
    DeviceKeys m_keys;
};

// A platform key that signs without a prompt: signs through the channel's "signNow".
class SilentSigner final : public sync::DeviceSigner {
public:
    SilentSigner(QString deviceId, QString alias, QByteArray publicKey, DeviceKeys keys);

    QString deviceId() const override { return m_deviceId; }
    QByteArray publicKey() const override { return m_publicKey; }
    const QString& alias() const { return m_alias; }
    QCoro::Task<QByteArray> sign(QByteArray bytes) override;

private:
    QString m_deviceId;
    QString m_alias;
    QByteArray m_publicKey;
    DeviceKeys m_keys;
};

} // namespace tarvo::device_keys
