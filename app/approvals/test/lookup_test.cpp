/*
 * Checks how the head's answers about kinds of change, approvers and flows become a lookup that
 * puts readable words to requests. The fixture signs certificates with keys made anew for each
 * test, so the expectations compare names and order, not bytes. Some tests hand ready lists to
 * fromAnswers, while the last two run read against a fake backend to see its calls and failures.
 * Fixed words depend on the language at the moment of asking, so a language scope has to be open
 * before such texts are compared.
 */
#include "core/local_dates.h"
#include "approvals/approval_strings.h"
#include "approvals/lookup.h"
#include "approvals/pending_decision.h"
#include "sync/transport/call_client.h"
#include "testing/approvals/fake_approval_backend.h"
#include "testing/enrol/enrol_head.h"
#include "testing/run_task.h"

#include "testing/language/language_scope.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace tarvo;
using namespace tarvo::approvals;
using tarvo::testing::LanguageScope;
using tarvo::testing::FakeApprovalBackend;
using tarvo::testing::runTask;

namespace {

// A company's approvers: the owner certified by the root (and allowed to certify), and approvers
// the owner certifies.
struct Approvers {
    tarvo::testing::EnrolCompany company{QStringLiteral("acme")};
    // Made once for each fixture because two places must agree on it: owner() puts its public half
    // into the owner's certificate, and member() signs with it. A new key for each call would
    // break the chain from the root to the approvers.
    sync::P256SoftwareKey ownerKey = sync::P256SoftwareKey::generate(QStringLiteral("owner-1"));

    sync::ApprovalCertificate owner(const QString& name = QStringLiteral("Ibu Ani")) const
    {
        sync::ApprovalCertificate c = company.approvalFor(QStringLiteral("owner-1"), ownerKey.publicKey());
        c.person = QStringLiteral("person-owner");
        c.name = name;
        c.certify = true;
        // Signing has to come last. A field such as the name, changed after signing, makes the
        // certificate fail, as the forged entry further down shows, so any signature from
        // approvalFor is dropped first.
        c.sig.reset();
        auto root = std::make_shared<sync::P256SoftwareKey>(company.rootKey());
        // signedBy gives a task, and runTask runs it to its end and hands back the signed
        // certificate.
        return runTask(c.signedBy(root));
    }

    // An approver certified by `issuer` (its device and key).
    static sync::ApprovalCertificate certifiedBy(const sync::P256SoftwareKey& issuer, const QString& issuerDevice,
                                                 const QString& company, const QString& person, const QString& name)
    {
        sync::ApprovalCertificate c;
        c.company = company;
        c.person = person;
        // The device follows from the person, "person-budi" giving "phone-person-budi". Two
        // certificates for one person therefore share a device unless a test changes it.
        c.device = QStringLiteral("phone-") + person;
        c.name = name;
        c.roles = {QStringLiteral("admin")};
        // Only the public half is kept. The private key is gone after this line, so nothing can be
        // signed later in this approver's name.
        c.key = sync::P256SoftwareKey::generate(c.device).publicKey();
        c.issuer = issuerDevice;
        c.issued = 1740817800000;
        return runTask(c.signedBy(std::make_shared<sync::P256SoftwareKey>(issuer)));
    }
    sync::ApprovalCertificate member(const QString& person, const QString& name) const
    {
        // "owner-1" must be the device that owner() puts into its certificate, since the issuer is
        // named by device.
        return certifiedBy(ownerKey, QStringLiteral("owner-1"), company.id(), person, name);
    }
};

// Builds the answer to "approval.approvers" in its wire form. The order of the list is kept, and
// the tests on order depend on that.
Json listOf(const QList<sync::ApprovalCertificate>& certificates)
{
    Json list = Json::array();
    for (const auto& c : certificates)
        list.push_back(c.toJson());
    return list;
}

// The order of the context fields matters: facts follow it, and the summary stops after the first
// three, so "from" is the one that drops out. The second kind has no fields at all.
const char* const kActions = R"([
    {"method":"stock.transfer","label":"Cuti","context_fields":{"days":"Hari","reason":"Alasan","paid":"Dibayar","from":"Mulai"}},
    {"method":"expense.submit","label":"Klaim","context_fields":{}}])";

