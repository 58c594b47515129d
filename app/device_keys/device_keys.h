#pragma once

#include "core/error.h"
#include "embedding/method_channel.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace tarvo::device_keys {

// The platform channel of device keys and the screen-lock question.
inline constexpr char kDeviceKeysChannel[] = "app.tarvo/device_keys";

// The platform keeps no such key or cannot reach this one (the plug-in's code "unavailable").
TARVO_DECLARE_ERROR(DeviceKeyUnavailable, Error)
// The user declined the operating system's prompt (the plug-in's code "cancelled").
TARVO_DECLARE_ERROR(DeviceKeyCancelled, Error)

// The answer of "support": whether the device has a screen lock, and hardware key storage.
struct DeviceKeySupport {
    bool available = false;
    bool hardware = false;
    bool operator==(const DeviceKeySupport&) const = default;
};

// A key made in the platform's store.
struct CreatedDeviceKey {
    bool hardware = false;
    QByteArray publicKey; // 65-byte uncompressed P-256 point
};

// The application's end of the channel "app.tarvo/device_keys": asks the hardware-keys plug-in
// whether the device has a screen lock and hardware key storage, and makes, uses and deletes
// platform-held P-256 keys by alias. A plain value holding the channel; copies speak on the same
// channel. Every call fails with DeviceKeyCancelled or DeviceKeyUnavailable for the plug-in's
// codes "cancelled" and "unavailable" (with the plug-in's message, or the code without one); any
// other failure (another error code, a missing plug-in, a malformed answer) passes on unchanged.
class DeviceKeys {
public:
    // On the application's end of the process's messenger.
    DeviceKeys();
    explicit DeviceKeys(const embedding::BinaryMessenger* messenger);
    // The one instance the application uses.
    static const DeviceKeys& instance();

    const embedding::MethodChannel& channel() const { return m_channel; }

    // Each of the two is true only when the answer holds exactly true under its key. TypeError
    // when the answer is not a map.
    [[nodiscard]] QCoro::Task<DeviceKeySupport> support() const;
    // FormatError "Not an uncompressed P-256 point" unless the answer's publicKey is a valid
    // uncompressed P-256 point; TypeError when the answer is not a map.
    [[nodiscard]] QCoro::Task<CreatedDeviceKey> create(QString alias, bool needsUser = true) const;
    // The raw 64-byte signature; the platform asks the user, showing `reason`. TypeError when
    // the answer is not bytes, FormatError "Not a DER signature" when they are not DER.
    [[nodiscard]] QCoro::Task<QByteArray> sign(QString alias, QByteArray message, QString reason) const;
    // The same, signed without asking the user.
    [[nodiscard]] QCoro::Task<QByteArray> signNow(QString alias, QByteArray message) const;
    // Completes when the key is gone (the channel's "delete").
    [[nodiscard]] QCoro::Task<void> deleteKey(QString alias) const;

private:
    embedding::MethodChannel m_channel;
};

} // namespace tarvo::device_keys
