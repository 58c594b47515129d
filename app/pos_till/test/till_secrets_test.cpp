/*
 * Checks how the till keeps its secrets in a vault and how it gets its terminal identity. The
 * secrets tests call TillSecrets through runTask, which runs each coroutine to its result, then
 * look straight into the vault's values to see which entries were written. They also overwrite
 * entries by hand to see how damaged ones are met. The DeviceTerminal tests feed in scripted
 * random draws, or a settings file of their own, and compare the id, code and name that come out.
 */
#include "pos_till/device_terminal.h"
#include "pos_till/till_secrets.h"
#include "testing/run_task.h"
#include "testing/head/test_company.h"
#include "testing/head_link/in_memory_vault.h"

#include "core/base64.h"
#include "core/json.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvo::till {
namespace {

using tarvo::testing::runTask;

// Makes platform keys: software keys underneath, remembered by alias.
class PlatformKeyStore final : public device_keys::DeviceKeyStore {
public:
    // Mutable, like the counter, because the overridden create() is const yet has to remember what
    // it made for open() to find.
    mutable QMap<QString, std::shared_ptr<sync::P256SoftwareKey>> keys;
    mutable int created = 0;

    QCoro::Task<device_keys::CreatedKey> create(QString deviceId) const override
    {
        // Counted before the alias is built, so the first key is "alias-1".
        ++created;
        auto key = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(deviceId));
        const QString alias = QStringLiteral("alias-%1").arg(created);
        keys.insert(alias, key);
        co_return device_keys::CreatedKey{device_keys::PlatformKeyRef{alias}, key};
    }
    std::shared_ptr<sync::DeviceSigner> open(const QString&, const device_keys::DeviceKeyRef& ref,
                                             const QByteArray& publicKey) const override
    {
        const auto* platform = ref.getIf<device_keys::PlatformKeyRef>();
        auto key = platform ? keys.value(platform->alias) : nullptr;
        // A reference of another kind, an unknown alias and a public key that doesn't match the
        // stored one all end in the same error.
        if (!key || key->publicKey() != publicKey)
            throw StateError(QStringLiteral("no such key"));
        return key;
    }
};

class TillSecretsTest : public ::testing::Test {
protected:
    // Declared before secrets: members are initialised in this order, and secrets is built from
    // the vault.
    std::shared_ptr<tarvo::testing::InMemoryVault> vault = std::make_shared<tarvo::testing::InMemoryVault>();
    TillSecrets secrets{vault, std::make_shared<const device_keys::SoftwareDeviceKeys>()};
};

TEST_F(TillSecretsTest, TheDatabaseKeyIsMadeOnceAndKeptAsBase64)
{
    const QByteArray key = runTask(secrets.databaseKey());
    EXPECT_EQ(key.size(), 32);
    const QString stored = vault->values.value(QStringLiteral("pos.local.db_key"));
    // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups, so 44
    // characters with the padding.
    EXPECT_EQ(stored.size(), 44);
    EXPECT_EQ(base64::decode(stored), key);
    EXPECT_EQ(runTask(secrets.databaseKey()), key);
    EXPECT_EQ(vault->values.size(), 1);

    // A stored key that can't be decoded has to raise an error, not be quietly replaced by a new
    // one.
    vault->values[QStringLiteral("pos.local.db_key")] = QStringLiteral("not base64!");
    EXPECT_THROW(runTask(secrets.databaseKey()), FormatError);
}

