/*
 * Checks who may read and write which scope, which batches and snapshots a policy accepts, and how
 * long a revoked device's batches still count. The first test needs only bare certificates, while
 * the policy tests sign real chains down from a root key and put them in a directory that shares
 * its revoked set with the fixture. The revocation tests build their records from rows or by hand
 * and need neither keys nor a directory. Most tests are tables of cases, with a trace naming the
 * case that failed.
 */
#include "sync/data/access_rules.h"
#include "sync/data/revocations.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

const QString company = QStringLiteral("acme");

// A repeatable private key for a small seed. The leading byte keeps the number above zero and
// below the order of the P-256 group, and the last byte makes the keys differ, so seeds must stay
// within one byte.
QByteArray scalar(int seed)
{
    QByteArray s(32, '\0');
    s[0] = 0x22;
    s[31] = char(seed);
    return s;
}

// Fills in only what mayRead and mayWrite are tested on: company, device, role and branch. Key,
// issuer and signature are left out, so issue() has to add them before a directory can take the
// certificate.
DeviceCertificate certificate(const QString& device, DeviceRole role, std::optional<QString> branch = std::nullopt)
{
    DeviceCertificate c;
    c.company = company;
    c.device = device;
    c.role = role;
    c.branch = std::move(branch);
    return c;
}

TEST(AccessRules, ReadAndWriteByRoleAndBranch)
{
    const DeviceCertificate head = certificate(QStringLiteral("h"), DeviceRole::Head);
    const DeviceCertificate branchHead = certificate(QStringLiteral("hb"), DeviceRole::Head, QStringLiteral("b1"));
    const DeviceCertificate staff = certificate(QStringLiteral("s"), DeviceRole::Staff, QStringLiteral("b1"));
    const DeviceCertificate unbranchedStaff = certificate(QStringLiteral("s0"), DeviceRole::Staff);
    const DeviceCertificate owner = certificate(QStringLiteral("o"), DeviceRole::Owner);
    const DeviceCertificate admin = certificate(QStringLiteral("a"), DeviceRole::Admin, QStringLiteral("b1"));
    const DeviceCertificate member = certificate(QStringLiteral("m"), DeviceRole::Member, QStringLiteral("b1"));
    // The order matters: the position of a scope here is the position of its letter in the strings
    // of the cases below.
    const QList<SyncScope> scopes = {SyncScope::company(), SyncScope::branch(QStringLiteral("b1")),
                                     SyncScope::kiosk(QStringLiteral("b1")), SyncScope::restricted(),
                                     SyncScope::branch(QStringLiteral("b2")), SyncScope::kiosk(QStringLiteral("b2"))};
    struct Case {
        const DeviceCertificate* cert;
        QString reads;  // one letter per scope above: y or n
        QString writes;
    };
    // The branch head's "nyynnn" means that it writes branch:b1 and its kiosk scope but not the
    // company scope, which it may still read. A staff device of b1 has the same rights, and
    // without a branch it is left with reading the company scope. The last three roles get no
    // replicated data at all, even where the certificate names a branch.
    const QList<Case> cases = {
        {&head, "yyyyyy", "yyyyyy"},
        {&branchHead, "yyynnn", "nyynnn"},
        {&staff, "yyynnn", "nyynnn"},
        {&unbranchedStaff, "ynnnnn", "nnnnnn"},
        {&owner, "nnnnnn", "nnnnnn"},
        {&admin, "nnnnnn", "nnnnnn"},
        {&member, "nnnnnn", "nnnnnn"},
    };
    for (const Case& c : cases) {
        for (qsizetype i = 0; i < scopes.size(); ++i) {
            SCOPED_TRACE(c.cert->device.toStdString() + " " + scopes[i].toString().toStdString());
            EXPECT_EQ(mayRead(*c.cert, scopes[i]), c.reads[i] == QLatin1Char('y'));
            EXPECT_EQ(mayWrite(*c.cert, scopes[i]), c.writes[i] == QLatin1Char('y'));
        }
    }
}

