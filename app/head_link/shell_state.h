#pragma once

#include "core/json.h"
#include "device_keys/device_key_ref.h"
#include "device_keys/key_stores.h"
#include "head_link/device_enrolment.h"
#include "head_link/head_vault.h"
#include "sync/identity/owner_keys_code.h"
#include "sync/transport/frame_channel.h"
#include "sync/transport/relay.h"
#include "sync/transport/relay_channel.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tarvo::head_link {

using device_keys::DeviceKeyRef;
using device_keys::DeviceKeyStore;
using device_keys::HardwareApprovalKeys;

// Everything a person-mode device needs to reach its head, saved in the vault under "shell.state".
struct ShellState {
    static inline const QString kVaultKey = QStringLiteral("shell.state");

    DeviceKeyRef keyRef;
    std::shared_ptr<const DeviceKeyStore> keys; // opens the key; not saved
    DeviceEnrolment enrolment;
    std::vector<sync::RelayToken> tokens;
    std::optional<QDateTime> moving; // when the company move this device takes part in began

    // The device id of the enrolment's own certificate.
    QString deviceId() const;
    // The device's signer, opened from the reference and its certified public key.
    std::shared_ptr<sync::DeviceSigner> key() const;

    // A copy with each given value replacing the old one; an omitted value stays (so the move
    // time cannot be cleared this way).
    ShellState copyWith(std::optional<DeviceEnrolment> newEnrolment = std::nullopt,
                        std::optional<std::vector<sync::RelayToken>> newTokens = std::nullopt,
                        std::optional<QDateTime> newMoving = std::nullopt) const;

    // {"keyRef", "enrolment", "tokens", "moving" (only when set)}.
    Json toJson() const;
    // Reads the current form and the older ones ("keyAlias", "key"); FormatError "A phone without
    // a device key" when none is there.
    static ShellState fromJson(const Json& json, std::shared_ptr<const DeviceKeyStore> keys);

    // The saved state; none when nothing is saved. `vault` must outlive the task.
    [[nodiscard]] static QCoro::Task<std::optional<ShellState>> load(HeadVault* vault,
                                                                     std::shared_ptr<const DeviceKeyStore> keys);
    [[nodiscard]] QCoro::Task<void> save(HeadVault* vault) const;
};

// Enrols this device with an owner's or member's enrolment code: a new device key ("owner-" or
// "phone-" and a UUID), for an owner also an approval key when `approvalKeys` is given and can
// make one. Any other role fails with FormatError "A code for a " and the role, before any key is
// made. The relay tokens handed out on this path are not kept.
[[nodiscard]] QCoro::Task<ShellState> enrolPhone(QString code, std::shared_ptr<const HardwareApprovalKeys> approvalKeys,
                                                 std::shared_ptr<const DeviceKeyStore> deviceKeys, QString label,
                                                 EnrolTimings timings = {});

// Enrols as a member over the channel a short-code join carried on, sending the label; keeps the
// relay tokens the head hands out.
[[nodiscard]] QCoro::Task<ShellState> enrolAsMemberOver(std::shared_ptr<sync::FrameChannel> channel,
                                                        sync::EnrolmentQr code,
                                                        std::shared_ptr<const DeviceKeyStore> deviceKeys, QString label,
                                                        sync::EnrolmentTimings timings = {});

// Owner keys made before the company has a server head, kept in the vault under
// "shell.prepared_owner" until the owner enrols with them.
struct PreparedOwner {
    static inline const QString kVaultKey = QStringLiteral("shell.prepared_owner");

    QString device; // "owner-" and a UUID version 4
    DeviceKeyRef keyRef;
    QByteArray key;                    // the device's 65-byte public key
    std::optional<QByteArray> approve; // the approval public key, when one was made

    // The device key, and the approval key when `approvalKeys` is given and can make one.
    [[nodiscard]] static QCoro::Task<PreparedOwner> make(std::shared_ptr<const HardwareApprovalKeys> approvalKeys,
                                                         std::shared_ptr<const DeviceKeyStore> deviceKeys);

    sync::OwnerKeysCode code() const;

    // {"device", "keyRef", "key" (standard Base64), "approve" (only when set)}.
    Json toJson() const;
    static PreparedOwner fromJson(const Json& json);

    // Enrols as owner with the prepared keys, sending the label.
    [[nodiscard]] QCoro::Task<ShellState> enrol(QString codeText, std::shared_ptr<const DeviceKeyStore> deviceKeys,
                                                QString label, EnrolTimings timings = {}) const;

    bool operator==(const PreparedOwner&) const = default;
};

} // namespace tarvo::head_link
