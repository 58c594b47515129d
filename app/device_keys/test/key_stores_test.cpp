// Device and approval key stores over the channel: platform keys that really sign, the fall back
// to software keys, and the stored references.
#include "device_keys/key_stores.h"
#include "testing/device_keys/fake_platform.h"
#include "testing/device_keys/software_key_store.h"

#include "core/base64.h"
#include "embedding/channel_errors.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace tarvo::device_keys;
using tarvo::embedding::EncodableMap;
using tarvo::embedding::MethodCall;
using tarvo::embedding::MethodResult;
using tarvo::testing::runTask;

// Follows one device key through its life: created on the platform, used to sign, then reopened
// from its reference. The signatures are checked with the engine's own verifyP256, so alias,
// public key and the conversion from DER must all fit together.
TEST(HardwareDeviceKeys, APlatformKeySignsWhatTheEngineVerifies)
{
    FakePlatform platform;
    SoftwareKeyStorePlatform store(platform);
    const HardwareDeviceKeys keys(platform.keys());

    const CreatedKey made = runTask(keys.create(QStringLiteral("d1")));
    // The alias is "device." followed by the device id. It is all the reference holds, which is
    // why `open` also needs the public key.
    EXPECT_TRUE(made.ref == DeviceKeyRef(PlatformKeyRef{QStringLiteral("device.d1")}));
    EXPECT_EQ(made.signer->deviceId(), QStringLiteral("d1"));
    ASSERT_TRUE(tarvo::sync::isValidP256Point(made.signer->publicKey()));
    // The first call is already "create": a device key is made without asking for support first,
    // unlike an approval key. With "needsUser" false it later signs through "signNow", without a
    // prompt.
    EXPECT_TRUE(platform.calls[0].arguments ==
                tarvo::embedding::EncodableValue(EncodableMap{{"alias", "device.d1"}, {"needsUser", false}}));

    // An empty message and a long one must sign as well as an ordinary one. The added "!" shows
    // that the signature belongs to exactly these bytes.
    for (const QByteArray& message : {QByteArray("sale 42"), QByteArray(), QByteArray(5000, 'x')}) {
        const QByteArray signature = runTask(made.signer->sign(message));
        ASSERT_EQ(signature.size(), tarvo::sync::p256SignatureLength);
        EXPECT_TRUE(tarvo::sync::verifyP256(made.signer->publicKey(), message, signature));
        EXPECT_FALSE(tarvo::sync::verifyP256(made.signer->publicKey(), message + "!", signature));
    }
    EXPECT_EQ(platform.methods().back(), QStringLiteral("signNow"));

    // Reopened from its reference, without asking the platform until it signs.
    const std::size_t before = platform.calls.size();
    // `open` is no task: it builds the signer from its arguments alone, so the call count stays as
    // it was until `sign`.
    const auto reopened = keys.open(QStringLiteral("d1"), made.ref, made.signer->publicKey());
    EXPECT_EQ(platform.calls.size(), before);
    const QByteArray later = runTask(reopened->sign(QByteArray("again")));
    EXPECT_TRUE(tarvo::sync::verifyP256(made.signer->publicKey(), QByteArray("again"), later));
}

TEST(HardwareApprovalKeys, TheApprovalKeyAsksWithItsReason)
{
    FakePlatform platform;
    SoftwareKeyStorePlatform store(platform);
    const HardwareApprovalKeys approvals(platform.keys());
    const auto publicKey = runTask(approvals.create(QStringLiteral("d1")));
    ASSERT_TRUE(publicKey.has_value());
    // Support is asked before the key is created; the locked platform further down shows the
    // sequence ending after that first call.
    EXPECT_EQ(platform.methods(), (std::vector<QString>{QStringLiteral("support"), QStringLiteral("create")}));
    EXPECT_TRUE(platform.calls[1].arguments ==
                tarvo::embedding::EncodableValue(EncodableMap{{"alias", "approval.d1"}, {"needsUser", true}}));

    // The reason is computed from the bytes being signed, so the prompt text differs from message
    // to message: "decision" has 8 bytes and gives "Approve 8 bytes".
    const auto signer = approvals.signer(QStringLiteral("d1"), *publicKey, [](const QByteArray& bytes) {
        return QStringLiteral("Approve %1 bytes").arg(bytes.size());
    });
    EXPECT_EQ(signer->alias(), QStringLiteral("approval.d1"));
    const QByteArray signature = runTask(signer->sign(QByteArray("decision")));
    EXPECT_TRUE(tarvo::sync::verifyP256(*publicKey, QByteArray("decision"), signature));
    EXPECT_EQ(store.reasons, (std::vector<QString>{QStringLiteral("Approve 8 bytes")}));
}

