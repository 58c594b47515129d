/*
 * Forwards signing requests to the platform's key store under a fixed alias: one signer passes a
 * reason for the user along, the other signs through signNow() without one.
 */
#include "device_keys/signers.h"

namespace tarvo::device_keys {

HardwareSigner::HardwareSigner(QString deviceId, QString alias, QByteArray publicKey, SignReason reason, DeviceKeys keys)
    : m_deviceId(std::move(deviceId)), m_alias(std::move(alias)), m_publicKey(std::move(publicKey)),
      m_reason(std::move(reason)), m_keys(std::move(keys))
{
}

QCoro::Task<QByteArray> HardwareSigner::sign(QByteArray bytes)
{
    // Worked out before the bytes are moved into the call, as the reason depends on them; without
    // a reason function a null string is passed.
    QString reason = m_reason ? m_reason(bytes) : QString();
    return m_keys.sign(m_alias, std::move(bytes), std::move(reason));
}

SilentSigner::SilentSigner(QString deviceId, QString alias, QByteArray publicKey, DeviceKeys keys)
    : m_deviceId(std::move(deviceId)), m_alias(std::move(alias)), m_publicKey(std::move(publicKey)),
      m_keys(std::move(keys))
{
}

QCoro::Task<QByteArray> SilentSigner::sign(QByteArray bytes)
{
    return m_keys.signNow(m_alias, std::move(bytes));
}

} // namespace tarvo::device_keys