TEST_F(TillSecretsTest, TheLocalCompanyIdLastsUntilTheEnrolmentIsForgotten)
{
    const QString company = runTask(secrets.companyId());
    // The form of a random (version 4) UUID in lower case without braces: the third group starts
    // with 4, the fourth with 8, 9, a or b.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(company)
                    .hasMatch());
    EXPECT_EQ(runTask(secrets.companyId()), company);

    EXPECT_EQ(runTask(secrets.enrolment()), std::nullopt);
    const tarvo::testing::TestCompany acme{QStringLiteral("acme")};
    const tarvo::testing::TestDevice head = acme.head(QStringLiteral("head-1"));
    const tarvo::testing::TestDevice till = acme.till(head, QStringLiteral("pos-1a2b3c"));
    const head_link::DeviceEnrolment enrolment{till.chain, acme.anchor(), acme.secret(),
                                               {QStringLiteral("127.0.0.1:7474")}, std::nullopt, std::nullopt,
                                               QStringLiteral("Acme"), QStringLiteral("Pasar Baru")};
    runTask(secrets.saveEnrolment(enrolment));
    // Compared as parsed JSON, so the spacing and key order of the stored text don't matter.
    EXPECT_EQ(json::parse(vault->values.value(QStringLiteral("pos.local.enrolment")).toUtf8()), enrolment.toJson());
    EXPECT_EQ(runTask(secrets.enrolment()), enrolment);
    // Read before the enrolment is forgotten, to have a value to compare with afterwards.
    const QByteArray dbKey = runTask(secrets.databaseKey());

    runTask(secrets.forgetEnrolment());
    EXPECT_EQ(runTask(secrets.enrolment()), std::nullopt);
    // Forgetting drops the company id too, so this call makes a new one.
    EXPECT_NE(runTask(secrets.companyId()), company);
    // The database key stays for the next enrolment.
    EXPECT_EQ(runTask(secrets.databaseKey()), dbKey);

    // Two kinds of damage, two errors: text that isn't JSON gives FormatError, while valid JSON
    // that doesn't have the shape of an enrolment gives TypeError.
    vault->values[QStringLiteral("pos.local.enrolment")] = QStringLiteral("{broken");
    EXPECT_THROW(runTask(secrets.enrolment()), FormatError);
    vault->values[QStringLiteral("pos.local.enrolment")] = QStringLiteral("{\"company\": \"acme\"}");
    EXPECT_THROW(runTask(secrets.enrolment()), TypeError);
}

TEST_F(TillSecretsTest, ASoftwareDeviceKeyIsStoredAndOpenedAgain)
{
    const auto signer = runTask(secrets.deviceKey(QStringLiteral("pos-1a2b3c")));
    EXPECT_EQ(signer->deviceId(), QStringLiteral("pos-1a2b3c"));
    ASSERT_TRUE(vault->values.contains(QStringLiteral("pos.local.device_key")));
    // The key itself is in the vault here, so there is no alias to keep.
    EXPECT_FALSE(vault->values.contains(QStringLiteral("pos.local.device_key_alias")));
    for (int start = 0; start < 2; ++start) {
        const auto again = runTask(secrets.deviceKey(QStringLiteral("pos-1a2b3c")));
        EXPECT_EQ(again->publicKey(), signer->publicKey());
    }
    vault->values[QStringLiteral("pos.local.device_key")] = base64::encode(QByteArray(32, '\0'));
    // Caught by hand rather than with EXPECT_THROW so that the message can be checked too. The
    // ADD_FAILURE is needed because a call that returns normally would otherwise pass unnoticed.
    try {
        runTask(secrets.deviceKey(QStringLiteral("pos-1a2b3c")));
        ADD_FAILURE() << "a zero scalar was taken";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Not a P-256 private scalar"));
    }
}

