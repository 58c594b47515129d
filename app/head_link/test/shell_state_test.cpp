/*
 * Runs the phone side of enrolment against an enrolment head in the same process and checks the
 * state the phone is left with. A test first issues a code from the head, then starts the head
 * serving, then gives the code to the phone side, and at the end compares what both sides hold.
 * Fixture tests share one company, one head and a key store that records each key it is asked to
 * make. Two helper coroutines pair the sides and turn an error on the phone's side into text, so
 * that a failed test can print it. The last test goes further: it stores the state in a vault,
 * loads it again and makes a call with it over the shell link.
 */
#include "core/base64.h"
#include "core/iso_time.h"
#include "head_link/shell_link.h"
#include "head_link/shell_state.h"

#include "link_fixture.h"
#include "testing/device_keys/fake_platform.h"
#include "testing/head_link/in_memory_vault.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::head_link;
using namespace tarvo::head_link::test;
using namespace std::chrono_literals;
using sync::DeviceRole;
using tarvo::testing::EnrolOffer;
using tarvo::testing::HeadOutcome;
using tarvo::testing::InMemoryVault;
using tarvo::testing::runTask;
using tarvo::testing::TestEnrolHead;

namespace {

// Gives the keys in the object's own order, so a comparison checks the order in which toJson
// writes them as well as their names. The expected lists put keyRef before enrolment, which is not
// alphabetical.
QStringList shellStateKeysOf(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

// Software keys, counting what it made.
class CountingKeys final : public DeviceKeyStore {
public:
    // The id is recorded before the software store is asked, so an attempt counts even if it
    // fails. The append must also come first because the next line moves deviceId away.
    [[nodiscard]] QCoro::Task<device_keys::CreatedKey> create(QString deviceId) const override
    {
        created.append(deviceId);
        return m_software.create(std::move(deviceId));
    }
    // Opening is not recorded, so loading a state again leaves the list of created ids unchanged.
    std::shared_ptr<sync::DeviceSigner> open(const QString& deviceId, const DeviceKeyRef& ref,
                                             const QByteArray& publicKey) const override
    {
        return m_software.open(deviceId, ref, publicKey);
    }
    // Mutable because create is const in the interface and the store is passed on as a pointer to
    // const.
    mutable QStringList created;

private:
    device_keys::SoftwareDeviceKeys m_software;
};

// The platform's end of the device-keys channel on a device with (or without) a screen lock: it
// makes approval keys and keeps the aliases it was asked for.
class ApprovalPlatform {
public:
    // The lambda keeps `this`, so the object must stay where it was built. `made` is declared
    // before m_platform and therefore outlives the callback that appends to it.
    explicit ApprovalPlatform(bool supported)
    {
        m_platform.answer = [this, supported](const embedding::MethodCall& call, embedding::MethodResult& result) {
            if (call.method == QStringLiteral("support")) {
                result.success(embedding::EncodableMap{{"available", supported}, {"hardware", supported}});
                return;
            }
            // Past the support query a call must carry a map with a string under `alias`, since
            // both are read here without a check.
            const auto& args = *call.arguments.getIf<embedding::EncodableMap>();
            const QString alias = *args.find(QStringLiteral("alias"))->getIf<QString>();
            // The alias is noted only when a key is really made. Without support, a create call
            // leaves `made` empty and falls through to the error below.
            if (call.method == QStringLiteral("create") && supported) {
                made.append(alias);
                result.success(embedding::EncodableMap{
                    {"hardware", true}, {"publicKey", sync::P256SoftwareKey::generate(alias).publicKey()}});
                return;
            }
            result.error(QStringLiteral("unavailable"), std::nullopt);
        };
    }
    std::shared_ptr<const HardwareApprovalKeys> keys() const
    {
        return std::make_shared<const HardwareApprovalKeys>(m_platform.keys());
    }
    QStringList made;

private:
    FakePlatform m_platform;
};

// What both ends saw of one enrolment. If the phone side throws an Error, `state` stays empty and
// `failure` holds its text.
struct PhoneEnrolled {
    std::optional<ShellState> state;
    QString failure;
    HeadOutcome head;
};

// Apart from the head, the arguments are taken by value, so the coroutine's frame owns them while
// it is suspended. The head is a bare pointer and must outlive the task.
QCoro::Task<PhoneEnrolled> enrolPhoneWith(TestEnrolHead* head, QString code, std::shared_ptr<const HardwareApprovalKeys> approval,
                                          std::shared_ptr<const DeviceKeyStore> keys, QString label)
{
    PhoneEnrolled result;
    // A QCoro task starts running when it is called, so the head is already serving when the phone
    // side begins. Awaiting it here instead would wait for a phone that has not started yet.
    auto serving = head->serveNext();
    try {
        auto enrolling = enrolPhone(code, approval, keys, label);
        result.state = co_await std::move(enrolling);
    } catch (const Error& e) {
        result.failure = e.toString();
    }
    // The head's task is awaited even after the phone has failed, so it does not outlast this
    // call. Its own error goes into `refusal`, and the phone's failure text is kept beside it.
    try {
        result.head = co_await std::move(serving);
    } catch (const Error& e) {
        result.head.refusal = e.toString();
    }
    co_return result;
}

// The same pairing for an owner whose keys exist already. Here an Error from the head's side is
// not caught: it leaves through the awaiting test.
QCoro::Task<PhoneEnrolled> enrolOwnerWith(TestEnrolHead* head, PreparedOwner owner, QString code,
                                          std::shared_ptr<const DeviceKeyStore> keys, QString label)
{
    PhoneEnrolled result;
    auto serving = head->serveNext();
    try {
        auto enrolling = owner.enrol(code, keys, label);
        result.state = co_await std::move(enrolling);
    } catch (const Error& e) {
        result.failure = e.toString();
    }
    result.head = co_await std::move(serving);
    co_return result;
}

// GoogleTest builds a new fixture for each test, so the list of created keys starts empty every
// time. `company` must be declared before `head`, which is given its address.
class ShellStateTest : public ::testing::Test {
protected:
    tarvo::testing::EnrolCompany company;
    TestEnrolHead head{&company};
    std::shared_ptr<CountingKeys> keys = std::make_shared<CountingKeys>();

    ShellState sample()
    {
        // One key supplies both the private scalar in the reference and the public key in the
        // certificate. That is why a test can open the key from the state and expect it to match
        // the certificate.
        const auto key = sync::P256SoftwareKey::generate(QStringLiteral("phone-1"));
        return ShellState{device_keys::SoftwareKeyRef{key.privateScalar()}, keys,
                          DeviceEnrolment{company.chainFor(QStringLiteral("phone-1"), key.publicKey(), DeviceRole::Member,
                                                           std::nullopt, QStringLiteral("person-1")),
                                          company.anchor(), company.secret(), {QStringLiteral("10.0.0.5")}, std::nullopt,
                                          std::nullopt, QStringLiteral("Toko"), std::nullopt},
                          {sync::RelayToken(QStringLiteral("k"), "m", "s")}, std::nullopt};
    }

    // TearDown runs before the fixture's members are destroyed, so the company, head and keys
    // still exist during settle().
    void TearDown() override { settle(); }
};

} // namespace

TEST_F(ShellStateTest, JsonWithAndWithoutAMoveTime)
{
    const ShellState state = sample();
    const Json json = state.toJson();
    // The sample has no move time, and the field is then left out instead of being written as
    // null.
    EXPECT_EQ(shellStateKeysOf(json), (QStringList{"keyRef", "enrolment", "tokens"}));
    EXPECT_EQ(json.at("keyRef").at("kind"), "software");
    EXPECT_EQ(json::getString(json.at("keyRef"), "scalar"), base64::encode(state.keyRef.getIf<device_keys::SoftwareKeyRef>()->scalar));
    const ShellState back = ShellState::fromJson(json, keys);
    EXPECT_EQ(back.toJson(), json);
    EXPECT_FALSE(back.moving);
    EXPECT_EQ(back.deviceId(), QStringLiteral("phone-1"));
    EXPECT_EQ(back.key()->publicKey(), state.enrolment.certificate().key);

    // The zone is 7 hours ahead of UTC, so 12:06:07 there is written as 05:06:07 with a Z.
    const QDateTime moving = QDateTime(QDate(2025, 3, 4), QTime(12, 6, 7), QTimeZone(7 * 3600));
    const ShellState moved = state.copyWith(std::nullopt, std::nullopt, moving);
    EXPECT_EQ(moved.toJson().at("moving"), "2025-03-04T05:06:07.000Z");
    // QDateTime compares moments, not zones, so the time read back equals the one given with the
    // offset.
    EXPECT_EQ(ShellState::fromJson(moved.toJson(), keys).moving, moving);
    // An omitted value keeps the old one: the move time stays.
    const ShellState later = moved.copyWith(std::nullopt, std::vector<sync::RelayToken>{});
    EXPECT_EQ(later.moving, moving);
    // An empty vector counts as a given value, unlike nullopt, so the tokens are cleared while the
    // move time stays.
    EXPECT_TRUE(later.tokens.empty());
}

TEST_F(ShellStateTest, OlderFormsOfTheKeyReference)
{
    // Removing keyRef leaves the older fields as the only source of the key: `keyAlias` reads as a
    // platform key, `key` as the base64 of a software key's scalar.
    Json json = sample().toJson();
    json.erase("keyRef");
    Json alias = json;
    alias["keyAlias"] = "device.phone-1";
    EXPECT_EQ(ShellState::fromJson(alias, keys).keyRef, DeviceKeyRef(device_keys::PlatformKeyRef{QStringLiteral("device.phone-1")}));
    Json scalar = json;
    const QByteArray bytes(32, '\x11');
    scalar["key"] = base64::encode(bytes);
    EXPECT_EQ(ShellState::fromJson(scalar, keys).keyRef, DeviceKeyRef(device_keys::SoftwareKeyRef{bytes}));

    // Returns the error's text, or "read" when the JSON was accepted, so a form that is wrongly
    // accepted shows up as a mismatch.
    const auto failure = [&](const Json& j) {
        try {
            ShellState::fromJson(j, keys);
        } catch (const Error& e) {
            return e.toString();
        }
        return QStringLiteral("read");
    };
    // Three different failures follow: no key in any form, a keyRef of an unknown kind, and a
    // known kind that lacks its alias. The last is a TypeError, of which only the beginning is
    // compared.
    EXPECT_EQ(failure(json), QStringLiteral("FormatError: A phone without a device key"));
    Json other = json;
    other["keyRef"] = Json::object({{"kind", "tpm"}});
    EXPECT_EQ(failure(other), QStringLiteral("FormatError: Not a device key"));
    Json platformWithoutAlias = json;
    platformWithoutAlias["keyRef"] = Json::object({{"kind", "platform"}});
    EXPECT_TRUE(failure(platformWithoutAlias).startsWith(QStringLiteral("TypeError: ")));
}

TEST_F(ShellStateTest, LoadAndSaveThroughTheVault)
{
    InMemoryVault vault;
    // An empty vault gives no state and no error, which is how a phone that has not enrolled
    // looks.
    EXPECT_FALSE(runTask(ShellState::load(&vault, keys)));
    const ShellState state = sample();
    runTask(state.save(&vault));
    // Reads the raw value to fix both the name it is stored under and its exact bytes.
    EXPECT_EQ(vault.values.value(QStringLiteral("shell.state")).toUtf8(), json::dump(state.toJson()));
    const auto loaded = runTask(ShellState::load(&vault, keys));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->toJson(), state.toJson());