// A directory that knows an unbranched head (from the root), an owner, a head of branch b1
// and one of no branch issued by the owner, and a till of b1 issued by the branch head.
class RolePolicyTest : public ::testing::Test {
protected:
    // The members are built in the order they are declared: the directory takes the root's public
    // key and the revoked set, and the policy takes the directory, so these four must keep their
    // order.
    P256SoftwareKey rootKey = P256SoftwareKey::fromPrivateScalar(QStringLiteral("root"), scalar(1));
    // Held here as well as by the directory, so a test can revoke a device after its chain was
    // added.
    std::shared_ptr<RevokedDeviceSet> revoked = std::make_shared<RevokedDeviceSet>();
    std::shared_ptr<CertificateDirectory> directory =
        std::make_shared<CertificateDirectory>(TrustAnchor{company, rootKey.publicKey()}, revoked);
    RolePolicy policy{directory};
    QHash<QString, DeviceCertificate> issued;

    void SetUp() override
    {
        // An issuer has to come before the devices it certifies, because issue() looks up the
        // issuer's seed and certificate. The seeds differ so that no two devices share a key.
        issue(QStringLiteral("head"), DeviceRole::Head, QStringLiteral("root"), std::nullopt, 2);
        issue(QStringLiteral("owner"), DeviceRole::Owner, QStringLiteral("root"), std::nullopt, 3);
        issue(QStringLiteral("head-b1"), DeviceRole::Head, QStringLiteral("owner"), QStringLiteral("b1"), 4);
        issue(QStringLiteral("head-2"), DeviceRole::Head, QStringLiteral("owner"), std::nullopt, 5);
        issue(QStringLiteral("till"), DeviceRole::Staff, QStringLiteral("head-b1"), QStringLiteral("b1"), 6);
    }

    // Signs a certificate with the issuer's key and adds it to the directory together with the
    // certificates above it. The issuer must be "root" or a device issued earlier.
    void issue(const QString& device, DeviceRole role, const QString& issuer, std::optional<QString> branch, int seed)
    {
        DeviceCertificate cert = certificate(device, role, std::move(branch));
        cert.key = P256SoftwareKey::fromPrivateScalar(device, scalar(seed)).publicKey();
        cert.issuer = issuer;
        cert.issued = 1000;
        // Owner certificates name a person; the other roles in this fixture leave the field unset.
        if (role == DeviceRole::Owner)
            cert.person = QStringLiteral("p");
        seeds.insert(device, seed);
        // The issuer's private key is not stored but derived again from its seed, which gives the
        // same key whose public half went into the issuer's certificate.
        auto signer = std::make_shared<P256SoftwareKey>(P256SoftwareKey::fromPrivateScalar(issuer, scalar(seeds.value(issuer))));
        cert = tarvo::testing::runTask(cert.signedBy(signer));
        issued.insert(device, cert);
        CertificateChain chain{cert};
        // The chain runs from the device upwards and stops below the root, whose key the directory
        // already has as its trust anchor. For "till" it holds till, head-b1 and owner.
        for (QString up = issuer; up != QStringLiteral("root"); up = issued.value(up).issuer)
            chain << issued.value(up);
        directory->add(chain);
    }

    // Starts with the root's seed, the same 1 that made rootKey, so that certificates issued by
    // "root" verify against the anchor.
    QHash<QString, int> seeds{{QStringLiteral("root"), 1}};

    // Makes one insert per row, with numbering from sequence 1. The time grows with the list, so
    // two rows are stamped 1000 and 1001 and the changes are in stamp order.
    static ChangeBatch batch(const QString& author, const SyncScope& scope, const QList<std::pair<QString, QString>>& rows)
    {
        QList<Change> changes;
        for (const auto& [table, row] : rows)
            changes << Change(Hlc(1000 + changes.size(), 0, author), table, row, ChangeOp::Insert);
        return ChangeBatch(company, scope, author, 1, changes, QStringLiteral("1.2.0"));
    }
};

