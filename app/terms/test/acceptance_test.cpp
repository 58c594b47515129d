/*
 * Tests the acceptance write and the reading of accepted versions. The first tests look at the
 * write alone: its scope, row id, columns, and the missing values it refuses. One test then sends
 * writes through a real replica over an SQLite file and looks at the stored rows. The version
 * cases run from a table, each through the overload for a sync value and, when the value is text,
 * through the overload for optional text as well.
 */
#include "terms/acceptance.h"

#include "core/clock.h"
#include "core/error.h"
#include "sync/crypto/signing.h"
#include "sync/data/access_rules.h"
#include "sync/replication/replica.h"
#include "sync/store/sqlite.h"
#include "sync/store/sqlite_store.h"
#include "testing/qt_printers.h"
#include "testing/run_task.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <memory>

namespace tarvo::terms {
namespace {

using sync::ChangeOp;
using sync::DeviceRole;
using sync::MergeKind;
using sync::ScopeLevel;
using sync::SyncScope;
using sync::SyncValue;
using sync::TableSpec;

// The terms tables as a till declares them.
const sync::SyncManifest& termsManifest()
{
    // This is a separate copy of the manifest, with the table names written out, so a change to
    // the till's own manifest does not reach these tests until it is made here too.
    static const sync::SyncManifest manifest{
        {QStringLiteral("terms_people"),
         TableSpec{MergeKind::Record, ScopeLevel::Kiosk, {}, std::set<DeviceRole>{DeviceRole::Head}, {}}},
        {QStringLiteral("terms_till_accepted"),
         TableSpec{MergeKind::Event, ScopeLevel::Kiosk, {}, std::set<DeviceRole>{DeviceRole::Staff},
                   {DeviceRole::Staff}}},
    };
    return manifest;
}

TEST(TillAcceptanceWriteTest, InsertsOneRowInTheBranchKioskScope)
{
    // 14:03:07.250 in Jakarta (UTC+7) is 07:03:07.250 UTC.
    const QDateTime at(QDate(2026, 1, 5), QTime(14, 3, 7, 250), QTimeZone(7 * 3600));
    const auto [scope, write] = tillAcceptanceWrite(at, QStringLiteral("b1"), QStringLiteral("dev-7"), TermsLanguage::en,
                                                    QStringLiteral("p-42"), QStringLiteral("0190a1b2"),
                                                    QStringLiteral("draft-1"));
    EXPECT_EQ(scope, SyncScope::kiosk(QStringLiteral("b1")));
    EXPECT_EQ(scope.toString(), QStringLiteral("kiosk:b1"));
    EXPECT_EQ(write.table, QStringLiteral("terms_till_accepted"));
    EXPECT_EQ(write.row, QStringLiteral("dev-7:0190a1b2"));
    EXPECT_EQ(write.op, ChangeOp::Insert);
    // The whole text is compared, so this also fixes the order of the columns, which is the order
    // they are filled in and not the alphabetical one, and the milliseconds in the time.
    EXPECT_EQ(write.cols.dump(), R"({"person_id":"p-42","device_id":"dev-7","version":"draft-1","language":"en",)"
                                 R"("at":"2026-01-05T07:03:07.250Z"})");

    const auto [_, indonesian] = tillAcceptanceWrite(at, QStringLiteral("b1"), QStringLiteral("dev-7"),
                                                     TermsLanguage::id, QStringLiteral("p-42"), QStringLiteral("x"),
                                                     QStringLiteral("draft-1"));
    EXPECT_EQ(indonesian.cols["language"], "id");
}

TEST(TillAcceptanceWriteTest, RowIdsAreTheTillsOwnRows)
{
    // The manifest finds a table's rules by its name; a table it does not list would give null, so
    // the pointer is checked before it is used.
    const TableSpec* spec = termsManifest()[QStringLiteral("terms_till_accepted")];
    ASSERT_NE(spec, nullptr);
    const auto [scope, write] = tillAcceptanceWrite(QDateTime::currentDateTimeUtc(), QStringLiteral("b1"),
                                                    QStringLiteral("dev-7"), TermsLanguage::id, QStringLiteral("p"),
                                                    QStringLiteral("a1"), QStringLiteral("draft-1"));
    // The same role and the same row are asked for twice and only the device differs, so it is the
    // "dev-7:" at the start of the row id that decides.
    EXPECT_TRUE(spec->allows(DeviceRole::Staff, QStringLiteral("dev-7"), write.row));
    EXPECT_FALSE(spec->allows(DeviceRole::Staff, QStringLiteral("dev-8"), write.row));
}

TEST(TillAcceptanceWriteTest, RefusesMissingIdsAndTimes)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString b = QStringLiteral("b1"), d = QStringLiteral("dev"), p = QStringLiteral("p"), a = QStringLiteral("a"),
                  v = QStringLiteral("draft-1");
    // Each call leaves out exactly one value and keeps the others good, so a throw can only come
    // from the check of that value.
    EXPECT_THROW(tillAcceptanceWrite(now, {}, d, TermsLanguage::id, p, a, v), ArgumentError);
    EXPECT_THROW(tillAcceptanceWrite(now, b, {}, TermsLanguage::id, p, a, v), ArgumentError);
    EXPECT_THROW(tillAcceptanceWrite(now, b, d, TermsLanguage::id, {}, a, v), ArgumentError);
    EXPECT_THROW(tillAcceptanceWrite(now, b, d, TermsLanguage::id, p, {}, v), ArgumentError);
    EXPECT_THROW(tillAcceptanceWrite(QDateTime(), b, d, TermsLanguage::id, p, a, v), ArgumentError);
}

// The write as a till hands it to its replica: each acceptance lands as a row of its own.
TEST(TillAcceptanceWriteTest, AReplicaRecordsEachAcceptance)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Locals are destroyed in reverse order, so the directory and the database, declared first,
    // outlast the store and the replica that are built on them.
    auto db = std::make_unique<sync::SqliteDatabase>(sync::SqliteDatabase::open(dir.filePath(QStringLiteral("till.db"))));
    sync::hardenDatabase(*db, QByteArray(32, '\x5a'));
    db->execute(QStringLiteral(
        "CREATE TABLE terms_people (id TEXT PRIMARY KEY, person_id TEXT, branch_id TEXT, versions TEXT, is_active INTEGER);"
        "CREATE TABLE terms_till_accepted (id TEXT PRIMARY KEY, person_id TEXT, device_id TEXT, version TEXT, "
        "language TEXT, at TEXT)"));
    auto signer = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("dev-7")));
    // A fixed time, the first moment of 2026 in UTC, makes the "at" text predictable; it is
    // checked to the millisecond further down.
    FakeClock clock(QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC));
    auto hlc = std::make_shared<sync::HlcClock>(QStringLiteral("dev-7"), clock);
    auto store = std::make_shared<sync::SqliteSyncStore>(*db, termsManifest());
    // The directory knows the public key under the same device id that the signer and the clock
    // were made with, dev-7. That id must also agree with the row ids expected below.
    auto keys = std::make_shared<sync::MapKeyDirectory>(QHash<QString, QByteArray>{{QStringLiteral("dev-7"), signer->publicKey()}});
    // The kiosk scope of b1 has to be among the replica's scopes, because that is the one
    // tillAcceptanceWrite returns for this branch.
    sync::Replica replica(hlc, QStringLiteral("acme"), keys, termsManifest(), std::make_shared<sync::AllowAllPolicy>(),
                          {SyncScope::company(), SyncScope::branch(QStringLiteral("b1")), SyncScope::kiosk(QStringLiteral("b1"))},
                          signer, store);
    // The replica is loaded before its first write or read.
    tarvo::testing::runTask(replica.load());

    // The two rounds differ only in the acceptance id. Person, version, language and device stay
    // the same, so nothing else could keep the two rows apart.
    for (const char* id : {"a1", "a2"}) {
        auto [scope, write] = tillAcceptanceWrite(clock.now(), QStringLiteral("b1"), replica.deviceId(), TermsLanguage::en,
                                                  QStringLiteral("p-42"), QString::fromLatin1(id), QStringLiteral("draft-1"));
        const sync::ChangeBatch batch = tarvo::testing::runTask(replica.write(scope, {write}));
        EXPECT_EQ(batch.scope(), SyncScope::kiosk(QStringLiteral("b1")));
        EXPECT_EQ(batch.changes().size(), 1);
    }

    // Reads the second acceptance by its full row id, which shows that the id was built from the
    // replica's own device id.
    const auto row = tarvo::testing::runTask(replica.read(QStringLiteral("terms_till_accepted"), QStringLiteral("dev-7:a2")));
    ASSERT_TRUE(row.has_value());
    ASSERT_NE(row->find(u"at"), nullptr);
    EXPECT_EQ(*row->find(u"at"), SyncValue(QStringLiteral("2026-01-01T00:00:00.000Z")));
    EXPECT_EQ(*row->find(u"person_id"), SyncValue(QStringLiteral("p-42")));

    // Counts in the table itself and not through the replica: two rows for the same person,
    // version and device mean that the second acceptance did not replace the first. Parameters are
    // numbered from 1 and result columns from 0.
    auto count = db->prepare(QStringLiteral(
        "SELECT count(*) FROM terms_till_accepted WHERE person_id = ? AND version = ? AND device_id = ?"));
    count.bind(1, QStringLiteral("p-42"));
    count.bind(2, QStringLiteral("draft-1"));
    count.bind(3, QStringLiteral("dev-7"));
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.columnInt(0), 2);
    count.reset();
    store.reset();
}