    // Damaged content must throw and not pass for an empty vault. Text that is not JSON is a
    // FormatError; valid JSON of the wrong shape, here a list, is a TypeError.
    vault.values[QStringLiteral("shell.state")] = QStringLiteral("not json");
    EXPECT_THROW(runTask(ShellState::load(&vault, keys)), FormatError);
    vault.values[QStringLiteral("shell.state")] = QStringLiteral("[]");
    EXPECT_THROW(runTask(ShellState::load(&vault, keys)), TypeError);
}

TEST_F(ShellStateTest, MemberPhoneEnrolsByCodeWithoutItsLabel)
{
    const auto code = head.issue(EnrolOffer{DeviceRole::Member, std::nullopt, QStringLiteral("person-1"), false,
                                            std::nullopt, {sync::RelayToken(QStringLiteral("k"), "m", "s")}});
    ApprovalPlatform approval(true);
    const PhoneEnrolled result =
        runTask(enrolPhoneWith(&head, code.toString(), approval.keys(), keys, QStringLiteral("Ani")));
    ASSERT_TRUE(result.state) << result.failure.toStdString();
    EXPECT_TRUE(result.state->deviceId().startsWith(QStringLiteral("phone-")));
    // Exactly one key was made, under the same id that the state reports.
    EXPECT_EQ(keys->created, QStringList{result.state->deviceId()});
    // This platform can make approval keys, so the empty list shows that a member's enrolment does
    // not ask for one.
    EXPECT_TRUE(approval.made.isEmpty());
    // The phone was given the label "Ani", yet the head receives an empty one.
    EXPECT_EQ(result.head.label, QString());
    EXPECT_TRUE(result.state->tokens.empty()) << "tokens handed out on this path are not kept";
    EXPECT_EQ(result.state->key()->publicKey(), result.state->enrolment.certificate().key);
}