// The two stores react differently to a platform that keeps no keys: the device store makes a
// software key instead, while the approval store returns nothing and makes no substitute.
TEST(HardwareDeviceKeys, APlatformWithoutKeysGivesSoftwareKeysAndNoApprovalKey)
{
    FakePlatform platform;
    platform.answer = FakePlatform::keepsNoKeys(true);
    const CreatedKey made = runTask(HardwareDeviceKeys(platform.keys()).create(QStringLiteral("d1")));
    // getIf gives null when the reference is of another kind, so the ASSERT has to come before
    // `software` is dereferenced.
    const auto* software = made.ref.getIf<SoftwareKeyRef>();
    ASSERT_NE(software, nullptr);
    // The scalar in the reference yields the same public key again, so the reference alone is
    // enough to restore a software key.
    EXPECT_EQ(made.signer->publicKey(),
              tarvo::sync::P256SoftwareKey::fromPrivateScalar(QStringLiteral("d1"), software->scalar).publicKey());
    const QByteArray signature = runTask(made.signer->sign(QByteArray("m")));
    EXPECT_TRUE(tarvo::sync::verifyP256(made.signer->publicKey(), QByteArray("m"), signature));

    const HardwareApprovalKeys approvals(platform.keys());
    EXPECT_FALSE(runTask(approvals.create(QStringLiteral("d1"))).has_value());
    runTask(approvals.deleteKey(QStringLiteral("d1"))); // "unavailable" is no failure

    // Without a screen lock no approval key is asked for at all.
    FakePlatform locked;
    locked.answer = FakePlatform::keepsNoKeys(false);
    EXPECT_FALSE(runTask(HardwareApprovalKeys(locked.keys()).create(QStringLiteral("d1"))).has_value());
    // "create" must not appear in this list.
    EXPECT_EQ(locked.methods(), (std::vector<QString>{QStringLiteral("support")}));
}

