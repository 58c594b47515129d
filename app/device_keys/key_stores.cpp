/*
 * Makes, opens and deletes a device's two keys: the device key, which signs silently, and the
 * approval key, which asks the user. The device key prefers the platform and falls back to
 * software, so its reference records which one was used and opening follows that reference. The
 * approval key has no software fallback and no stored reference; its alias is worked out from the
 * device id each time.
 */
#include "device_keys/key_stores.h"

#include <QDebug>

namespace tarvo::device_keys {

QString deviceKeyAlias(const QString& deviceId)
{
    // The prefixes keep one device's two keys apart: id "d1" gives "device.d1" here and
    // "approval.d1" below. Changing a prefix would lose track of approval keys that already exist.
    return QStringLiteral("device.") + deviceId;
}

QString approvalKeyAlias(const QString& deviceId)
{
    return QStringLiteral("approval.") + deviceId;
}

CreatedKey SoftwareDeviceKeys::createNow(const QString& deviceId)
{
    auto key = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(deviceId));
    // The reference holds the scalar needed to rebuild the key later, and the signer is the same
    // key, ready for use.
    return CreatedKey{SoftwareKeyRef{key->privateScalar()}, key};
}

std::shared_ptr<sync::DeviceSigner> SoftwareDeviceKeys::openNow(const QString& deviceId, const DeviceKeyRef& ref)
{
    const auto* software = ref.getIf<SoftwareKeyRef>();
    // Only platform and PKCS#11 references fail here, so the dumped text never contains a private
    // scalar.
    if (!software)
        throw ArgumentError(QStringLiteral("Not a software key: ") + QString::fromUtf8(json::dump(ref.toJson())),
                            QStringLiteral("ref"));
    return std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::fromPrivateScalar(deviceId, software->scalar));
}

QCoro::Task<CreatedKey> SoftwareDeviceKeys::create(QString deviceId) const
{
    co_return createNow(deviceId);
}

std::shared_ptr<sync::DeviceSigner> SoftwareDeviceKeys::open(const QString& deviceId, const DeviceKeyRef& ref,
                                                             const QByteArray&) const
{
    // The public key is not needed, because the signer is rebuilt from the private scalar alone.
    return openNow(deviceId, ref);
}

namespace {

QCoro::Task<CreatedKey> createDeviceKey(DeviceKeys keys, QString deviceId)
{
    const QString alias = deviceKeyAlias(deviceId);
    // Stays empty when the platform fails, and that is what selects the software key after the try
    // block.
    std::optional<CreatedDeviceKey> made;
    try {
        // False means that using the key does not prompt the user, as the silent signer requires.
        auto creating = keys.create(alias, false);
        made = co_await std::move(creating);
    } catch (const DeviceKeyCancelled&) {
        // The user said no: that is theirs to see, not a reason to keep the key in software.
        throw;
    } catch (const DeviceKeyUnavailable&) {
        // The platform keeps no device keys: the usual case, nothing to say.
    } catch (const std::exception& e) {
        qInfo().noquote() << "The platform could not make the device key; it is kept in software:" << e.what();
    }
    if (!made)
        co_return SoftwareDeviceKeys::createNow(deviceId);
    // The reference stores only the alias, so whoever opens the key later must supply the public
    // key again.
    co_return CreatedKey{PlatformKeyRef{alias}, std::make_shared<SilentSigner>(deviceId, alias, made->publicKey, keys)};
}

// Gives no value when there is no screen lock or the platform cannot keep the key. A cancelled
// prompt and other failures pass to the caller, unlike the device key's fallback on general
// errors.
QCoro::Task<std::optional<QByteArray>> createApprovalKey(DeviceKeys keys, QString deviceId)
{
    auto asking = keys.support();
    const DeviceKeySupport support = co_await std::move(asking);
    if (!support.available)
        co_return std::nullopt;
    std::optional<QByteArray> publicKey;
    try {
        auto creating = keys.create(approvalKeyAlias(deviceId), true);
        const CreatedDeviceKey made = co_await std::move(creating);
        publicKey = made.publicKey;
    } catch (const DeviceKeyUnavailable&) {
        publicKey.reset();
    }
    co_return publicKey;
}

// Deleting a key the platform reports as unavailable counts as done, so a repeated delete does not
// fail for that reason; other failures pass on.
QCoro::Task<void> deleteApprovalKey(DeviceKeys keys, QString deviceId)
{
    try {
        auto deleting = keys.deleteKey(approvalKeyAlias(deviceId));
        co_await std::move(deleting);
    } catch (const DeviceKeyUnavailable&) {
        // No such key on this platform: nothing to delete.
    }
}

} // namespace

QCoro::Task<CreatedKey> HardwareDeviceKeys::create(QString deviceId) const
{
    return createDeviceKey(m_keys, std::move(deviceId));
}

std::shared_ptr<sync::DeviceSigner> HardwareDeviceKeys::open(const QString& deviceId, const DeviceKeyRef& ref,
                                                             const QByteArray& publicKey) const
{
    if (const auto* platform = ref.getIf<PlatformKeyRef>())
        return std::make_shared<SilentSigner>(deviceId, platform->alias, publicKey, m_keys);
    // Software references are opened here even with hardware support, since creation may have
    // fallen back to one. A PKCS#11 reference ends in the ArgumentError thrown there.
    return SoftwareDeviceKeys::openNow(deviceId, ref);
}

namespace {

QCoro::Task<ApprovalKeyAbility> approvalKeyAbility(DeviceKeys keys)
{
    DeviceKeySupport support;
    try {
        auto asking = keys.support();
        support = co_await std::move(asking);
    } catch (const std::exception& e) {
        // As the screen-lock gate reads it: no answer counts as no lock.
        qInfo().noquote() << "The platform did not say whether it keeps keys:" << e.what();
        co_return ApprovalKeyAbility::noScreenLock;
    }
    if (!support.available)
        co_return ApprovalKeyAbility::noScreenLock;
    // The screen lock is checked first: with a lock but no hardware storage the answer is
    // noKeyStore, while without a lock it is noScreenLock whatever the hardware says.
    co_return support.hardware ? ApprovalKeyAbility::possible : ApprovalKeyAbility::noKeyStore;
}

} // namespace

QCoro::Task<ApprovalKeyAbility> HardwareApprovalKeys::ability() const
{
    return approvalKeyAbility(m_keys);
}

QCoro::Task<std::optional<QByteArray>> HardwareApprovalKeys::create(QString deviceId) const
{
    return createApprovalKey(m_keys, std::move(deviceId));
}

std::shared_ptr<HardwareSigner> HardwareApprovalKeys::signer(const QString& deviceId, const QByteArray& publicKey,
                                                             SignReason reason) const
{
    return std::make_shared<HardwareSigner>(deviceId, approvalKeyAlias(deviceId), publicKey, std::move(reason), m_keys);
}

QCoro::Task<void> HardwareApprovalKeys::deleteKey(QString deviceId) const
{
    return deleteApprovalKey(m_keys, std::move(deviceId));
}

} // namespace tarvo::device_keys
