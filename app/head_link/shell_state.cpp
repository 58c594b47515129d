/*
 * Builds, saves and restores the record a device needs to reach its head: its key reference,
 * enrolment, relay tokens and the time of a move. In each way of enrolling, the device key exists
 * before the exchange with the head starts, and a state comes back only once that exchange has
 * finished. Owner keys can also be made ahead, stored as a record of their own and opened again to
 * enrol later. The enrolment functions return the state without calling save(), so keeping it is
 * up to the caller.
 */
#include "head_link/shell_state.h"

#include "core/base64.h"
#include "core/error.h"
#include "core/iso_time.h"
#include "core/random.h"

namespace tarvo::head_link {

using sync::DeviceRole;

namespace {

// Each call draws a fresh UUID, so a caller that needs one id for several keys must call this once
// and reuse the result.
QString newDeviceId(const char* prefix)
{
    return QString::fromLatin1(prefix) + uuidV4();
}

} // namespace

QString ShellState::deviceId() const
{
    return enrolment.certificate().device;
}

// The id and the public key both come from the enrolment's certificate, so replacing the enrolment
// also changes what the store is asked to open. A state built with a null store can still be read
// and saved, but throws StateError here.
std::shared_ptr<sync::DeviceSigner> ShellState::key() const
{
    if (!keys)
        throw StateError(QStringLiteral("No device key store"));
    return keys->open(deviceId(), keyRef, enrolment.certificate().key);
}

// An empty token list is a given value and clears the tokens; only nullopt keeps the old ones. The
// key reference and the store pointer are carried over as they are.
ShellState ShellState::copyWith(std::optional<DeviceEnrolment> newEnrolment,
                                std::optional<std::vector<sync::RelayToken>> newTokens,
                                std::optional<QDateTime> newMoving) const
{
    ShellState copy = *this;
    if (newEnrolment)
        copy.enrolment = std::move(*newEnrolment);
    if (newTokens)
        copy.tokens = std::move(*newTokens);
    if (newMoving)
        copy.moving = std::move(*newMoving);
    return copy;
}

// The key store is left out, which is why fromJson() takes it as an argument. The token list is
// written even when it is empty.
Json ShellState::toJson() const
{
    Json j = Json::object();
    j["keyRef"] = keyRef.toJson();
    j["enrolment"] = enrolment.toJson();
    j["tokens"] = sync::TokenWallet::encode(tokens);
    if (moving)
        j["moving"] = toIsoUtc(*moving);
    return j;
}

ShellState ShellState::fromJson(const Json& json, std::shared_ptr<const DeviceKeyStore> keys)
{
    json::asObject(json, "shell state");
    std::optional<DeviceKeyRef> ref;
    // The first form found wins: "keyRef", then a "keyAlias" string, then a "key" string holding
    // Base64. Since toJson() writes only "keyRef", an older record takes the current form the next
    // time it is saved.
    if (const Json* object = json::optObject(json, "keyRef")) {
        ref = DeviceKeyRef::fromJson(*object);
    } else if (const auto it = json.find("keyAlias"); it != json.end() && it->is_string()) {
        ref = device_keys::PlatformKeyRef{json::asString(*it)};
    } else if (const auto key = json.find("key"); key != json.end() && key->is_string()) {
        ref = device_keys::SoftwareKeyRef{base64::decode(json::asString(*key))};
    }
    if (!ref)
        throw FormatError(QStringLiteral("A phone without a device key"));

    DeviceEnrolment enrolment = DeviceEnrolment::fromJson(json::getObject(json, "enrolment"));
    std::vector<sync::RelayToken> tokens;
    // Records without "tokens" load with an empty list, and a "moving" that is absent or not a
    // string leaves the time unset, so neither stops a device from loading.
    if (const auto it = json.find("tokens"); it != json.end())
        tokens = sync::TokenWallet::decode(*it);
    std::optional<QDateTime> moving;
    if (const auto it = json.find("moving"); it != json.end() && it->is_string())
        moving = tryParseIso(json::asString(*it));
    // The values are matched to the fields by position, here and in the enrolment functions below,
    // so the order of the struct's fields matters.
    return ShellState{std::move(*ref), std::move(keys), std::move(enrolment), std::move(tokens), std::move(moving)};
}

QCoro::Task<std::optional<ShellState>> ShellState::load(HeadVault* vault, std::shared_ptr<const DeviceKeyStore> keys)
{
    auto reading = vault->read(kVaultKey);
    const std::optional<QString> text = co_await std::move(reading);
    // Nothing saved gives nullopt, while a saved record without a device key throws, so a caller
    // can tell a new device from a damaged record.
    if (!text)
        co_return std::nullopt;
    const Json json = json::parse(text->toUtf8());
    co_return fromJson(json::asObject(json, "shell state"), std::move(keys));
}

QCoro::Task<void> ShellState::save(HeadVault* vault) const
{
    // The whole state becomes text before the write is awaited, so a change made to the state
    // during the write is not part of what is saved.
    const QString text = QString::fromUtf8(json::dump(toJson()));
    auto writing = vault->write(kVaultKey, text);
    co_await std::move(writing);
}

QCoro::Task<ShellState> enrolPhone(QString code, std::shared_ptr<const HardwareApprovalKeys> approvalKeys,
                                   std::shared_ptr<const DeviceKeyStore> deviceKeys, QString label, EnrolTimings timings)
{
    const QString trimmed = code.trimmed();
    const sync::EnrolmentQr qr = sync::EnrolmentQr::parse(trimmed);
    if (qr.role() != DeviceRole::Owner && qr.role() != DeviceRole::Member)
        throw FormatError(QStringLiteral("A code for a ") + sync::deviceRoleName(qr.role()), trimmed);
    const bool owner = qr.role() == DeviceRole::Owner;
    // An owner's code gives "owner-" and a UUID, a member's "phone-" and a UUID. The same id names
    // the device key and, for an owner, the approval key.
    const QString deviceId = newDeviceId(owner ? "owner-" : "phone-");

    auto creating = deviceKeys->create(deviceId);
    const device_keys::CreatedKey created = co_await std::move(creating);
    std::optional<QByteArray> approvalKey;
    if (owner && approvalKeys) {
        auto making = approvalKeys->create(deviceId);
        approvalKey = co_await std::move(making);
    }
    // A member enrolled by code sends no label.
    auto enrolling = enrolWithHead(trimmed, created.signer, qr.role(), approvalKey, owner ? label : QString(),
                                   timings);
    DeviceEnrolment enrolment = co_await std::move(enrolling);
    co_return ShellState{created.ref, deviceKeys, std::move(enrolment), {}, std::nullopt};
}

// Takes over the channel and passes the member role itself instead of reading it from the code,
// with no approval key.
QCoro::Task<ShellState> enrolAsMemberOver(std::shared_ptr<sync::FrameChannel> channel, sync::EnrolmentQr code,
                                          std::shared_ptr<const DeviceKeyStore> deviceKeys, QString label,
                                          sync::EnrolmentTimings timings)
{
    auto creating = deviceKeys->create(newDeviceId("phone-"));
    const device_keys::CreatedKey created = co_await std::move(creating);
    auto enrolling = enrolOver(std::move(channel), std::move(code), created.signer, std::move(label),
                               DeviceRole::Member, std::nullopt, timings);
    // The first part is the enrolment and the second the relay tokens, which go into the state
    // together.
    std::pair<DeviceEnrolment, std::vector<sync::RelayToken>> enrolled = co_await std::move(enrolling);
    co_return ShellState{created.ref, deviceKeys, std::move(enrolled.first), std::move(enrolled.second),
                         std::nullopt};
}

QCoro::Task<PreparedOwner> PreparedOwner::make(std::shared_ptr<const HardwareApprovalKeys> approvalKeys,
                                               std::shared_ptr<const DeviceKeyStore> deviceKeys)
{
    const QString deviceId = newDeviceId("owner-");
    auto creating = deviceKeys->create(deviceId);
    const device_keys::CreatedKey created = co_await std::move(creating);
    std::optional<QByteArray> approve;
    if (approvalKeys) {
        auto making = approvalKeys->create(deviceId);
        approve = co_await std::move(making);
    }
    // The signer is not kept: the record holds the reference and the public key, from which
    // enrol() opens the signer again.
    co_return PreparedOwner{deviceId, created.ref, created.signer->publicKey(), std::move(approve)};
}

sync::OwnerKeysCode PreparedOwner::code() const
{
    return sync::OwnerKeysCode(device, key, approve);
}

Json PreparedOwner::toJson() const
{
    Json j = Json::object();
    j["device"] = device;
    j["keyRef"] = keyRef.toJson();
    j["key"] = base64::encode(key);
    if (approve)
        j["approve"] = base64::encode(*approve);
    return j;
}

PreparedOwner PreparedOwner::fromJson(const Json& json)
{
    const QString device = json::getString(json, "device");
    const DeviceKeyRef ref = DeviceKeyRef::fromJson(json::getObject(json, "keyRef"));
    const QByteArray key = base64::decode(json::getString(json, "key"));
    std::optional<QByteArray> approve;
    if (const auto it = json.find("approve"); it != json.end() && it->is_string())
        approve = base64::decode(json::asString(*it));
    return PreparedOwner{device, ref, key, std::move(approve)};
}

QCoro::Task<ShellState> PreparedOwner::enrol(QString codeText, std::shared_ptr<const DeviceKeyStore> deviceKeys,
                                             QString label, EnrolTimings timings) const
{
    // Copies: the task may outlive this record.
    const DeviceKeyRef ref = keyRef;
    const std::optional<QByteArray> approval = approve;
    // This needs the store that holds the key made by make(), as the id, reference and public key
    // are all looked up there. It runs before the first wait, while the record's own fields can
    // still be read.
    std::shared_ptr<sync::DeviceSigner> signer = deviceKeys->open(device, ref, key);
    auto enrolling = enrolWithHead(std::move(codeText), signer, DeviceRole::Owner, approval, std::move(label), timings);
    DeviceEnrolment enrolment = co_await std::move(enrolling);
    co_return ShellState{ref, deviceKeys, std::move(enrolment), {}, std::nullopt};
}

} // namespace tarvo::head_link