TEST_F(ShellStateTest, OwnerEnrolsWithAnApprovalKeyWhenThePlatformMakesOne)
{
    // Both passes must enrol. Without a screen lock the owner merely ends up without an approval
    // key, on the head's side and in its own state alike.
    for (const bool supported : {true, false}) {
        const auto code = head.issue(EnrolOffer{DeviceRole::Owner, std::nullopt, std::nullopt, true});
        ApprovalPlatform approval(supported);
        // Blanks before the code and a newline after it must not stop it from being read.
        const PhoneEnrolled result =
            runTask(enrolPhoneWith(&head, QStringLiteral("  ") + code.toString() + QStringLiteral("\n"),
                                   approval.keys(), keys, QStringLiteral("Ani's phone")));
        ASSERT_TRUE(result.state) << result.failure.toStdString();
        EXPECT_TRUE(result.state->deviceId().startsWith(QStringLiteral("owner-")));
        // The approval key's alias is "approval." followed by the device id, so it can be traced
        // back to the device.
        EXPECT_EQ(approval.made, supported ? QStringList{QStringLiteral("approval.") + result.state->deviceId()}
                                           : QStringList{});
        EXPECT_EQ(result.head.label, QStringLiteral("Ani's phone"));
        EXPECT_EQ(result.head.approveKey.has_value(), supported);
        EXPECT_EQ(result.state->enrolment.approval.has_value(), supported);
    }
}

