/*
 * Keeps the till's secrets as text entries in one vault, each under a prefixed key such as
 * "pos.local.enrolment". The company id and the database key follow one pattern: answer the stored
 * value, else make one, store it and only then answer it, so a failed write ends in an error and
 * not in a value the next start can't find. The device key goes the same way, with more stored
 * forms to try first. Nothing is cached here; each call asks the vault again.
 */
#include "pos_till/till_secrets.h"

#include "core/base64.h"
#include "core/error.h"
#include "core/random.h"

namespace tarvo::till {

using sync::DeviceSigner;
using sync::P256SoftwareKey;

TillSecrets::TillSecrets(std::shared_ptr<head_link::HeadVault> vault,
                         std::shared_ptr<const device_keys::DeviceKeyStore> keys, QString prefix)
    : m_vault(std::move(vault)), m_keys(std::move(keys)), m_prefix(std::move(prefix))
{
    // The member is checked, since the parameter was emptied by the move above.
    if (!m_vault)
        throw ArgumentError(QStringLiteral("No vault"), QStringLiteral("vault"));
}

QCoro::Task<std::optional<head_link::DeviceEnrolment>> TillSecrets::enrolment()
{
    auto read = m_vault->read(keyOf(QStringLiteral("enrolment")));
    const std::optional<QString> text = co_await std::move(read);
    if (!text)
        co_return std::nullopt;
    co_return head_link::DeviceEnrolment::fromJson(json::parse(text->toUtf8()));
}

QCoro::Task<void> TillSecrets::saveEnrolment(head_link::DeviceEnrolment enrolment)
{
    auto write = m_vault->write(keyOf(QStringLiteral("enrolment")),
                                QString::fromUtf8(json::dump(enrolment.toJson())));
    co_await std::move(write);
}

QCoro::Task<void> TillSecrets::forgetEnrolment()
{
    // The database key and the device key stay. With the local id gone too, the next companyId()
    // makes a fresh one.
    auto enrolment = m_vault->remove(keyOf(QStringLiteral("enrolment")));
    co_await std::move(enrolment);
    auto company = m_vault->remove(keyOf(QStringLiteral("company_id")));
    co_await std::move(company);
}

QCoro::Task<QString> TillSecrets::companyId()
{
    const QString key = keyOf(QStringLiteral("company_id"));
    auto read = m_vault->read(key);
    if (auto stored = co_await std::move(read))
        co_return *stored;
    const QString made = uuidV4();
    auto write = m_vault->write(key, made);
    co_await std::move(write);
    co_return made;
}

QCoro::Task<QByteArray> TillSecrets::databaseKey()
{
    const QString key = keyOf(QStringLiteral("db_key"));
    auto read = m_vault->read(key);
    if (auto stored = co_await std::move(read))
        co_return base64::decode(*stored);
    // The vault holds text, so the 32 bytes are stored as 44 Base64 characters; the caller gets
    // the raw bytes, as a later decode gives them.
    const QByteArray made = secureRandomBytes(32);
    auto write = m_vault->write(key, base64::encode(made));
    co_await std::move(write);
    co_return made;
}

QCoro::Task<std::shared_ptr<DeviceSigner>> TillSecrets::deviceKey(QString deviceId)
{
    auto readAlias = m_vault->read(keyOf(QStringLiteral("device_key_alias")));
    const auto alias = co_await std::move(readAlias);
    auto readPublic = m_vault->read(keyOf(QStringLiteral("device_key_public")));
    const auto publicKey = co_await std::move(readPublic);
    // Alias and public key count only as a pair: with either missing, the search goes on to the
    // software key and then to a new one.
    if (alias && publicKey)
        co_return m_keys->open(deviceId, device_keys::PlatformKeyRef{*alias}, base64::decode(*publicKey));
    auto readScalar = m_vault->read(keyOf(QStringLiteral("device_key")));
    if (const auto scalar = co_await std::move(readScalar))
        co_return std::make_shared<P256SoftwareKey>(P256SoftwareKey::fromPrivateScalar(deviceId, base64::decode(*scalar)));

    auto create = m_keys->create(deviceId);
    const device_keys::CreatedKey created = co_await std::move(create);
    // The kind of reference decides what is stored: an alias with the public key, or the private
    // scalar itself. A reference of another kind is answered without a write, so a later call
    // comes to create() again.
    if (const auto* platform = created.ref.getIf<device_keys::PlatformKeyRef>()) {
        auto writeAlias = m_vault->write(keyOf(QStringLiteral("device_key_alias")), platform->alias);
        co_await std::move(writeAlias);
        auto writePublic =
            m_vault->write(keyOf(QStringLiteral("device_key_public")), base64::encode(created.signer->publicKey()));
        co_await std::move(writePublic);
    } else if (const auto* software = created.ref.getIf<device_keys::SoftwareKeyRef>()) {
        auto writeScalar = m_vault->write(keyOf(QStringLiteral("device_key")), base64::encode(software->scalar));
        co_await std::move(writeScalar);
    }
    co_return created.signer;
}

} // namespace tarvo::till