TEST(TermsPeopleRowTest, JoinsBranchAndPerson)
{
    EXPECT_EQ(termsPeopleRow(QStringLiteral("b1"), QStringLiteral("p-42")), QStringLiteral("b1:p-42"));
}

// One cell value and the versions expected from it; the name becomes part of the test's name, so
// it must be unique and hold only letters, digits and underscores.
struct VersionsCase {
    const char* name;
    SyncValue value;
    QStringList versions;
};

class DecodeVersionsTest : public ::testing::TestWithParam<VersionsCase> {};

TEST_P(DecodeVersionsTest, ReadsTheTextsOfAList)
{
    const VersionsCase& c = GetParam();
    EXPECT_EQ(decodeVersions(c.value), c.versions);
    // Cells that are null, a number or a boolean have no counterpart in the overload for optional
    // text, so only texts are tried there.
    if (const QString* text = std::get_if<QString>(&c.value)) {
        EXPECT_EQ(decodeVersions(std::optional<QString>(*text)), c.versions);
    }
}

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A leading U+FEFF is part of the version text: "\uFEFF3" and "3" are two versions.
QString feff(const char* text)
{
    return QString(QChar(0xFEFF)) + QString::fromUtf8(text);
}

const VersionsCase kVersionsCases[] = {
    {"OneVersion", s(R"(["draft-1"])"), {"draft-1"}},
    {"EscapedFeffBesideItsTextAlone", s(R"(["\uFEFF3", "3"])"), {feff("3"), "3"}},
    {"TextAloneBesideEscapedFeff", s(R"(["3", "\uFEFF3"])"), {"3", feff("3")}},
    {"FeffCharacterBesideItsTextAlone", QStringLiteral("[\"") + feff("3") + QStringLiteral("\", \"3\"]"),
     {feff("3"), "3"}},
    {"FeffVersionOnce", s(R"(["\uFEFF3", "\uFEFF3"])"), {feff("3")}},
    {"NumbersAtTheIntegerEdgesDropped", s(R"([18446744073709551615, 9223372036854775808, 9223372036854775807, -1, "3"])"),
     {"3"}},
    {"OrderKept", s(R"(["v3", "draft-1", "v2"])"), {"v3", "draft-1", "v2"}},
    {"EachOnce", s(R"(["v1", "v2", "v1"])"), {"v1", "v2"}},
    {"OnlyTextsRemain", s(R"(["draft-1", 1, null, true, {"v": "x"}, ["v2"], 1.5])"), {"draft-1"}},
    {"EmptyList", s("[]"), {}},
    {"NotJson", s("not json"), {}},
    {"EmptyText", s(""), {}},
    {"JsonObject", s(R"({"versions": ["draft-1"]})"), {}},
    {"JsonText", s(R"("draft-1")"), {}},
    {"JsonNull", s("null"), {}},
    {"NullCell", SyncValue(nullptr), {}},
    {"IntegerCell", SyncValue(qint64(1)), {}},
    {"BooleanCell", SyncValue(true), {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeVersionsTest, ::testing::ValuesIn(kVersionsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The table cannot hold this case, since its values are sync values and a missing text is an empty
// optional. The table's tests run under the prefix "Cases/", so sharing the suite name with them
// does no harm.
TEST(DecodeVersionsTest, NullTextGivesNone)
{
    EXPECT_TRUE(decodeVersions(std::optional<QString>()).isEmpty());
}

} // namespace
} // namespace tarvo::terms
