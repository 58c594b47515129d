/*
 * Turns key references into JSON tagged by kind and back, and makes and opens software P-256 keys.
 * A software reference carries the private scalar itself, so the reference returned at creation is
 * enough, with the device id, to rebuild the same signer later; storing it is left to the caller.
 */
#include "head_link/device_key_store.h"

#include "core/base64.h"
#include "core/error.h"

namespace tarvo::head_link {

Json DeviceKeyRef::toJson() const
{
    Json j = Json::object();
    switch (m_kind) {
    case Kind::Software:
        j["kind"] = "software";
        j["scalar"] = base64::encode(m_scalar);
        break;
    case Kind::Platform:
        j["kind"] = "platform";
        j["alias"] = m_name;
        break;
    case Kind::Pkcs11:
        j["kind"] = "pkcs11";
        j["label"] = m_name;
        break;
    }
    return j;
}

DeviceKeyRef DeviceKeyRef::fromJson(const Json& json)
{
    const QString kind = json::getString(json, "kind");
    if (kind == QLatin1String("software"))
        return software(base64::decode(json::getString(json, "scalar")));
    if (kind == QLatin1String("platform"))
        return platform(json::getString(json, "alias"));
    if (kind == QLatin1String("pkcs11"))
        return pkcs11(json::getString(json, "label"));
    throw FormatError(QStringLiteral("Not a device key"), kind);
}

QCoro::Task<CreatedDeviceKey> SoftwareDeviceKeyStore::create(QString deviceId)
{
    auto key = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(std::move(deviceId)));
    co_return CreatedDeviceKey{DeviceKeyRef::software(key->privateScalar()), key};
}

std::shared_ptr<sync::DeviceSigner> SoftwareDeviceKeyStore::open(const QString& deviceId, const DeviceKeyRef& ref,
                                                                 const QByteArray& publicKey) const
{
    Q_UNUSED(publicKey);
    // Other kinds hold an empty scalar, so they are turned away before a key is built from it. The
    // JSON in the message shows an alias or label and not a scalar, since software references do
    // not reach this throw.
    if (ref.kind() != DeviceKeyRef::Kind::Software)
        throw ArgumentError(QStringLiteral("Not a software key: ") + QString::fromUtf8(json::dump(ref.toJson())),
                            QStringLiteral("ref"));
    return std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::fromPrivateScalar(deviceId, ref.scalar()));
}

} // namespace tarvo::head_link
