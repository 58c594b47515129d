#pragma once

#include "embedding/method_channel.h"
#include "testing/device_keys/fake_platform.h"

#include <botan/auto_rng.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pubkey.h>

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <vector>

// A platform key store that holds real P-256 keys and answers with DER signatures, as a
// platform's own key store does: "support" says a screen lock and hardware storage are there,
// "create" makes a key under its alias, "sign" and "signNow" sign with it. While `decline` is set,
// "sign" answers "cancelled", as when the user says no to the system's prompt.
class SoftwareKeyStorePlatform {
public:
    explicit SoftwareKeyStorePlatform(FakePlatform& platform)
    {
        platform.answer = [this](const tarvo::embedding::MethodCall& call, tarvo::embedding::MethodResult& result) {
            answer(call, result);
        };
    }

    // The prompt texts of every "sign", in order.
    std::vector<QString> reasons;
    bool decline = false;

private:
    void answer(const tarvo::embedding::MethodCall& call, tarvo::embedding::MethodResult& result)
    {
        using tarvo::embedding::EncodableMap;
        if (call.method == QStringLiteral("support")) {
            result.success(EncodableMap{{"available", true}, {"hardware", true}});
            return;
        }
        const auto& args = *call.arguments.getIf<EncodableMap>();
        const QString alias = *args.find(QStringLiteral("alias"))->getIf<QString>();
        if (call.method == QStringLiteral("create")) {
            auto key = std::make_unique<Botan::ECDSA_PrivateKey>(m_rng, Botan::EC_Group("secp256r1"));
            const auto point = key->public_point().encode(Botan::PointGFp::UNCOMPRESSED);
            m_keys[alias] = std::move(key);
            result.success(EncodableMap{{"hardware", true},
                                        {"publicKey", QByteArray(reinterpret_cast<const char*>(point.data()), int(point.size()))}});
            return;
        }
        if (call.method == QStringLiteral("sign") || call.method == QStringLiteral("signNow")) {
            const auto it = m_keys.find(alias);
            if (it == m_keys.end()) {
                result.error(QStringLiteral("unavailable"), QStringLiteral("No such key"));
                return;
            }
            if (call.method == QStringLiteral("sign")) {
                reasons.push_back(*args.find(QStringLiteral("reason"))->getIf<QString>());
                if (decline) {
                    result.error(QStringLiteral("cancelled"), QStringLiteral("The user said no"));
                    return;
                }
            }
            const QByteArray message = *args.find(QStringLiteral("message"))->getIf<QByteArray>();
            Botan::PK_Signer signer(*it->second, m_rng, "EMSA1(SHA-256)", Botan::DER_SEQUENCE);
            const auto der = signer.sign_message(reinterpret_cast<const uint8_t*>(message.constData()),
                                                 std::size_t(message.size()), m_rng);
            result.success(QByteArray(reinterpret_cast<const char*>(der.data()), int(der.size())));
            return;
        }
        result.error(QStringLiteral("unavailable"), std::nullopt);
    }

    Botan::AutoSeeded_RNG m_rng;
    std::map<QString, std::unique_ptr<Botan::ECDSA_PrivateKey>> m_keys;
};
