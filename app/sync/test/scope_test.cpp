/*
 * Pins how scope texts map to a level and an id, how a table spec decides which device may write
 * which row, and how manifests combine into one ordered list of tables. The scope and spec tests
 * walk tables of inputs with their expected results, and a trace names the row that failed. Scopes
 * are checked by round trips through their text form, specs by asking allows() on behalf of a
 * device, and manifests by looking tables up by name, where an unknown name gives a null pointer.
 */
#include "sync/data/manifest.h"
#include "sync/data/scope.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvo::sync {
namespace {

TEST(SyncScope, ParsesTextForms)
{
    struct Case {
        QString text;
        // No level marks a text that must be refused; the id of such a row is never looked at.
        std::optional<ScopeLevel> level;
        QString id;
    };
    // The text splits at its first colon only, so "kiosk:a:b:" gives the id "a:b:". Matching is
    // exact: "Company" and "company " fail on case and on a trailing space, and a level that needs
    // an id is refused without one.
    const QList<Case> cases = {
        {QStringLiteral("company"), ScopeLevel::Company, {}},
        {QStringLiteral("restricted"), ScopeLevel::Restricted, {}},
        {QStringLiteral("branch:b1"), ScopeLevel::Branch, QStringLiteral("b1")},
        {QStringLiteral("branch:x"), ScopeLevel::Branch, QStringLiteral("x")},
        {QStringLiteral("kiosk:k"), ScopeLevel::Kiosk, QStringLiteral("k")},
        {QStringLiteral("kiosk:a:b:"), ScopeLevel::Kiosk, QStringLiteral("a:b:")},
        {QStringLiteral("branch:"), std::nullopt, {}},
        {QStringLiteral("kiosk:"), std::nullopt, {}},
        {QStringLiteral("branch"), std::nullopt, {}},
        {QStringLiteral("Company"), std::nullopt, {}},
        {QStringLiteral("company "), std::nullopt, {}},
        {QStringLiteral("restricted:x"), std::nullopt, {}},
        {QStringLiteral("Branch:b1"), std::nullopt, {}},
        {QString(), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto scope = SyncScope::tryParse(c.text);
        // Must stop the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(scope.has_value(), c.level.has_value());
        if (!scope) {
            try {
                SyncScope::parse(c.text);
                // Reached only when parse() returned, so a bad text that gets accepted fails here
                // instead of passing unnoticed.
                ADD_FAILURE() << "parsed";
            } catch (const FormatError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Not a sync scope"));
                // The error carries the refused text unchanged, trailing space included.
                EXPECT_EQ(e.source(), c.text);
            }
            continue;
        }
        EXPECT_EQ(scope->level(), *c.level);
        EXPECT_EQ(scope->id(), c.id);
        // Printing is the inverse of parsing, so the text can stand for the scope.
        EXPECT_EQ(scope->toString(), c.text);
        EXPECT_EQ(SyncScope::parse(c.text), *scope);
    }
}

TEST(SyncScope, EqualityHashAndOrderFollowLevelIdAndText)
{
    const SyncScope branch = SyncScope::branch(QStringLiteral("b1"));
    // Shares the id "b1" with the branch above, so only the level can tell the two apart.
    const SyncScope kiosk = SyncScope::kiosk(QStringLiteral("b1"));
    EXPECT_NE(branch, kiosk);
    EXPECT_NE(branch.toString(), kiosk.toString());
    EXPECT_EQ(branch, SyncScope::parse(QStringLiteral("branch:b1")));
    EXPECT_EQ(qHash(branch), qHash(SyncScope::parse(QStringLiteral("branch:b1"))));

    // Listed out of order, so the sort has to move entries. The expected result is alphabetical by
    // text form: "branch:a" comes before "branch:b1", and "company" falls between the branches and
    // the kiosk.
    QList<SyncScope> scopes = {SyncScope::restricted(), kiosk, SyncScope::company(), branch,
                               SyncScope::branch(QStringLiteral("a"))};
    std::sort(scopes.begin(), scopes.end());
    QStringList texts;
    for (const SyncScope& s : scopes)
        texts << s.toString();
    EXPECT_EQ(texts, QStringList({"branch:a", "branch:b1", "company", "kiosk:b1", "restricted"}));
    // The factory keeps the same rule as the parser, which refuses "branch:": an id may not be
    // empty.
    EXPECT_THROW(SyncScope::branch(QString()), ArgumentError);
}

TEST(TableSpec, AllowsByWriterRolesAndOwnRows)
{
    const QString d = QStringLiteral("d");
    // The fourth value is the set of roles that may write, where std::nullopt leaves writing open
    // to roles in general. The fifth holds the roles that are confined to their own rows.
    const TableSpec headOnly{MergeKind::Record, ScopeLevel::Company, {}, std::set{DeviceRole::Head}, {}};
    const TableSpec staffOwnRows{MergeKind::Record, ScopeLevel::Branch, {}, std::nullopt, {DeviceRole::Staff}};
    // Here both rules apply at once. Staff passes the writer check but is held to its own rows,
    // and Head is turned away from "d:1" because it is not a writer at all.
    const TableSpec staffOnlyOwnRows{MergeKind::Event, ScopeLevel::Kiosk, {}, std::set{DeviceRole::Staff},
                                     {DeviceRole::Staff}};
    struct Case {
        const TableSpec* spec;
        DeviceRole role;
        QString row;
        bool allowed;
    };
    // A row is the device's own when its id equals the device id or starts with that id and a
    // colon. For device "d" that admits "d", "d:7" and "d:", but not "dx", "x:d" or "D". Roles
    // outside the own-rows set are not held to this, so Head may write "x:d".
    const QList<Case> cases = {
        {&headOnly, DeviceRole::Head, QStringLiteral("x"), true},
        {&headOnly, DeviceRole::Staff, QStringLiteral("d"), false},
        {&headOnly, DeviceRole::Owner, QStringLiteral("x"), false},
        {&staffOwnRows, DeviceRole::Staff, QStringLiteral("d"), true},
        {&staffOwnRows, DeviceRole::Staff, QStringLiteral("d:7"), true},
        {&staffOwnRows, DeviceRole::Staff, QStringLiteral("d:"), true},
        {&staffOwnRows, DeviceRole::Staff, QStringLiteral("dx"), false},
        {&staffOwnRows, DeviceRole::Staff, QStringLiteral("x:d"), false},
        {&staffOwnRows, DeviceRole::Staff, QStringLiteral("D"), false},
        {&staffOwnRows, DeviceRole::Head, QStringLiteral("x:d"), true},
        {&staffOwnRows, DeviceRole::Member, QStringLiteral("anything"), true},
        {&staffOnlyOwnRows, DeviceRole::Staff, QStringLiteral("d:1"), true},
        {&staffOnlyOwnRows, DeviceRole::Staff, QStringLiteral("e:1"), false},
        {&staffOnlyOwnRows, DeviceRole::Head, QStringLiteral("d:1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(deviceRoleName(c.role).toStdString() + " " + c.row.toStdString());
        EXPECT_EQ(c.spec->allows(c.role, d, c.row), c.allowed);
    }
}

TEST(SyncManifest, MergesInOrderAndRefusesATableDeclaredTwice)
{
    const TableSpec spec{MergeKind::Event, ScopeLevel::Branch, {}, std::nullopt, {}};
    const SyncManifest a{{QStringLiteral("shop_sales"), spec}, {QStringLiteral("shop_shifts"), TableSpec{}}};
    const SyncManifest b{{QStringLiteral("tally_people"), TableSpec{}}};
    // Tables keep the order of the manifests and, within each, the order of declaration. The names
    // below are therefore compared as a list and not as a set.
    const SyncManifest merged = SyncManifest::merge({a, b, systemTableManifest()});
    QStringList names;
    for (const auto& [name, s] : merged.tables())
        names << name;
    EXPECT_EQ(names, QStringList({"shop_sales", "shop_shifts", "tally_people", "sync_revocations", "sync_secrets",
                                  "sync_moves", "sync_hq"}));
    // Lookup returns a pointer, so it is checked before the next line dereferences it.
    ASSERT_NE(merged[QStringLiteral("shop_sales")], nullptr);
    EXPECT_EQ(*merged[QStringLiteral("shop_sales")], spec);
    EXPECT_EQ(merged[QStringLiteral("missing")], nullptr);

    // Identical declarations conflict too: entries are compared by name only.
    const SyncManifest again{{QStringLiteral("shop_shifts"), TableSpec{}}};
    try {
        SyncManifest::merge({a, b, again});
        ADD_FAILURE() << "merged";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Table declared by two manifests"));
        EXPECT_EQ(e.name(), QStringLiteral("manifests"));
        // The value names the table in conflict and not the manifest: "shop_shifts" is the one
        // name that both a and again declare.
        EXPECT_EQ(e.invalidValue(), QStringLiteral("shop_shifts"));
    }
    // Not even the same manifest may be passed twice.
    EXPECT_THROW(SyncManifest::merge({systemTableManifest(), systemTableManifest()}), ArgumentError);
}

TEST(SyncManifest, SystemTablesAreCompanyLevelAndWrittenByTheHead)
{
    const SyncManifest& m = systemTableManifest();
    // The count covers sync_revocations and the three tables of the loop below, so adding a system
    // table means extending this test.
    ASSERT_EQ(m.size(), 4);
    const TableSpec* revocations = m[QStringLiteral("sync_revocations")];
    ASSERT_NE(revocations, nullptr);
    EXPECT_EQ(revocations->kind, MergeKind::Event);
    // Revocations differ from the other three: even a Member may add one, and for a row id
    // unrelated to its own device id.
    EXPECT_TRUE(revocations->allows(DeviceRole::Member, QStringLiteral("d"), QStringLiteral("r")));
    for (const QString& table : {QStringLiteral("sync_secrets"), QStringLiteral("sync_moves"), QStringLiteral("sync_hq")}) {
        SCOPED_TRACE(table.toStdString());
        const TableSpec* spec = m[table];
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->kind, MergeKind::Record);
        EXPECT_EQ(spec->level, ScopeLevel::Company);
        EXPECT_TRUE(spec->allows(DeviceRole::Head, QStringLiteral("h"), QStringLiteral("r")));
        // Staff is refused outright here, in contrast to the open writing of revocations above.
        EXPECT_FALSE(spec->allows(DeviceRole::Staff, QStringLiteral("s"), QStringLiteral("r")));
    }
}

} // namespace
} // namespace tarvo::sync