TEST_F(RolePolicyTest, ChecksTheAuthorScopeAndEveryRow)
{
    // Four tables cover the different rules: shop_cashiers may be written by heads only,
    // shop_terminals limits staff to their own rows, and the other two carry no limit beyond their
    // scope. Merging in the system tables makes sync_secrets a known table, so the head's write to
    // it can pass.
    const SyncManifest manifest = SyncManifest::merge(
        {SyncManifest{
             {QStringLiteral("shop_cashiers"),
              TableSpec{MergeKind::Record, ScopeLevel::Kiosk, {}, std::set{DeviceRole::Head}, {}}},
             {QStringLiteral("shop_terminals"),
              TableSpec{MergeKind::Record, ScopeLevel::Branch, {}, std::nullopt, {DeviceRole::Staff}}},
             {QStringLiteral("shop_sales"), TableSpec{MergeKind::Event, ScopeLevel::Branch, {}, std::nullopt, {}}},
             {QStringLiteral("goods_items"), TableSpec{MergeKind::Record, ScopeLevel::Company, {}, std::nullopt, {}}},
         },
         systemTableManifest()});
    const SyncScope b1 = SyncScope::branch(QStringLiteral("b1"));
    const SyncScope kiosk = SyncScope::kiosk(QStringLiteral("b1"));
    using Rows = QList<std::pair<QString, QString>>;
    struct Case {
        const char* what;
        ChangeBatch batch;
        QString refusal; // empty: allowed
    };
    // The messages show the order of the checks. The unknown author also names an unknown table,
    // yet the refusal is about the certificate; a scope refusal names only the scope, so the rows
    // were not reached. One bad row refuses the whole batch, as with s1 beside tillx. A staff
    // device's own rows are its id alone or its id followed by a colon, so "till:c7" passes while
    // "tillx" and "x:till" do not.
    const QList<Case> cases = {
        {"till sells in its branch", batch("till", b1, Rows{{"shop_sales", "s1"}, {"shop_terminals", "till"}}), {}},
        {"till writes its own terminal links", batch("till", b1, Rows{{"shop_terminals", "till:c7"}}), {}},
        {"till writes another terminal", batch("till", b1, Rows{{"shop_sales", "s1"}, {"shop_terminals", "tillx"}}),
         "staff till may not write shop_terminals tillx"},
        {"till writes a row naming it after a colon", batch("till", b1, Rows{{"shop_terminals", "x:till"}}),
         "staff till may not write shop_terminals x:till"},
        {"till writes a head-only table", batch("till", kiosk, Rows{{"shop_cashiers", "c1"}}),
         "staff till may not write shop_cashiers c1"},
        {"till writes the company scope", batch("till", SyncScope::company(), Rows{{"goods_items", "i1"}}),
         "staff till may not write company"},
        {"till writes another branch", batch("till", SyncScope::branch(QStringLiteral("b2")), Rows{{"shop_sales", "s"}}),
         "staff till may not write branch:b2"},
        {"till writes the head's system tables", batch("till", SyncScope::company(), Rows{{"sync_secrets", "g1"}}),
         "staff till may not write company"},
        {"branch head writes cashiers", batch("head-b1", kiosk, Rows{{"shop_cashiers", "c1"}}), {}},
        {"branch head writes another's terminal", batch("head-b1", b1, Rows{{"shop_terminals", "till"}}), {}},
        {"head writes the company", batch("head", SyncScope::company(), Rows{{"sync_secrets", "g1"}}), {}},
        {"owner writes nothing", batch("owner", SyncScope::company(), Rows{{"goods_items", "i1"}}),
         "owner owner may not write company"},
        {"unknown author", batch("stranger", b1, Rows{{"no_such_table", "x"}}), "No certificate for stranger"},
        {"table outside the manifest", batch("head", b1, Rows{{"no_such_table", "x"}}),
         "head head may not write no_such_table x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Catches both kinds of mistake: a batch that passes must have no refusal listed, and one
        // that is refused must give exactly the listed text, so a refusal for another reason fails
        // too.
        try {
            policy.check(c.batch, manifest);
            EXPECT_TRUE(c.refusal.isEmpty()) << "allowed";
        } catch (const BatchRejected& e) {
            EXPECT_EQ(e.message(), c.refusal);
        }
    }
}

TEST_F(RolePolicyTest, OnlyAnUnbranchedHeadWithALiveChainSignsSnapshots)
{
    // The scope is the kiosk scope of b1, which head-b1 may write, so its refusal below shows that
    // signing a snapshot asks for more than write access.
    const auto snapshotBy = [](const QString& signer) {
        return Snapshot(1, QStringLiteral("1.2.0"), company, SyncScope::kiosk(QStringLiteral("b1")), signer, {},
                        std::nullopt, 1, {});
    };
    EXPECT_NO_THROW(policy.checkSnapshot(snapshotBy(QStringLiteral("head"))));
    EXPECT_NO_THROW(policy.checkSnapshot(snapshotBy(QStringLiteral("head-2"))));
    // These are a head bound to a branch, a staff device, an owner and a device without a
    // certificate. All get the same message, with no separate text for the unknown signer.
    for (const char* signer : {"head-b1", "till", "owner", "stranger"}) {
        SCOPED_TRACE(signer);
        try {
            policy.checkSnapshot(snapshotBy(QString::fromLatin1(signer)));
            ADD_FAILURE() << "allowed";
        } catch (const BatchRejected& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(signer) + QStringLiteral(" may not sign a snapshot of kiosk:b1"));
        }
    }
    // head-2 was issued by the owner, so revoking the owner breaks its chain although head-2
    // itself is not revoked. The first head hangs directly from the root and keeps its right.
    revoked->replace({QStringLiteral("owner")});
    EXPECT_THROW(policy.checkSnapshot(snapshotBy(QStringLiteral("head-2"))), BatchRejected);
    EXPECT_NO_THROW(policy.checkSnapshot(snapshotBy(QStringLiteral("head"))));
    // Accepts the till that the role policy refused above.
    AllowAllPolicy all;
    EXPECT_NO_THROW(all.checkSnapshot(snapshotBy(QStringLiteral("till"))));
}