TEST_F(ShellStateTest, OtherRolesAreRefusedBeforeAnyKeyIsMade)
{
    // The head is not serving here, so the refusal has to come from the role inside the code,
    // before any exchange with the head.
    for (const DeviceRole role : {DeviceRole::Admin, DeviceRole::Staff, DeviceRole::Head}) {
        const auto code = head.issue(EnrolOffer{role, QStringLiteral("b")});
        try {
            runTask(enrolPhone(code.toString(), nullptr, keys, QStringLiteral("x")));
            // Reached only if enrolment succeeds. An exception of another type is not caught below
            // and fails the test as well.
            ADD_FAILURE();
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("A code for a ") + sync::deviceRoleName(role));
        }
    }
    EXPECT_TRUE(keys->created.isEmpty());
}

// Joining over a channel that is already open differs from enrolPhone: the head gets the member's
// label, and the tokens it hands out are kept.
TEST_F(ShellStateTest, MemberAfterAShortCodeJoinKeepsItsLabelAndTokens)
{
    const std::vector<sync::RelayToken> handedOut{sync::RelayToken(QStringLiteral("k1"), "m", "s"),
                                                  sync::RelayToken(QStringLiteral("k2"), "m", "s")};
    const auto code = head.issue(EnrolOffer{DeviceRole::Member, std::nullopt, QStringLiteral("person-1"), false,
                                            std::nullopt, handedOut});
    // The head starts serving before the phone connects, and its outcome is collected only after
    // the enrolment has finished.
    auto serving = head.serveNext();
    std::shared_ptr<sync::FrameChannel> channel =
        runTask(sync::SocketFrameChannel::connect(QStringLiteral("127.0.0.1"), head.port(), 5s));
    const ShellState state = runTask(enrolAsMemberOver(channel, code, keys, QStringLiteral("Ani")));
    const HeadOutcome outcome = runTask(std::move(serving));
    EXPECT_EQ(outcome.label, QStringLiteral("Ani"));
    EXPECT_TRUE(state.deviceId().startsWith(QStringLiteral("phone-")));
    // Vector equality also checks the order, k1 before k2.
    EXPECT_EQ(state.tokens, handedOut);
}