TEST(TillSecrets, APlatformKeyIsKeptByAliasAndPublicKeyAndWinsOverASoftwareKey)
{
    auto vault = std::make_shared<tarvo::testing::InMemoryVault>();
    auto platform = std::make_shared<PlatformKeyStore>();
    TillSecrets secrets(vault, platform);
    const auto signer = runTask(secrets.deviceKey(QStringLiteral("pos-1a2b3c")));
    EXPECT_EQ(vault->values.value(QStringLiteral("pos.local.device_key_alias")), QStringLiteral("alias-1"));
    EXPECT_EQ(base64::decode(vault->values.value(QStringLiteral("pos.local.device_key_public"))), signer->publicKey());
    EXPECT_FALSE(vault->values.contains(QStringLiteral("pos.local.device_key")));

    // With a software key now beside the alias, the next call must still return the platform
    // signer. The count staying at 1 shows that it was opened again, not created anew.
    vault->values.insert(QStringLiteral("pos.local.device_key"),
                        base64::encode(sync::P256SoftwareKey::generate(QStringLiteral("x")).privateScalar()));
    EXPECT_EQ(runTask(secrets.deviceKey(QStringLiteral("pos-1a2b3c")))->publicKey(), signer->publicKey());
    EXPECT_EQ(platform->created, 1);
}

TEST(DeviceTerminal, IsMadeFromTheRandomSourceWithSixHexDigits)
{
    // The first six draws are the hex digits of the id: 15, 0, 10, 3, 9, 12 give f0a39c. The last
    // is added to 100, so 899 gives 999, the highest number, shared by the code and the name.
    QList<quint32> draws{15, 0, 10, 3, 9, 12, 899};
    QList<quint32> bounds;
    const DeviceTerminal t = DeviceTerminal::generate(
        [&](quint32 bound) {
            bounds << bound;
            return draws.takeFirst();
        },
        QStringLiteral("Kasir"));
    EXPECT_EQ(t, (DeviceTerminal{QStringLiteral("pos-f0a39c"), QStringLiteral("TRM-999"), QStringLiteral("Kasir 999")}));
    // Bounds are exclusive: 16 allows the digits 0 to f, and 900 allows 0 to 899, hence numbers
    // from 100 to 999.
    EXPECT_EQ(bounds, (QList<quint32>{16, 16, 16, 16, 16, 16, 900}));

    const QRegularExpression id(QStringLiteral("^pos-[0-9a-f]{6}$"));
    const QRegularExpression code(QStringLiteral("^TRM-([1-9][0-9]{2})$"));
    for (int i = 0; i < 50; ++i) {
        const DeviceTerminal made = DeviceTerminal::generate(QStringLiteral("Till"));
        EXPECT_TRUE(id.match(made.id).hasMatch()) << made.id.toStdString();
        const auto m = code.match(made.code);
        // Asserted, not just expected, because the name check below uses the number captured from
        // the code.
        ASSERT_TRUE(m.hasMatch()) << made.code.toStdString();
        EXPECT_EQ(made.name, QStringLiteral("Till ") + m.captured(1));
    }
}

TEST(DeviceTerminal, IsStoredOnceAndReplacedOnlyWhenNotThreeTexts)
{
    QTemporaryDir dir;
    // Declared after the directory, so it is destroyed first and can still write its file before
    // the directory is removed.
    QSettings preferences(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    const DeviceTerminal first = DeviceTerminal::loadOrCreate(preferences, QStringLiteral("Kasir"));
    EXPECT_EQ(preferences.value(QStringLiteral("pos.device_terminal")).toStringList(),
              (QStringList{first.id, first.code, first.name}));
    // Another language later does not change it.
    EXPECT_EQ(DeviceTerminal::loadOrCreate(preferences, QStringLiteral("Till")), first);

    // Two texts instead of three: the entry is not repaired from what is left, and a whole new
    // terminal replaces it, named with the word passed in this time.
    preferences.setValue(QStringLiteral("pos.device_terminal"), QStringList{first.id, first.code});
    const DeviceTerminal replaced = DeviceTerminal::loadOrCreate(preferences, QStringLiteral("Till"));
    // The new id is drawn from 16^6, about 16.8 million, so an accidental match is very unlikely.
    EXPECT_NE(replaced.id, first.id);
    EXPECT_TRUE(replaced.name.startsWith(QStringLiteral("Till ")));
    EXPECT_EQ(preferences.value(QStringLiteral("pos.device_terminal")).toStringList().size(), 3);
}

} // namespace
} // namespace tarvo::till
