// The application's end of the device-keys channel: what it sends, how it reads the answers and
// how it maps the plug-in's failures.
#include "testing/device_keys/fake_platform.h"

#include "embedding/channel_errors.h"
#include "sync/crypto/signing.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace tarvo::device_keys;
using tarvo::embedding::EncodableList;
using tarvo::embedding::EncodableMap;
using tarvo::embedding::EncodableValue;
using tarvo::embedding::MethodCall;
using tarvo::embedding::MethodResult;
using tarvo::testing::runTask;

namespace {

// Generating a software key gives a real point on the curve, so the tests that spoil one byte or
// cut the length start from an answer `create` would accept. Each call makes a new key, so a test
// that compares keys has to keep one result, as the create test does with `point`.
QByteArray validPoint()
{
    return tarvo::sync::P256SoftwareKey::generate(QStringLiteral("d1")).publicKey();
}

// A DER signature of two 32-byte values whose first byte has its top bit set.
QByteArray derWithLeadingZeros()
{
    // DER integers are signed, so a value starting with 0x80 needs a zero byte in front to stay
    // positive. Each integer is therefore tag 02, length 0x21 (33), the zero and the 32 value
    // bytes, 35 bytes in all.
    const QByteArray value = QByteArray(1, '\x80') + QByteArray(31, '\x11');
    const QByteArray integer = QByteArray::fromHex("022100") + value;
    // Two integers of 35 bytes make 70, which is the 0x46 after the sequence tag 0x30. The whole
    // signature is 72 bytes.
    return QByteArray::fromHex("3046") + integer + integer;
}

} // namespace