TEST_F(ShellStateTest, PreparedOwnerKeys)
{
    ApprovalPlatform approval(true);
    // The keys are made before any enrolment code exists. The later enrolment must use these and
    // not make new ones.
    const PreparedOwner owner = runTask(PreparedOwner::make(approval.keys(), keys));
    EXPECT_TRUE(owner.device.startsWith(QStringLiteral("owner-")));
    // "owner-" takes 6 characters, which leaves 36 for the rest of the id, 42 in all.
    EXPECT_EQ(owner.device.size(), 6 + 36);
    EXPECT_EQ(approval.made, QStringList{QStringLiteral("approval.") + owner.device});
    ASSERT_TRUE(owner.approve);
    const Json json = owner.toJson();
    EXPECT_EQ(shellStateKeysOf(json), (QStringList{"device", "keyRef", "key", "approve"}));
    EXPECT_EQ(json::getString(json, "key"), base64::encode(owner.key));
    EXPECT_EQ(PreparedOwner::fromJson(json), owner);
    EXPECT_EQ(owner.code(), sync::OwnerKeysCode(owner.device, owner.key, owner.approve));

    // Without approval keys there is no `approve` at all: both the stored JSON and the code leave
    // the field out.
    const PreparedOwner plain = runTask(PreparedOwner::make(nullptr, keys));
    EXPECT_EQ(shellStateKeysOf(plain.toJson()), (QStringList{"device", "keyRef", "key"}));
    EXPECT_FALSE(plain.code().approve());
    EXPECT_FALSE(plain.code().toJson().contains("approve"));

    const auto code = head.issue(EnrolOffer{DeviceRole::Owner, std::nullopt, std::nullopt, true});
    const PhoneEnrolled result = runTask(enrolOwnerWith(&head, owner, code.toString(), keys, QStringLiteral("Owner")));
    ASSERT_TRUE(result.state) << result.failure.toStdString();
    // The id, the key reference and the approval key the head received are the ones prepared
    // above.
    EXPECT_EQ(result.state->deviceId(), owner.device);
    EXPECT_EQ(result.state->keyRef, owner.keyRef);
    EXPECT_EQ(result.head.approveKey, owner.approve);
    EXPECT_EQ(result.head.label, QStringLiteral("Owner"));
}

TEST(MemberPhoneEndToEnd, EnrolsByCodeAndCallsItsHeadThroughTheShellLink)
{
    LinkCompany c;
    // Both heads work for the same company, so what one issues can be used with the other.
    TestEnrolHead enrolHead(&c.company);
    const auto issued = enrolHead.issue(EnrolOffer{DeviceRole::Member, std::nullopt, QStringLiteral("person-1")});
    // Copies the issued code but puts in the port of c.head, which answers the later call. The
    // enrolment itself is served by enrolHead.
    const sync::EnrolmentQr code(issued.company(), issued.root(), issued.head(), issued.addrs(), issued.token(),
                                 issued.role(), c.head.port());
    auto keys = std::make_shared<const device_keys::SoftwareDeviceKeys>();
    const PhoneEnrolled enrolled = runTask(enrolPhoneWith(&enrolHead, code.toString(), nullptr, keys, {}));
    ASSERT_TRUE(enrolled.state) << enrolled.failure.toStdString();

    InMemoryVault vault;
    runTask(enrolled.state->save(&vault));
    // From here on the test uses the state read from the vault, so the link depends on what
    // survived saving. The dereference relies on the save just before it.
    const ShellState state = *runTask(ShellState::load(&vault, keys));
    // Methods other than head.info are answered with their own name, so the result below shows
    // that people.me reached this handler.
    c.head.setHandler([](const tarvo::testing::ReceivedCall& call) -> Json {
        if (call.method == QLatin1String("head.info"))
            return Json::object({{"secret", 0}});
        return Json::object({{"hello", call.method}});
    });
    auto headLink = std::make_shared<HeadLink>(state.key(), state.enrolment);
    ShellLink link(headLink, {});
    EXPECT_EQ(runTask(link.call(QStringLiteral("people.me"))), Json::object({{"hello", "people.me"}}));
    runTask(link.close());
}