// A kind of change this program does not send itself: the head's words are shown as they come.
ApprovalRequest requestWith(const Json& metadata, const QString& kind = QStringLiteral("stock.transfer"))
{
    ApprovalRequest r;
    r.id = QStringLiteral("req-1");
    r.entityType = kind;
    // Even a null value counts as metadata that is present. A test that needs a request without
    // metadata has to reset the field afterwards.
    r.metadata = metadata;
    return r;
}

} // namespace

TEST(ApprovalLookup, KeepsOnlyApproversWhoseCertificatesVerify)
{
    Approvers a;
    const auto owner = a.owner();
    const auto budi = a.member(QStringLiteral("person-budi"), QStringLiteral("Budi"));
    // Certified by Budi, who may not certify.
    sync::P256SoftwareKey budiKey = sync::P256SoftwareKey::generate(QStringLiteral("b"));
    const auto byBudi = Approvers::certifiedBy(budiKey, budi.device, a.company.id(), QStringLiteral("person-cici"), QStringLiteral("Cici"));
    // Another company's approver, and a forged name.
    const auto stranger = Approvers::certifiedBy(a.ownerKey, owner.device, QStringLiteral("other"), QStringLiteral("person-dodi"), QStringLiteral("Dodi"));
    // Signed correctly for person-eka and then given the owner's name. If it were accepted, the
    // lookup would show person-eka as "Ibu Ani".
    auto forged = a.member(QStringLiteral("person-eka"), QStringLiteral("Eka"));
    forged.name = QStringLiteral("Ibu Ani");
    auto unsignedOne = a.member(QStringLiteral("person-fajar"), QStringLiteral("Fajar"));
    // Everything else in this certificate is in order, so the missing signature is the only reason
    // to leave it out.
    unsignedOne.sig.reset();

    // The owner comes after the approver she certified: the order of the list does not matter.
    const ApprovalLookup lookup = ApprovalLookup::fromAnswers(
        a.company.anchor(), json::parse(std::string_view(kActions)),
        listOf({budi, byBudi, stranger, forged, unsignedOne, owner}), Json::array());
    // Certificates that do not verify are left out one by one and do not fail the whole answer.
    // Pairing the id with the name would also reveal a certificate filed under the wrong person.
    QStringList people;
    for (const auto& [person, certificate] : lookup.approvers())
        people.append(person + QLatin1Char('=') + certificate.name);
    EXPECT_EQ(people, (QStringList{"person-owner=Ibu Ani", "person-budi=Budi"}));
    // A person whose certificate was refused is shown by id, neither as "Eka" nor under the forged
    // name.
    EXPECT_EQ(lookup.name(QStringLiteral("person-eka")), QStringLiteral("person-eka"));
    EXPECT_EQ(lookup.companyId(), QStringLiteral("acme"));
}

TEST(ApprovalLookup, ApproversKeepTheCertificateNearestTheStartInReverseOrder)
{
    Approvers a;
    const auto owner = a.owner();
    const auto first = a.member(QStringLiteral("person-a"), QStringLiteral("A first"));
    const auto b = a.member(QStringLiteral("person-b"), QStringLiteral("B"));
    auto second = a.member(QStringLiteral("person-a"), QStringLiteral("A second"));
    second.device = QStringLiteral("phone-a2");
    // The device was changed after signing, so the certificate is signed again with the owner's
    // key. Both certificates for person-a are then valid, and the choice between them rests on
    // their places in the list.
    second.sig.reset();
    second = runTask(second.signedBy(std::make_shared<sync::P256SoftwareKey>(a.ownerKey)));
    const auto c = a.member(QStringLiteral("person-c"), QStringLiteral("C"));

    // The list reads owner, A first, B, A second. Taken from the end, person-a gets its place from
    // "A second", ahead of B, but the entry nearer the start supplies the certificate. The result
    // is "A first", "B", "Ibu Ani".
    const ApprovalLookup repeated = ApprovalLookup::fromAnswers(a.company.anchor(), Json::array(),
                                                                listOf({owner, first, b, second}), Json::array());
    QStringList order;
    for (const auto& [person, certificate] : repeated.approvers())
        order.append(certificate.name);
    EXPECT_EQ(order, (QStringList{"A first", "B", "Ibu Ani"}));

    // Without a repeated person the result is simply the list reversed.
    const ApprovalLookup plain = ApprovalLookup::fromAnswers(a.company.anchor(), Json::array(),
                                                             listOf({owner, first, b, c}), Json::array());
    order.clear();
    for (const auto& [person, certificate] : plain.approvers())
        order.append(certificate.name);
    EXPECT_EQ(order, (QStringList{"C", "B", "A first", "Ibu Ani"}));
}