// Every other failure in the table, even a missing plug-in, ends in a software key. A cancelled
// prompt is the user's answer, so it is thrown to the caller and no key is made in its place.
TEST(HardwareDeviceKeys, OnlyACancelledPromptReachesTheCaller)
{
    const struct {
        const char* name;
        QString code; // empty: no plug-in answers
        bool softwareKey;
    } cases[] = {
        {"unavailable", QStringLiteral("unavailable"), true},
        {"another platform failure", QStringLiteral("failed"), true},
        {"no plug-in", QString(), true},
        {"cancelled", QStringLiteral("cancelled"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        // Declared outside the `if` so that the messenger is still alive when `keys` makes its
        // call below.
        std::optional<tarvo::embedding::InProcessMessenger> nobody;
        DeviceKeys keys = platform.keys();
        // An empty code points `keys` at a messenger without a plug-in, so the callback set below
        // is not used in that row.
        if (c.code.isEmpty()) {
            nobody.emplace();
            keys = DeviceKeys(nobody->application());
        }
        platform.answer = [&c](const MethodCall&, MethodResult& result) { result.error(c.code, QStringLiteral("no")); };
        if (c.softwareKey) {
            const CreatedKey made = runTask(HardwareDeviceKeys(keys).create(QStringLiteral("d1")));
            EXPECT_NE(made.ref.getIf<SoftwareKeyRef>(), nullptr);
        } else {
            EXPECT_THROW(runTask(HardwareDeviceKeys(keys).create(QStringLiteral("d1"))), DeviceKeyCancelled);
        }
    }
}

// Approval keys have no software fallback, so "failed" reaches the caller here although the device
// store absorbs it.
TEST(HardwareApprovalKeys, CancelledAndOtherFailuresPassOn)
{
    FakePlatform platform;
    QString code;
    // Support has to answer true for both flags; otherwise `create` could stop after that question
    // and the code under test would not be returned.
    platform.answer = [&code](const MethodCall& call, MethodResult& result) {
        if (call.method == QStringLiteral("support"))
            result.success(EncodableMap{{"available", true}, {"hardware", true}});
        else
            result.error(code, std::nullopt);
    };
    const HardwareApprovalKeys approvals(platform.keys());
    code = QStringLiteral("cancelled");
    EXPECT_THROW(runTask(approvals.create(QStringLiteral("d1"))), DeviceKeyCancelled);
    // The callback holds `code` by reference, so this assignment changes the next answers, for
    // `create` and `deleteKey` alike.
    code = QStringLiteral("failed");
    EXPECT_THROW(runTask(approvals.create(QStringLiteral("d1"))), tarvo::embedding::PlatformError);
    EXPECT_THROW(runTask(approvals.deleteKey(QStringLiteral("d1"))), tarvo::embedding::PlatformError);
}

TEST(DeviceKeyRef, EachKindRoundTripsThroughJson)
{
    // A scalar whose Base64 needs "+" and "/".
    QByteArray scalar;
    // The three bytes FB FF BF split into the six-bit values 62, 63, 62, 63, which Base64 writes
    // as "+/+/". Eleven rounds give 33 bytes, and the cut to 32 leaves a last group of two bytes,
    // so the text also ends in "=".
    while (scalar.size() < 32)
        scalar.append("\xfb\xff\xbf", 3);
    scalar.truncate(32);
    const DeviceKeyRef refs[] = {SoftwareKeyRef{scalar}, PlatformKeyRef{QStringLiteral("device.d1")},
                                 Pkcs11KeyRef{QStringLiteral("till key")}};
    for (const auto& ref : refs) {
        const QByteArray text = tarvo::json::dump(ref.toJson());
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(DeviceKeyRef::fromJson(tarvo::json::parse(text)) == ref);
    }
    // Compares the exact text, including the order of the fields, because a round trip alone would
    // not notice a changed stored form.
    EXPECT_EQ(tarvo::json::dump(refs[0].toJson()),
              QByteArray(R"({"kind":"software","scalar":")") + tarvo::base64::encode(scalar).toLatin1() + "\"}");
    const QString encoded = tarvo::base64::encode(scalar);
    // Guards the test data: the scalar must really exercise both special characters and the
    // padding of the standard alphabet.
    EXPECT_TRUE(encoded.contains(u'+') && encoded.contains(u'/') && encoded.endsWith(u'='));
    EXPECT_EQ(tarvo::json::dump(refs[1].toJson()), QByteArray(R"({"kind":"platform","alias":"device.d1"})"));
}

// A kind that is text but unknown gives a FormatError carrying that kind. A missing or wrongly
// typed field, a missing kind or a list instead of an object gives a TypeError.
TEST(DeviceKeyRef, RefusesUnknownKindsAndMissingFields)
{
    try {
        DeviceKeyRef::fromJson(tarvo::json::parse(QByteArray(R"({"kind":"tpm","alias":"x"})")));
        ADD_FAILURE() << "accepted";
    } catch (const tarvo::FormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Not a device key"));
        EXPECT_EQ(e.source(), QStringLiteral("tpm"));
    }
    for (const char* text : {R"({"kind":"platform"})", R"({"kind":"platform","alias":7})", R"({"kind":"software"})",
                             R"({"kind":"pkcs11","label":null})", R"({"alias":"x"})", R"(["platform"])"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(DeviceKeyRef::fromJson(tarvo::json::parse(QByteArray(text))), tarvo::TypeError);
    }
}

TEST(DeviceKeyStores, OpeningTheWrongKindOfReferenceFails)
{
    FakePlatform platform;
    const DeviceKeyRef pkcs11 = Pkcs11KeyRef{QStringLiteral("x")};
    const SoftwareDeviceKeys software;
    const HardwareDeviceKeys hardware(platform.keys());
    // The casts give both pointers one common type, which the braced list needs.
    for (const DeviceKeyStore* store : {static_cast<const DeviceKeyStore*>(&software), static_cast<const DeviceKeyStore*>(&hardware)}) {
        try {
            store->open(QStringLiteral("d1"), pkcs11, QByteArray());
            ADD_FAILURE() << "opened a PKCS#11 key";
        } catch (const tarvo::ArgumentError& e) {
            // The hardware store reports "Not a software key" too: a reference that is not a
            // platform key gets the same refusal there as in the software store.
            EXPECT_EQ(e.message(), QStringLiteral(R"(Not a software key: {"kind":"pkcs11","label":"x"})"));
        }
    }
    EXPECT_THROW(software.open(QStringLiteral("d1"), PlatformKeyRef{QStringLiteral("device.d1")}, QByteArray()),
                 tarvo::ArgumentError);
    try {
        // A P-256 private scalar lies between 1 and the group order minus 1, so 32 zero bytes have
        // the right length but are refused.
        software.open(QStringLiteral("d1"), SoftwareKeyRef{QByteArray(32, '\0')}, QByteArray());
        ADD_FAILURE() << "opened a zero scalar";
    } catch (const tarvo::ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Not a P-256 private scalar"));
    }
    // None of the refused references led to a call on the channel.
    EXPECT_TRUE(platform.calls.empty());

    const CreatedKey made = runTask(software.create(QStringLiteral("d1")));
    // The hardware store must also open software references, since its own fallback creates them.
    // The public key passed in is empty, so the signer's key comes from the scalar.
    const auto reopened = hardware.open(QStringLiteral("d1"), made.ref, QByteArray());
    EXPECT_EQ(reopened->publicKey(), made.signer->publicKey());
}
