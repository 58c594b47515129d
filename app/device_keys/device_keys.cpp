/*
 * Carries the device key operations over a method channel and checks what comes back. The public
 * methods are thin: they hand a copy of the channel and their arguments to a coroutine in the
 * unnamed namespace, which sends the request through one shared function and then unpacks the
 * answer. That shared function turns two error codes into exceptions of their own, so the
 * coroutines deal only with the shape of successful answers.
 */
#include "device_keys/device_keys.h"

#include "sync/crypto/der_signature.h"
#include "embedding/channel_errors.h"
#include "embedding/in_process_messenger.h"
#include "sync/crypto/signing.h"

namespace tarvo::device_keys {

using embedding::EncodableMap;
using embedding::EncodableValue;
using embedding::MethodChannel;
using embedding::MethodResponse;

namespace {

// Every call goes through here: the plug-in's "cancelled" and "unavailable" become our own
// failures; everything else passes on as it is.
QCoro::Task<EncodableValue> call(MethodChannel channel, QString method, EncodableValue arguments)
{
    auto invoked = channel.invoke(method, std::move(arguments));
    const MethodResponse response = co_await std::move(invoked);
    if (response.kind() == MethodResponse::Kind::error) {
        // The plug-in's message is optional; without one the code itself becomes the text, for
        // example "cancelled".
        const QString text = response.errorMessage().value_or(response.errorCode());
        if (response.errorCode() == QLatin1String("cancelled"))
            throw DeviceKeyCancelled(text);
        if (response.errorCode() == QLatin1String("unavailable"))
            throw DeviceKeyUnavailable(text);
    }
    // Other error codes reach this line too, and this is where they are thrown.
    co_return response.valueOrThrow(channel.name(), method);
}

// The returned reference points into the answer, so the caller must keep the answer in a variable
// for as long as it reads the map.
const EncodableMap& mapAnswer(const EncodableValue& answer, const char* method)
{
    const auto* map = answer.getIf<EncodableMap>();
    if (!map)
        throw TypeError(QStringLiteral("The device keys plug-in answered \"%1\" with %2, not a map")
                            .arg(QLatin1String(method), embedding::kindName(answer.kind())));
    return *map;
}

// Strict on purpose of safety in the answer's shape: a missing key, a value of another type such
// as the number 1, and false all give false, and none of them throws.
bool isTrue(const EncodableMap& map, const char* key)
{
    const EncodableValue* value = map.find(QLatin1String(key));
    return value && value->getIf<bool>() && *value->getIf<bool>();
}

// The channel is taken by value, as in the coroutines below: the copy lives in the coroutine's
// frame, so the task does not depend on the DeviceKeys object that started it.
QCoro::Task<DeviceKeySupport> supportOn(MethodChannel channel)
{
    auto asking = call(channel, QStringLiteral("support"), {});
    const EncodableValue answer = co_await std::move(asking);
    const EncodableMap& map = mapAnswer(answer, "support");
    co_return DeviceKeySupport{isTrue(map, "available"), isTrue(map, "hardware")};
}

QCoro::Task<CreatedDeviceKey> createOn(MethodChannel channel, QString alias, bool needsUser)
{
    auto creating = call(channel, QStringLiteral("create"),
                         EncodableMap{{QStringLiteral("alias"), alias}, {QStringLiteral("needsUser"), needsUser}});
    const EncodableValue answer = co_await std::move(creating);
    const EncodableMap& map = mapAnswer(answer, "create");
    const EncodableValue* publicKey = map.find(QStringLiteral("publicKey"));
    const QByteArray* point = publicKey ? publicKey->getIf<QByteArray>() : nullptr;
    // A missing key, a value that is not bytes and an invalid point all fail here. The error
    // carries the point in hex, or an empty string when there were no bytes.
    if (!point || !sync::isValidP256Point(*point))
        throw FormatError(QStringLiteral("Not an uncompressed P-256 point"),
                          point ? QString::fromLatin1(point->toHex()) : QString());
    // The point still lies inside the answer, so it is copied into the result before the answer
    // goes away.
    co_return CreatedDeviceKey{isTrue(map, "hardware"), *point};
}

QCoro::Task<QByteArray> signOn(MethodChannel channel, QString method, EncodableMap arguments)
{
    auto signing = call(channel, method, std::move(arguments));
    const EncodableValue answer = co_await std::move(signing);
    const auto* der = answer.getIf<QByteArray>();
    if (!der)
        throw TypeError(QStringLiteral("The device keys plug-in answered \"%1\" with %2, not bytes")
                            .arg(method, embedding::kindName(answer.kind())));
    // The plug-in answers in DER, whose length varies; callers get the fixed-length raw form.
    co_return sync::derSignatureToRaw(*der);
}

QCoro::Task<void> deleteOn(MethodChannel channel, QString alias)
{
    auto deleting = call(channel, QStringLiteral("delete"), EncodableMap{{QStringLiteral("alias"), alias}});
    // The answer's value is ignored; a failure still arrives as an exception from the await.
    co_await std::move(deleting);
}

} // namespace

DeviceKeys::DeviceKeys() : DeviceKeys(embedding::InProcessMessenger::instance().application()) {}

DeviceKeys::DeviceKeys(const embedding::BinaryMessenger* messenger)
    : m_channel(messenger, QString::fromLatin1(kDeviceKeysChannel))
{
}

const DeviceKeys& DeviceKeys::instance()
{
    // Made on first use, which is also when the process's messenger is asked for its application
    // end.
    static const DeviceKeys keys;
    return keys;
}

QCoro::Task<DeviceKeySupport> DeviceKeys::support() const
{
    return supportOn(m_channel);
}

QCoro::Task<CreatedDeviceKey> DeviceKeys::create(QString alias, bool needsUser) const
{
    return createOn(m_channel, std::move(alias), needsUser);
}

QCoro::Task<QByteArray> DeviceKeys::sign(QString alias, QByteArray message, QString reason) const
{
    return signOn(m_channel, QStringLiteral("sign"),
                  EncodableMap{{QStringLiteral("alias"), alias},
                               {QStringLiteral("message"), message},
                               {QStringLiteral("reason"), reason}});
}

QCoro::Task<QByteArray> DeviceKeys::signNow(QString alias, QByteArray message) const
{
    // Sends no reason, since no prompt is shown to the user.
    return signOn(m_channel, QStringLiteral("signNow"),
                  EncodableMap{{QStringLiteral("alias"), alias}, {QStringLiteral("message"), message}});
}

QCoro::Task<void> DeviceKeys::deleteKey(QString alias) const
{
    return deleteOn(m_channel, std::move(alias));
}

} // namespace tarvo::device_keys