TEST(ApprovalLookup, LabelsNamesAndFacts)
{
    Approvers a;
    const ApprovalLookup lookup = ApprovalLookup::fromAnswers(
        a.company.anchor(), json::parse(std::string_view(kActions)), listOf({a.owner()}),
        Json::array({Json{{"id", "flow-1"}, {"name", "Cuti panjang"}}}));
    EXPECT_EQ(lookup.actionLabel(QStringLiteral("stock.transfer")), QStringLiteral("Cuti"));
    // A kind missing from the head's list is shown by its method name, whereas an unknown flow
    // gives nothing, so a caller of flowName must handle the empty case.
    EXPECT_EQ(lookup.actionLabel(QStringLiteral("stock.move")), QStringLiteral("stock.move"));
    EXPECT_EQ(lookup.flowName(QStringLiteral("flow-1")), QStringLiteral("Cuti panjang"));
    EXPECT_FALSE(lookup.flowName(QStringLiteral("flow-2")).has_value());

    // One lookup serves both languages, so the fixed words must be chosen when they are asked for
    // and not when the lookup is built.
    for (Language language : {Language::Indonesian, Language::English}) {
        LanguageScope scope(language);
        const bool id = language == Language::Indonesian;
        // "system" and "head-7" have no certificate and still get a fixed word, while "person-x",
        // equally unknown, is shown as it is.
        EXPECT_EQ(lookup.name(QStringLiteral("system")), id ? QStringLiteral("Sistem") : QStringLiteral("System"));
        EXPECT_EQ(lookup.name(QStringLiteral("head-7")), id ? QStringLiteral("Kepala toko") : QStringLiteral("Head"));
        EXPECT_EQ(lookup.name(QStringLiteral("person-owner")), QStringLiteral("Ibu Ani"));
        EXPECT_EQ(lookup.name(QStringLiteral("person-x")), QStringLiteral("person-x"));
        EXPECT_EQ(ApprovalLookup::show(Json(true)), id ? QStringLiteral("Ya") : QStringLiteral("Yes"));
        EXPECT_EQ(ApprovalLookup::show(Json(false)), id ? QStringLiteral("Tidak") : QStringLiteral("No"));
    }
    // Null becomes a dash, a number gets no digit grouping, text stays without quotes, and a list
    // is shown as compact JSON.
    EXPECT_EQ(ApprovalLookup::show(Json()), QStringLiteral("-"));
    EXPECT_EQ(ApprovalLookup::show(Json(1500000)), QStringLiteral("1500000"));
    EXPECT_EQ(ApprovalLookup::show(Json("teks")), QStringLiteral("teks"));
    EXPECT_EQ(ApprovalLookup::show(Json::array({1, "a"})), QStringLiteral("[1,\"a\"]"));

    LanguageScope english(Language::English);
    // Only the context fields the metadata holds, in the kind's order; other keys never show.
    const auto facts = lookup.facts(requestWith(Json{{"secret", 1}, {"from", "2025-03-10"}, {"paid", true}, {"reason", nullptr}, {"days", 3}}));
    // Of the five keys given, "secret" is no context field, which leaves four. A field that is
    // present but null still makes a fact, shown as "-", while a field missing from the metadata
    // makes none.
    ASSERT_EQ(facts.size(), 4);
    EXPECT_EQ(facts[0], (RequestFact{QStringLiteral("Hari"), QStringLiteral("3")}));
    EXPECT_EQ(facts[1], (RequestFact{QStringLiteral("Alasan"), QStringLiteral("-")}));
    EXPECT_EQ(facts[2], (RequestFact{QStringLiteral("Dibayar"), QStringLiteral("Yes")}));
    // Four facts are available and the first three are joined, so "Mulai" is missing from the
    // text.
    EXPECT_EQ(lookup.summary(requestWith(Json{{"from", "2025-03-10"}, {"paid", true}, {"reason", nullptr}, {"days", 3}})),
              QStringLiteral("Hari: 3, Alasan: -, Dibayar: Yes"));
    EXPECT_EQ(lookup.summary(requestWith(Json{{"days", 3}})), QStringLiteral("Hari: 3"));
    // A kind without context fields and a kind the head never listed both give an empty list and
    // no error.
    EXPECT_TRUE(lookup.facts(requestWith(Json{{"days", 3}}, QStringLiteral("expense.submit"))).isEmpty());
    EXPECT_TRUE(lookup.facts(requestWith(Json{{"days", 3}}, QStringLiteral("unknown.kind"))).isEmpty());
    ApprovalRequest noMetadata = requestWith(Json());
    noMetadata.metadata.reset();
    EXPECT_TRUE(lookup.facts(noMetadata).isEmpty());
}

