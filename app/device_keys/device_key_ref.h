#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace tarvo::device_keys {

// A software key: its 32-byte private scalar, big-endian. Secret: kept only in the secure store.
struct SoftwareKeyRef {
    QByteArray scalar;
    Json toJson() const;
    bool operator==(const SoftwareKeyRef&) const = default;
};

// A key in the platform's store, by alias.
struct PlatformKeyRef {
    QString alias;
    Json toJson() const;
    bool operator==(const PlatformKeyRef&) const = default;
};

// A key on a PKCS#11 token, by label; read and written, never made or opened.
struct Pkcs11KeyRef {
    QString label;
    Json toJson() const;
    bool operator==(const Pkcs11KeyRef&) const = default;
};

// Where a device's signing key lives: {"kind": "software", "scalar": standard Base64 with
// padding}, {"kind": "platform", "alias": text} or {"kind": "pkcs11", "label": text}.
class DeviceKeyRef {
public:
    using Variant = std::variant<SoftwareKeyRef, PlatformKeyRef, Pkcs11KeyRef>;

    DeviceKeyRef(SoftwareKeyRef ref) : m_ref(std::move(ref)) {}
    DeviceKeyRef(PlatformKeyRef ref) : m_ref(std::move(ref)) {}
    DeviceKeyRef(Pkcs11KeyRef ref) : m_ref(std::move(ref)) {}

    // TypeError for a required field that is missing or not text; FormatError "Not a device
    // key", whose source is the kind, for another kind (and the decoder's FormatError for a
    // scalar that is not standard Base64).
    static DeviceKeyRef fromJson(const Json& object);
    Json toJson() const;

    template <typename T>
    const T* getIf() const
    {
        return std::get_if<T>(&m_ref);
    }
    const Variant& variant() const { return m_ref; }
    bool operator==(const DeviceKeyRef&) const = default;

private:
    Variant m_ref;
};

} // namespace tarvo::device_keys