// Turns a JSON object into the column values of a row. Values must be ones that syncValueFromJson
// can convert, which is why the honoured marks in the tests are JSON written as text and not
// nested objects.
SyncValues row(Json columns)
{
    SyncValues values;
    for (auto it = columns.begin(); it != columns.end(); ++it)
        values.set(QString::fromStdString(it.key()), *syncValueFromJson(it.value()));
    return values;
}

TEST(Revocations, ReadFromRows)
{
    // A null reason reads as no reason, and the honoured text becomes one sequence mark per scope.
    const Revocation r = Revocation::fromRow(row(Json{{"kind", "device"}, {"device", "d"}, {"by", "head"}, {"at", 5},
                                                      {"honoured", R"({"branch:b1":40,"company":2})"}, {"reason", nullptr}}));
    EXPECT_EQ(r.kind, RevocationKind::Device);
    EXPECT_EQ(r.device, QStringLiteral("d"));
    EXPECT_EQ(r.honoured, (QMap<QString, qint64>{{"branch:b1", 40}, {"company", 2}}));
    EXPECT_FALSE(r.reason.has_value());
    // For an approval revocation the honoured column is not read as marks: the number 7 here gives
    // an empty map instead of an error.
    EXPECT_TRUE(Revocation::fromRow(row(Json{{"kind", "approval"}, {"device", "d"}, {"by", "h"}, {"at", 5},
                                             {"honoured", 7}, {"reason", "lost"}}))
                    .honoured.isEmpty());

    struct Bad {
        const char* what;
        Json columns;
    };
    // Holds just the required columns. It has to be readable, or the bad rows, which differ from
    // it in one point, could be failing for a reason they share.
    const Json good = Json{{"kind", "device"}, {"device", "d"}, {"by", "h"}, {"at", 5}};
    const QList<Bad> bad = {
        {"no by", Json{{"kind", "device"}, {"device", "d"}, {"at", 5}}},
        {"no at", Json{{"kind", "device"}, {"device", "d"}, {"by", "h"}}},
        {"at as text", Json{{"kind", "device"}, {"device", "d"}, {"by", "h"}, {"at", "5"}}},
        {"unknown kind", Json{{"kind", "person"}, {"device", "d"}, {"by", "h"}, {"at", 5}}},
        {"honoured not an object", Json{{"kind", "device"}, {"device", "d"}, {"by", "h"}, {"at", 5}, {"honoured", "[1]"}}},
        {"honoured not JSON", Json{{"kind", "device"}, {"device", "d"}, {"by", "h"}, {"at", 5}, {"honoured", "{"}}},
        {"honoured mark as text", Json{{"kind", "device"}, {"device", "d"}, {"by", "h"}, {"at", 5}, {"honoured", R"({"company":"1"})"}}},
        {"reason a number", Json{{"kind", "device"}, {"device", "d"}, {"by", "h"}, {"at", 5}, {"reason", 3}}},
    };
    EXPECT_NO_THROW(Revocation::fromRow(row(good)));
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        // Accepts any exception type, since the errors come from different steps such as reading a
        // column or parsing the JSON text.
        EXPECT_ANY_THROW(Revocation::fromRow(row(b.columns)));
    }
}