// Only a boolean true counts: the text "true", the number 1, null and a missing entry all read as
// false, without an error. The flags are read independently, so "hardware" stays true in the last
// row although "available" is false.
TEST(DeviceKeysSupport, EachFlagIsTrueOnlyForExactlyTrue)
{
    const struct {
        const char* name;
        EncodableValue answer;
        DeviceKeySupport expected;
    } cases[] = {
        {"both true", EncodableMap{{"available", true}, {"hardware", true}}, {true, true}},
        {"hardware missing", EncodableMap{{"available", true}}, {true, false}},
        {"available as text", EncodableMap{{"available", "true"}, {"hardware", true}}, {false, true}},
        {"available as a number", EncodableMap{{"available", 1}, {"hardware", false}}, {false, false}},
        {"available null", EncodableMap{{"available", nullptr}}, {false, false}},
        {"empty map", EncodableMap{}, {false, false}},
        {"locked but hardware", EncodableMap{{"available", false}, {"hardware", true}}, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.answer = [&c](const MethodCall&, MethodResult& result) { result.success(c.answer); };
        EXPECT_EQ(runTask(platform.keys().support()), c.expected);
        // ASSERT stops the test here if the count is wrong, because the next lines index
        // `calls[0]`.
        ASSERT_EQ(platform.calls.size(), 1u);
        EXPECT_EQ(platform.calls[0].method, QStringLiteral("support"));
        // `support` sends a null argument, not an empty map.
        EXPECT_TRUE(platform.calls[0].arguments.isNull());
    }
}

// A missing flag is tolerated but a missing map is not: null, a bare true and a list each throw,
// whereas the empty map in the test above reads as two false flags.
TEST(DeviceKeysSupport, AnAnswerThatIsNotAMapFails)
{
    for (const EncodableValue& answer : {EncodableValue(), EncodableValue(true), EncodableValue(EncodableList{true})}) {
        FakePlatform platform;
        platform.answer = [answer](const MethodCall&, MethodResult& result) { result.success(answer); };
        EXPECT_THROW(runTask(platform.keys().support()), tarvo::TypeError);
    }
}

// Only the exact codes "unavailable" and "cancelled" get their own failure types. Any other code,
// including "Unavailable" with a capital, stays a PlatformError that still carries its code.
TEST(DeviceKeysFailures, PlatformCodesBecomeOurFailures)
{
    FakePlatform platform;
    QString code;
    std::optional<QString> message;
    // `code` and `message` are captured by reference, so this one callback serves all rows; the
    // loop must set both before it calls `failureOf`.
    platform.answer = [&](const MethodCall&, MethodResult& result) { result.error(code, message); };
    // Returns which type was caught and writes its text through `text`: toString() for the two
    // device-key failures, the bare code for a PlatformError. "none" means nothing was thrown,
    // which no row expects.
    const auto failureOf = [&platform](QString* text) -> std::string {
        try {
            runTask(platform.keys().signNow(QStringLiteral("device.d1"), QByteArray("m")));
        } catch (const DeviceKeyUnavailable& e) {
            *text = e.toString();
            return "unavailable";
        } catch (const DeviceKeyCancelled& e) {
            *text = e.toString();
            return "cancelled";
        } catch (const tarvo::embedding::PlatformError& e) {
            *text = e.code();
            return "platform";
        }
        return "none";
    };
    // Without a message the code itself fills the text, so "cancelled" with nullopt reads
    // "DeviceKeyCancelled: cancelled".
    const struct {
        const char* code;
        std::optional<QString> message;
        std::string kind;
        QString text;
    } cases[] = {
        {"unavailable", std::nullopt, "unavailable", QStringLiteral("DeviceKeyUnavailable: unavailable")},
        {"unavailable", QStringLiteral("Linux keeps no device keys yet"), "unavailable",
         QStringLiteral("DeviceKeyUnavailable: Linux keeps no device keys yet")},
        {"cancelled", QStringLiteral("The user said no"), "cancelled", QStringLiteral("DeviceKeyCancelled: The user said no")},
        {"cancelled", std::nullopt, "cancelled", QStringLiteral("DeviceKeyCancelled: cancelled")},
        {"failed", QStringLiteral("0x80090016"), "platform", QStringLiteral("failed")},
        {"Unavailable", std::nullopt, "platform", QStringLiteral("Unavailable")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        code = QString::fromLatin1(c.code);
        message = c.message;
        QString text;
        EXPECT_EQ(failureOf(&text), c.kind);
        EXPECT_EQ(text, c.text);
    }
}

TEST(DeviceKeysFailures, FailuresOutsideThePlatformPassOnUnchanged)
{
    // Nothing is registered on this messenger, so the call finds no plug-in at all. That is a
    // different failure from the one below, where a plug-in answers but does not know the method.
    tarvo::embedding::InProcessMessenger nobody;
    EXPECT_THROW(runTask(DeviceKeys(nobody.application()).support()), tarvo::embedding::MissingPluginError);
    FakePlatform platform; // answers "not implemented"
    EXPECT_THROW(runTask(platform.keys().create(QStringLiteral("a"))), tarvo::embedding::MethodNotImplementedError);
}

TEST(DeviceKeysCreate, SendsTheAliasAndReadsThePublicKey)
{
    FakePlatform platform;
    const QByteArray point = validPoint();
    platform.answer = [&point](const MethodCall&, MethodResult& result) {
        result.success(EncodableMap{{"hardware", true}, {"publicKey", point}});
    };
    const CreatedDeviceKey made = runTask(platform.keys().create(QStringLiteral("approval.d1")));
    EXPECT_TRUE(made.hardware);
    EXPECT_EQ(made.publicKey, point);
    // The second argument is sent as "needsUser". The first call leaves it out and sends true, so
    // a key that signs without the user must ask for false explicitly.
    runTask(platform.keys().create(QStringLiteral("device.d1"), false));
    ASSERT_EQ(platform.calls.size(), 2u);
    EXPECT_EQ(platform.calls[0].method, QStringLiteral("create"));
    EXPECT_TRUE(platform.calls[0].arguments == EncodableValue(EncodableMap{{"alias", "approval.d1"}, {"needsUser", true}}));
    EXPECT_TRUE(platform.calls[1].arguments == EncodableValue(EncodableMap{{"alias", "device.d1"}, {"needsUser", false}}));
}

// Whatever is wrong with the "publicKey" entry, whether absent, of the wrong type or no valid
// point, gives the same FormatError. An answer that is no map fails earlier, with a TypeError.
TEST(DeviceKeysCreate, RefusesAnythingButAnUncompressedPoint)
{
    QByteArray offCurve = validPoint();
    // An uncompressed point is 65 bytes: 04, then x and y of 32 bytes each. Index 64 is the last
    // byte of y, so this flip leaves length and prefix correct and only a check against the curve
    // can refuse the key.
    offCurve[64] = char(offCurve[64] ^ 1);
    // The first 33 bytes are the prefix and x. With the prefix set to 02 they form a proper
    // compressed point, so it is the form that is refused here, not a damaged key.
    QByteArray compressed = validPoint().left(33);
    compressed[0] = 0x02;
    const struct {
        const char* name;
        EncodableValue answer;
    } cases[] = {
        {"a point off the curve", EncodableMap{{"publicKey", offCurve}}},
        {"a compressed point", EncodableMap{{"publicKey", compressed}}},
        {"no public key", EncodableMap{{"hardware", true}}},
        {"the key as text", EncodableMap{{"publicKey", QString::fromLatin1(validPoint().toBase64())}}},
        {"the key as a list", EncodableMap{{"publicKey", EncodableList{4, 1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.answer = [&c](const MethodCall&, MethodResult& result) { result.success(c.answer); };
        try {
            runTask(platform.keys().create(QStringLiteral("device.d1")));
            // Reached only if `create` did not throw. ADD_FAILURE records that and lets the
            // remaining rows run.
            ADD_FAILURE() << "accepted";
        } catch (const tarvo::FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Not an uncompressed P-256 point"));
        }
    }
    FakePlatform platform;
    platform.answer = [](const MethodCall&, MethodResult& result) { result.success(); };
    EXPECT_THROW(runTask(platform.keys().create(QStringLiteral("device.d1"))), tarvo::TypeError);
}

TEST(DeviceKeysSign, SendsTheMessageAsBytesAndReadsDer)
{
    FakePlatform platform;
    platform.answer = [](const MethodCall&, MethodResult& result) { result.success(derWithLeadingZeros()); };
    // The explicit length 2 matters: without it the byte array would end at the leading zero byte
    // and the message would be empty.
    const QByteArray raw =
        runTask(platform.keys().sign(QStringLiteral("approval.d1"), QByteArray("\x00\x01", 2), QStringLiteral("Approve leave")));
    // The signer's result is r and s at a fixed 32 bytes each. The zero that DER put before each
    // value is gone, so 72 bytes of DER become 64.
    EXPECT_EQ(raw.size(), 64);
    EXPECT_EQ(raw.left(32), QByteArray(1, '\x80') + QByteArray(31, '\x11'));
    runTask(platform.keys().signNow(QStringLiteral("device.d1"), QByteArray("abc")));

    ASSERT_EQ(platform.calls.size(), 2u);
    const auto* sign = platform.calls[0].arguments.getIf<EncodableMap>();
    ASSERT_NE(sign, nullptr);
    ASSERT_EQ(sign->size(), 3u);
    // Reading by position also pins the order of the entries, besides their names.
    EXPECT_EQ(sign->keyAt(0), QStringLiteral("alias"));
    EXPECT_EQ(sign->keyAt(1), QStringLiteral("message"));
    EXPECT_EQ(sign->keyAt(2), QStringLiteral("reason"));
    EXPECT_TRUE(sign->valueAt(1) == EncodableValue(QByteArray("\x00\x01", 2)));
    EXPECT_TRUE(sign->valueAt(2) == EncodableValue("Approve leave"));
    EXPECT_EQ(platform.calls[1].method, QStringLiteral("signNow"));
    EXPECT_TRUE(platform.calls[1].arguments ==
                EncodableValue(EncodableMap{{"alias", "device.d1"}, {"message", QByteArray("abc")}}));
}

// Null and hex text fail on their type, before any parsing. The 64 bytes of 01 have the right type
// and even the length of a raw signature, but do not begin with the DER sequence tag 0x30, so they
// fail on their format.
TEST(DeviceKeysSign, RefusesAnswersThatAreNotDerBytes)
{
    FakePlatform platform;
    EncodableValue answer;
    platform.answer = [&answer](const MethodCall&, MethodResult& result) { result.success(answer); };
    answer = EncodableValue();
    EXPECT_THROW(runTask(platform.keys().signNow(QStringLiteral("a"), QByteArray("m"))), tarvo::TypeError);
    answer = EncodableValue(QString::fromLatin1(derWithLeadingZeros().toHex()));
    EXPECT_THROW(runTask(platform.keys().signNow(QStringLiteral("a"), QByteArray("m"))), tarvo::TypeError);
    answer = EncodableValue(QByteArray(64, '\x01'));
    EXPECT_THROW(runTask(platform.keys().signNow(QStringLiteral("a"), QByteArray("m"))), tarvo::FormatError);
}

// The plug-in answers a delete with an empty success, and that must complete without an error,
// unlike the same answer to `create`.
TEST(DeviceKeysDelete, SendsTheAliasAndCompletes)
{
    FakePlatform platform;
    platform.answer = [](const MethodCall&, MethodResult& result) { result.success(); };
    runTask(platform.keys().deleteKey(QStringLiteral("approval.d1")));
    ASSERT_EQ(platform.calls.size(), 1u);
    EXPECT_EQ(platform.calls[0].method, QStringLiteral("delete"));
    EXPECT_TRUE(platform.calls[0].arguments == EncodableValue(EncodableMap{{"alias", "approval.d1"}}));
}