TEST(ApprovalLookup, TheProgramsOwnKindsReadInThePersonsLanguageWhateverTheHeadWrites)
{
    Approvers a;
    // A head that labels in English only, and a field the program has no word of its own for.
    const Json actions = json::parse(std::string_view(R"([
        {"method":"leave.request","label":"Leave","context_fields":{"type":"Leave type","from":"From","until":"Until","note":"Note"}},
        {"method":"attendance.request","label":"Attendance request","context_fields":{"kind":"Kind","punch":"Clock event","at":"When"}}])"));
    const ApprovalLookup lookup = ApprovalLookup::fromAnswers(a.company.anchor(), actions, listOf({a.owner()}), Json::array());
    // The same instant as the "at" value in the attendance request below. formatDateTime fills it
    // into %1 inside each case's language scope, so the table holds no fixed display time.
    const QDateTime at = QDateTime(QDate(2026, 12, 17), QTime(8, 5), QTimeZone::utc());
    struct Case {
        Language language;
        const char* leave;
        const char* leaveFacts;
        const char* attendanceFacts;
    };
    // Even in English the program's word wins: the head's "Leave type" appears as "Type". Dates
    // and known values such as "correction" and "in" are worded for the language, while "Annual"
    // is free text and stays the same in both.
    const Case cases[] = {
        {Language::English, "Leave", "Type: Annual, From: 5 May 2026, Until: 6 May 2026",
         "Kind: Correction, Clock event: Clock-in, When: %1"},
        {Language::Indonesian, "Cuti", "Jenis: Annual, Mulai: 5 Mei 2026, Sampai: 6 Mei 2026",
         "Jenis: Koreksi, Absen: Masuk, Waktu: %1"},
    };
    for (const Case& c : cases) {
        LanguageScope scope(c.language);
        EXPECT_EQ(lookup.actionLabel(QStringLiteral("leave.request")), QString::fromUtf8(c.leave));
        EXPECT_EQ(lookup.summary(requestWith(Json{{"type", "Annual"}, {"from", "2026-05-05"}, {"until", "2026-05-06"}},
                                             QStringLiteral("leave.request"))),
                  QString::fromUtf8(c.leaveFacts));
        EXPECT_EQ(lookup.summary(requestWith(Json{{"kind", "correction"}, {"punch", "in"}, {"at", "2026-12-17T08:05:00.000Z"}},
                                             QStringLiteral("attendance.request"))),
                  QString::fromUtf8(c.attendanceFacts).arg(formatDateTime(at)));
        // A field without a word of the program's own keeps the head's label; its value stays as sent.
        const auto facts = lookup.facts(requestWith(Json{{"note", "2026-05-05 maybe"}}, QStringLiteral("leave.request")));
        // A value that merely starts with a date is not rewritten as one, and the head's "Note"
        // stays English in the Indonesian case too.
        ASSERT_EQ(facts.size(), 1);
        EXPECT_EQ(facts[0], (RequestFact{QStringLiteral("Note"), QStringLiteral("2026-05-05 maybe")}));
    }
}