TEST(Revocations, HonourBatchesUpToTheirMarks)
{
    // Sets only what honours() is tested on; time and reason keep their defaults.
    const auto revocation = [](const char* device, RevocationKind kind, QMap<QString, qint64> honoured) {
        Revocation r;
        r.kind = kind;
        r.device = QString::fromLatin1(device);
        r.by = QStringLiteral("head");
        r.honoured = std::move(honoured);
        return r;
    };
    // Builds a batch whose last sequence number is from + count - 1. All its changes touch the
    // same row, as only author, scope and numbers matter here.
    const auto batchOf = [](const char* author, const SyncScope& scope, qint64 from, int count) {
        QList<Change> changes;
        for (int i = 0; i < count; ++i)
            changes << Change(Hlc(1000 + i, 0, QString::fromLatin1(author)), QStringLiteral("t"), QStringLiteral("r"),
                              ChangeOp::Insert);
        return ChangeBatch(company, scope, QString::fromLatin1(author), from, changes, QStringLiteral("1.2.0"));
    };
    const SyncScope b1 = SyncScope::branch(QStringLiteral("b1"));
    // One device revocation with a mark for a single scope, and one approval revocation without
    // marks. Both are listed, but devices() names only d.
    const Revocations revocations = Revocations({revocation("d", RevocationKind::Device, {{"branch:b1", 40}})})
                                        .plus({revocation("p", RevocationKind::Approval, {})});
    EXPECT_EQ(revocations.devices(), QSet<QString>({"d"}));
    EXPECT_EQ(revocations.list().size(), 2);
    struct Case {
        ChangeBatch batch;
        bool honoured;
    };
    // The mark must cover the whole batch: 38 with three changes ends at 40 and is honoured, 39
    // with three ends at 41 and is not. A scope without a mark honours nothing from the revoked
    // device, not even sequence 1. Revoking p's approval leaves its batches alone, and x is not
    // revoked at all.
    const QList<Case> cases = {
        {batchOf("d", b1, 38, 3), true},
        {batchOf("d", b1, 39, 3), false},
        {batchOf("d", SyncScope::kiosk(QStringLiteral("b1")), 1, 1), false},
        {batchOf("d", SyncScope::company(), 1, 1), false},
        {batchOf("p", b1, 500, 1), true},
        {batchOf("x", b1, 99, 1), true},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(revocations.honours(cases[i].batch), cases[i].honoured);
    }
    // A second revocation of the same device with a higher mark honours more.
    const Revocations more = revocations.plus({revocation("d", RevocationKind::Device, {{"branch:b1", 41}})});
    // This is the batch from 39 to 41 that the mark of 40 refused.
    EXPECT_TRUE(more.honours(batchOf("d", b1, 39, 3)));
}

} // namespace
} // namespace tarvo::sync
