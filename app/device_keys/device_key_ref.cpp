/*
 * Turns a key reference into JSON and back. Each kind writes its own "kind" word and one field,
 * and the reader picks the type by that word, so both sides must change together or stored
 * references stop loading.
 */
#include "device_keys/device_key_ref.h"

#include "core/base64.h"

namespace tarvo::device_keys {

Json SoftwareKeyRef::toJson() const
{
    Json out = Json::object();
    out["kind"] = "software";
    out["scalar"] = base64::encode(scalar);
    return out;
}

Json PlatformKeyRef::toJson() const
{
    Json out = Json::object();
    out["kind"] = "platform";
    out["alias"] = alias;
    return out;
}

Json Pkcs11KeyRef::toJson() const
{
    Json out = Json::object();
    out["kind"] = "pkcs11";
    out["label"] = label;
    return out;
}

DeviceKeyRef DeviceKeyRef::fromJson(const Json& object)
{
    const QString kind = json::getString(json::asObject(object, "device key"), "kind");
    if (kind == QLatin1String("software")) {
        // The scalar is only decoded here; its length is not checked at this point.
        return SoftwareKeyRef{base64::decode(json::getString(object, "scalar"))};
    }
    if (kind == QLatin1String("platform"))
        return PlatformKeyRef{json::getString(object, "alias")};
    if (kind == QLatin1String("pkcs11"))
        return Pkcs11KeyRef{json::getString(object, "label")};
    throw FormatError(QStringLiteral("Not a device key"), kind);
}

Json DeviceKeyRef::toJson() const
{
    // Compiles only while each alternative of the variant has a toJson, so a new kind needs one
    // too.
    return std::visit([](const auto& ref) { return ref.toJson(); }, m_ref);
}

} // namespace tarvo::device_keys