TEST(ApprovalLookup, ReadAsksOneCallAfterTheOtherAndFlowsOnlyWhenAllowed)
{
    Approvers a;
    const Json approvers = listOf({a.owner()});
    struct Case {
        // Either being the owner or holding an approval key is enough for read to ask for the
        // flows; with neither, the third call must not happen.
        bool owner;
        bool key;
        std::optional<QString> flowsRefusal; // the head's code for "approval.flows"
        QStringList expectCalls;
        // Compared only when the read succeeds; in the failing case this number is never looked
        // at.
        int flows;
        bool fails;
    };
    const QStringList withFlows{"approval.actions", "approval.approvers", "approval.flows"};
    const QStringList withoutFlows{"approval.actions", "approval.approvers"};
    // A "forbidden" answer to the flows is tolerated and leaves them empty, with the approvers
    // still there. Another refusal, here "unavailable", fails the whole read.
    const std::vector<Case> cases = {
        {false, false, std::nullopt, withoutFlows, 0, false},
        {true, false, std::nullopt, withFlows, 1, false},
        {false, true, std::nullopt, withFlows, 1, false},
        {true, false, QStringLiteral("forbidden"), withFlows, 0, false},
        {true, true, QStringLiteral("unavailable"), withFlows, 0, true},
    };
    for (const Case& c : cases) {
        // A fresh backend for each case, so the recorded names hold the calls of this case alone.
        FakeApprovalBackend backend;
        // The certificates are checked against this anchor, so it must come from the company that
        // signed them; otherwise the one approver expected below would be missing.
        backend.trustAnchor = a.company.anchor();
        backend.owner = c.owner;
        if (c.key)
            backend.approvalKey = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(backend.device));
        backend.handler = [&](const QString& name, const Json&) -> Json {
            if (name == QLatin1String("approval.actions"))
                return json::parse(std::string_view(kActions));
            if (name == QLatin1String("approval.approvers"))
                return approvers;
            // Once the two names above are handled, the request for flows is what remains. The
            // refusal is thrown from the handler and reaches the test through runTask.
            if (c.flowsRefusal)
                throw sync::CallFailed(*c.flowsRefusal, QStringLiteral("no"));
            return Json::array({Json{{"id", "flow-1"}, {"name", "Cuti"}}});
        };
        try {
            const auto lookup = runTask(ApprovalLookup::read(&backend));
            // Reached only when nothing was thrown, so this line catches a read that should have
            // failed. The handler below checks the reverse, a failure where none was expected.
            EXPECT_FALSE(c.fails);
            EXPECT_EQ(lookup->flows().size(), c.flows);
            EXPECT_EQ(lookup->approvers().size(), 1);
        } catch (const sync::CallFailed& e) {
            EXPECT_TRUE(c.fails) << e.toString().toStdString();
        }
        // Placed after the try block so that the calls and their order are compared whether the
        // read succeeded or failed.
        EXPECT_EQ(backend.names(), c.expectCalls);
    }
}

TEST(ApprovalLookup, ABadAnswerFailsTheRead)
{
    Approvers a;
    auto badCertificate = a.owner().toJson();
    // A certificate that cannot be read is treated differently from one that does not verify: it
    // fails the whole answer and is not just left out.
    badCertificate["v"] = 2;
    // Each pair holds the answers for actions and approvers with one of them at fault; the other
    // is an empty list, which is valid. In the third pair the fault is a field label that is a
    // number and not text.
    const std::vector<std::pair<Json, Json>> answers = {
        {Json::object(), Json::array()},                                                      // actions not a list
        {Json::array({Json{{"method", "x"}, {"label", "X"}}}), Json::array()},                // no context fields
        {Json::array({Json{{"method", "x"}, {"label", "X"}, {"context_fields", {{"a", 1}}}}}), Json::array()},
        {Json::array(), Json::object()},                                                      // approvers not a list
        {Json::array(), Json::array({badCertificate})},                                       // version 2
    };
    for (const auto& [actions, approvers] : answers) {
        FakeApprovalBackend backend;
        backend.trustAnchor = a.company.anchor();
        backend.handler = [&](const QString& name, const Json&) {
            return name == QLatin1String("approval.actions") ? actions : approvers;
        };
        // The faults may raise different kinds of error, so only the common base is required. The
        // printed answers show which pair got through.
        EXPECT_THROW(runTask(ApprovalLookup::read(&backend)), Error) << actions.dump() << approvers.dump();
    }
}
