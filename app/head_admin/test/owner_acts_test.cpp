// The owner's signed acts end to end against the test head: certifying a branch head (device key
// and approval key), asking for approval rights, keeping an approval certificate, and the owner's
// update decisions, which the head verifies with the company's approval certificates. The
// fingerprints two people compare are each worked out on their own device.
#include "approvals/approver_ask.h"
#include "core/base64.h"
#include "core/error.h"
#include "head_admin/approval_rights.h"
#include "head_admin/head_status.h"
#include "head_admin/test/refused_naming.h"
#include "sync/crypto/signing.h"
#include "sync/enrolment/enrolment.h"
#include "sync/identity/key_fingerprint.h"
#include "sync/transport/call_client.h"
#include "testing/head_program/services/head_admin.h"
#include "testing/head_program/services/heads.h"
#include "testing/head_program/services/updates.h"
#include "updates/release.h"

#include "testing/person/head_program_phones.h"
#include "testing/person/person_fixture.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::person;
using namespace tarvo::head_admin;
using namespace tarvo::person::test;
using tarvo::testing::runTask;

namespace {

QString refusalOf(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
    } catch (const sync::CallFailed& e) {
        return e.code();
    } catch (const Error& e) {
        return e.typeName();
    }
    return QStringLiteral("(done)");
}

QCoro::Task<void> send(std::shared_ptr<head_link::ShellLink> link, QString name, Json arguments)
{
    auto sending = link->command(std::move(name), std::move(arguments));
    co_await std::move(sending);
}

class OwnerActs : public ::testing::Test {
protected:
    HeadProgramPhones head;
    LanguageGuard english{Language::English};

    QList<BranchHeadAsk> asksOn(LinkedPhone& owner)
    {
        return readBranchHeadAsks(runTask(owner.link->call(QStringLiteral("heads.asks"))));
    }
};

} // namespace

TEST_F(OwnerActs, AnOwnerCertifiesABranchHeadWithDeviceKeyAndApprovalKey)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), sync::DeviceRole::Owner, true, true);
    const auto branchKey = sync::P256SoftwareKey::generate(QStringLiteral("head-b2"));
    tarvo::testing::askAsBranchHead(head.services(), {QStringLiteral("head-b2"), QStringLiteral("branch-2"), branchKey.publicKey(),
                                               QStringLiteral("Kepala Cabang 2"), QStringLiteral("Sudirman")});

    const QList<BranchHeadAsk> asks = asksOn(owner);
    ASSERT_EQ(asks.size(), 1);
    EXPECT_EQ(asks[0].title(), QStringLiteral("Kepala Cabang 2 for branch Sudirman"));
    runTask(certifyBranchHead(owner.link, owner.phone, owner.approvalKeys, asks[0], 1767225600000));

    // The head took it: the ask is gone, the certificate chains to the root through the owner.
    EXPECT_TRUE(asksOn(owner).isEmpty());
    const Json certified = head.services().state(QStringLiteral("heads")).at("certified");
    ASSERT_EQ(certified.size(), 1u);
    const sync::DeviceCertificate certificate = sync::DeviceCertificate::fromJson(certified[0]);
    EXPECT_EQ(certificate.role, sync::DeviceRole::Head);
    EXPECT_EQ(certificate.branch, QStringLiteral("branch-2"));
    EXPECT_EQ(certificate.key, branchKey.publicKey());
    EXPECT_EQ(certificate.issuer, QStringLiteral("owner-a"));
    EXPECT_EQ(certificate.issued, 1767225600000);
    sync::CertificateChain chain{certificate};
    chain.append(owner.phone->enrolment.chain);
    EXPECT_EQ(sync::verifyChain(chain, head.company().anchor()).device, QStringLiteral("head-b2"));
    // The owner confirmed in person, with the platform's prompt.
    EXPECT_EQ(owner.prompts(), std::vector<QString>{QStringLiteral("Certify Kepala Cabang 2 as a branch head")});
    // The head lists it among its devices.
    const Json devices = runTask(owner.link->call(QStringLiteral("head.devices"), Json::object()));
    const auto listed = std::find_if(devices.begin(), devices.end(),
                                     [](const Json& d) { return json::optString(d, "id") == QStringLiteral("head-b2"); });
    ASSERT_NE(listed, devices.end());
    EXPECT_EQ(json::getString(*listed, "role"), QStringLiteral("head"));
}

TEST_F(OwnerActs, ACertificationWithoutTheOwnersApprovalKeyIsRefused)
{
    // An owner whose approval key the head does not know, and one without any.
    LinkedPhone& unknown = head.phone(QStringLiteral("owner-u"), sync::DeviceRole::Owner, true, false);
    const auto branchKey = sync::P256SoftwareKey::generate(QStringLiteral("head-b3"));
    tarvo::testing::askAsBranchHead(head.services(), {QStringLiteral("head-b3"), QStringLiteral("branch-3"), branchKey.publicKey(), {}, {}});
    const BranchHeadAsk ask = asksOn(unknown).first();
    EXPECT_FALSE(holdsApprovalKey(*unknown.phone, unknown.approvalKeys));
    EXPECT_EQ(refusalOf(certifyBranchHead(unknown.link, unknown.phone, unknown.approvalKeys, ask, 1)), QStringLiteral("StateError"));
    EXPECT_TRUE(unknown.prompts().empty());

    // An approval certificate the head never saw: the proof of presence does not count.
    LinkedPhone& stray = head.phone(QStringLiteral("owner-s"), sync::DeviceRole::Owner, true, false);
    auto state = std::make_shared<head_link::ShellState>(*stray.phone);
    state->enrolment = state->enrolment.withApproval(head.company().approvalFor(stray.device(), *stray.approvalKey));
    EXPECT_EQ(refusalOf(certifyBranchHead(stray.link, state, stray.approvalKeys, ask, 1)), QStringLiteral("forbidden"));
    EXPECT_EQ(asksOn(stray).size(), 1);
}

TEST_F(OwnerActs, TheFingerprintIsWorkedOutOnEachDeviceFromTheKeyItself)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), sync::DeviceRole::Owner, true, true);
    const auto branchKey = sync::P256SoftwareKey::generate(QStringLiteral("head-b4"));
    const auto intruder = sync::P256SoftwareKey::generate(QStringLiteral("intruder"));
    // What the branch head's own screen shows.
    const QString onBranchHead = sync::keyFingerprint(branchKey.publicKey());

    struct Case {
        const char* name;
        bool swapped;
        bool equal;
    };
    for (const Case& c : {Case{"the key the branch head holds", false, true}, Case{"a key swapped on the way", true, false}}) {
        tarvo::testing::askAsBranchHead(head.services(), {QStringLiteral("head-b4"), QStringLiteral("branch-4"), branchKey.publicKey(),
                                                   QStringLiteral("Cabang 4"), QStringLiteral("Kota")});
        if (c.swapped)
            tarvo::testing::swapAskedKey(head.services(), QStringLiteral("head-b4"), intruder.publicKey());
        const BranchHeadAsk ask = asksOn(owner).first();
        // The head's own figure still reads as the branch head's: it is never shown.
        EXPECT_EQ(json::getString(ask.json(), "fingerprint"), onBranchHead) << c.name;
        EXPECT_EQ(ask.fingerprint() == onBranchHead, c.equal) << c.name;
        EXPECT_EQ(ask.fingerprint(), sync::keyFingerprint(ask.key())) << c.name;
    }

    // A key that is no P-256 point has no fingerprint, and nothing is signed for it.
    Json bad = asksOn(owner).first().json();
    bad["key"] = base64::encodeUrl(QByteArray(65, '\x04'));
    const BranchHeadAsk broken(bad);
    EXPECT_FALSE(broken.fingerprint().has_value());
    EXPECT_EQ(refusalOf(certifyBranchHead(owner.link, owner.phone, owner.approvalKeys, broken, 1)), QStringLiteral("FormatError"));
    bad["key"] = "not base64";
    EXPECT_EQ(refusalOf(certifyBranchHead(owner.link, owner.phone, owner.approvalKeys, BranchHeadAsk(bad), 1)),
              QStringLiteral("FormatError"));
    EXPECT_TRUE(owner.prompts().empty());
}

TEST_F(OwnerActs, AMemberAsksForApprovalRightsAndKeepsOnlyItsOwnCertificate)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), sync::DeviceRole::Owner, true, true);
    LinkedPhone& sari = head.phone(QStringLiteral("phone-sari"), sync::DeviceRole::Member, true, false);
    LinkedPhone& keyless = head.phone(QStringLiteral("phone-budi"), sync::DeviceRole::Member, false, false);

    // A platform that keeps no approval keys asks for nothing.
    EXPECT_EQ(runTask(askForApprovalRights(keyless.link, keyless.approvalKeys, keyless.device())), std::nullopt);
    EXPECT_EQ(runTask(askForApprovalRights(keyless.link, nullptr, keyless.device())), std::nullopt);
    EXPECT_TRUE(runTask(owner.link->call(QStringLiteral("approval.asks"))).empty());

    const std::optional<QByteArray> key = runTask(askForApprovalRights(sari.link, sari.approvalKeys, sari.device()));
    ASSERT_TRUE(key.has_value());
    const Json asks = runTask(owner.link->call(QStringLiteral("approval.asks")));
    ASSERT_EQ(asks.size(), 1u);
    // The same fingerprint on the asking phone and on the owner's; another after a swap.
    const QString onSarisPhone = sync::keyFingerprint(*key);
    EXPECT_EQ(approvals::ApproverAsk(asks[0]).fingerprint(), onSarisPhone);
    Json swapped = asks[0];
    swapped["key"] = base64::encodeUrl(sync::P256SoftwareKey::generate(QStringLiteral("x")).publicKey());
    EXPECT_NE(approvals::ApproverAsk(swapped).fingerprint(), onSarisPhone);

    EXPECT_EQ(runTask(readOwnApprovalCertificate(sari.link, sari.device())), std::nullopt);
    // The owner makes Sari an approver with the owner's approval key.
    sync::ApprovalCertificate certificate =
        approvals::ApproverAsk(asks[0]).certificate(head.company().id(), owner.device(), 1767225600000, QStringLiteral("admin"), false);
    certificate.name = QStringLiteral("Sari");
    const std::shared_ptr<sync::DeviceSigner> signer = approvalSignerOf(*owner.phone, owner.approvalKeys, QStringLiteral("Make Sari an approver"));
    certificate = runTask(certificate.signedBy(signer));
    runTask(send(owner.link, QStringLiteral("approval.certify"), Json{{"certificate", certificate.toJson()}}));

    EXPECT_EQ(runTask(readOwnApprovalCertificate(sari.link, sari.device())), certificate);
    // The head's answer for another device's id is not this phone's.
    EXPECT_EQ(runTask(readOwnApprovalCertificate(sari.link, QStringLiteral("phone-other"))), std::nullopt);
}

TEST_F(OwnerActs, UpdateDecisionsAreVerifiedByTheHead)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), sync::DeviceRole::Owner, true, true);
    LinkedPhone& admin = head.phone(QStringLiteral("phone-admin"), sync::DeviceRole::Admin, true, true, {QStringLiteral("admin")});
    const Json cutOff = Json::array({Json{{"device", "pos-a1"}, {"reason", "oldest"}, {"needs", "1.5.0"}}});
    auto offer = [&] {
        tarvo::testing::offerRelease(head.services(), Json{{"id", "r-15"}, {"version", "1.5.0"}, {"waits", Json::array({"approval", "cutOff"})},
                                                    {"blockedBy", Json::array()}, {"cutOff", cutOff}});
        return runTask(owner.link->call(QStringLiteral("update.status")));
    };
    auto signedBy = [](LinkedPhone& phone, const QByteArray& bytes) {
        return runTask(signWithApprovalKey(phone.phone, phone.approvalKeys, bytes, QStringLiteral("Approve")));
    };

    struct Case {
        const char* name;
        const char* command;
        const char* body;      // where in the status the body is
        bool automaticLabel;   // signed under the automatic-updates label
        bool byAdmin;
        const char* outcome;
    };
    const Case cases[] = {
        {"approve", "update.approve", "release.toSign", false, false, "(done)"},
        {"approve, leaving the cut-off till behind", "update.approve", "release.toSignLeavingBehind", false, false, "(done)"},
        {"automatic updates on", "update.setAutomatic", "automaticToSign", true, false, "(done)"},
        {"an approval signed under the automatic label", "update.approve", "release.toSign", true, false, "forbidden"},
        {"automatic updates signed under the approval label", "update.setAutomatic", "automaticToSign", false, false, "forbidden"},
        {"an admin's approval key", "update.approve", "release.toSign", false, true, "forbidden"},
    };
    for (const Case& c : cases) {
        const Json status = offer();
        const QString where = QString::fromLatin1(c.body);
        const Json body = where.startsWith(QLatin1String("release."))
                              ? status.at("release").at(where.mid(8).toStdString())
                              : status.at(where.toStdString());
        const QByteArray bytes = c.automaticLabel ? updates::automaticSigningBytes(body) : updates::approvalSigningBytes(body);
        LinkedPhone& signer = c.byAdmin ? admin : owner;
        Json arguments{{"body", body}, {"sig", signedBy(signer, bytes)}};
        if (QLatin1String(c.command) == QLatin1String("update.setAutomatic"))
            arguments["on"] = true;
        const qsizetype before = tarvo::testing::takenDecisions(head.services()).size();
        EXPECT_EQ(refusalOf(send(signer.link, QString::fromLatin1(c.command), arguments)), QString::fromLatin1(c.outcome)) << c.name;
        EXPECT_EQ(tarvo::testing::takenDecisions(head.services()).size(), before + (QLatin1String(c.outcome) == QLatin1String("(done)") ? 1 : 0))
            << c.name;
    }
    // The signed bytes are the label and the canonical body, whatever order the body's keys came in.
    const Json status = offer();
    Json reordered = Json::object();
    const Json& toSign = status.at("release").at("toSign");
    for (auto it = toSign.rbegin(); it != toSign.rend(); ++it)
        reordered[it.key()] = it.value();
    EXPECT_EQ(updates::approvalSigningBytes(reordered), updates::approvalSigningBytes(toSign));
    EXPECT_TRUE(updates::approvalSigningBytes(toSign).startsWith("tarvo/updates/approval/v1{"));
    EXPECT_TRUE(updates::automaticSigningBytes(status.at("automaticToSign")).startsWith("tarvo/updates/automatic/v1{"));
    EXPECT_EQ(refusalOf(send(owner.link, QStringLiteral("update.approve"),
                             Json{{"body", reordered}, {"sig", signedBy(owner, updates::approvalSigningBytes(reordered))}})),
              QStringLiteral("(done)"));
    // A body the head does not offer is refused, however well signed.
    Json other = toSign;
    other["version"] = "9.9.9";
    EXPECT_EQ(refusalOf(send(owner.link, QStringLiteral("update.approve"),
                             Json{{"body", other}, {"sig", signedBy(owner, updates::approvalSigningBytes(other))}})),
              QStringLiteral("conflict"));
}

TEST(BranchHeadAsks, ReadAsTheHeadSendsThem)
{
    LanguageGuard english(Language::English);
    const BranchHeadAsk bare(Json{{"device", "head-9"}, {"branch", "b"}});
    EXPECT_EQ(bare.title(), QStringLiteral(" for branch "));
    EXPECT_EQ(bare.prompt(), QStringLiteral("Certify  as a branch head"));
    EXPECT_THROW(bare.certificate(QStringLiteral("acme"), QStringLiteral("owner-1"), 1), FormatError);
    const QByteArray key = sync::P256SoftwareKey::generate(QStringLiteral("k")).publicKey();
    // Unpadded base64url is read as well.
    const BranchHeadAsk unpadded(Json{{"device", "head-9"}, {"branch", "b"}, {"key", base64::encodeUrlUnpadded(key)}});
    EXPECT_EQ(unpadded.key(), key);
    EXPECT_THROW(BranchHeadAsk(Json{{"branch", "b"}, {"key", base64::encodeUrl(key)}}).certificate(QStringLiteral("acme"), QStringLiteral("o"), 1),
                 FormatError);

    EXPECT_EQ(readBranchHeadAsks(Json{{"asks", Json::array()}}).size(), 0);
    for (const Json& wrong : {Json::array(), Json{{"asks", "x"}}, Json{{"asks", Json::array({1})}}, Json()})
        EXPECT_THROW(readBranchHeadAsks(wrong), FormatError) << json::dump(wrong).toStdString();
}

TEST(BranchHeadAsks, TheBranchWordIsSaidOnceInTheTitleAndTheConfirmation)
{
    const QByteArray key = sync::P256SoftwareKey::generate(QStringLiteral("k")).publicKey();
    const QString fingerprint = sync::keyFingerprint(key);
    struct Case {
        Language language;
        const char* branchName;
        const char* title;
        // The words around the branch in the confirmation.
        const char* keeps;
    };
    const Case cases[] = {
        {Language::English, "Sudirman", "Kasir 2 for branch Sudirman", "keeps branch Sudirman's data"},
        {Language::English, "Main branch", "Kasir 2 for branch Main", "keeps branch Main's data"},
        {Language::English, "Main Branch ", "Kasir 2 for branch Main", "keeps branch Main's data"},
        {Language::English, "Branch", "Kasir 2 for branch Branch", "keeps branch Branch's data"},
        {Language::English, "Cabang Kota", "Kasir 2 for branch Cabang Kota", "keeps branch Cabang Kota's data"},
        {Language::Indonesian, "Sudirman", "Kasir 2 untuk cabang Sudirman", "data cabang Sudirman dan"},
        {Language::Indonesian, "Cabang Kota", "Kasir 2 untuk cabang Kota", "data cabang Kota dan"},
        {Language::Indonesian, "cabang  Pasar Baru", "Kasir 2 untuk cabang Pasar Baru", "data cabang Pasar Baru dan"},
        {Language::Indonesian, "Main branch", "Kasir 2 untuk cabang Main branch", "data cabang Main branch dan"},
    };
    for (const Case& c : cases) {
        LanguageGuard language(c.language);
        const BranchHeadAsk ask(Json{{"device", "head-9"}, {"branch", "b"}, {"key", base64::encodeUrl(key)},
                                     {"label", "Kasir 2"}, {"branchName", QString::fromUtf8(c.branchName)}});
        const QString confirmation = ask.confirmation();
        EXPECT_EQ(ask.title(), QString::fromUtf8(c.title)) << c.branchName;
        EXPECT_TRUE(confirmation.contains(QString::fromUtf8(c.keeps))) << confirmation.toStdString();
        EXPECT_TRUE(confirmation.contains(fingerprint)) << confirmation.toStdString();
    }
}

TEST(HeadStatus, ADeviceIsNamedByWhatItIsNeverByItsIdOrRoleKey)
{
    const Json status{{"branches", Json::array({Json{{"id", "b1"}, {"name", "Main branch"}}, Json{{"id", "b2"}, {"name", "Kota"}}})}};
    struct Case {
        Json device;
        Language language;
        const char* name;
    };
    const Case cases[] = {
        {Json{{"id", "owner-1"}, {"role", "owner"}}, Language::English, "Owner's device"},
        {Json{{"id", "owner-1"}, {"role", "owner"}}, Language::Indonesian, "Perangkat pemilik"},
        {Json{{"id", "owner-me"}, {"role", "owner"}}, Language::English, "This PC"},
        {Json{{"id", "owner-me"}, {"role", "owner"}}, Language::Indonesian, "PC ini"},
        {Json{{"id", "pos-1"}, {"role", "staff"}, {"branch", "b2"}}, Language::English, "Till \u00b7 Kota"},
        {Json{{"id", "pos-1"}, {"role", "staff"}, {"branch", "b2"}}, Language::Indonesian, "Kasir \u00b7 Kota"},
        {Json{{"id", "pos-2"}, {"role", "staff"}, {"branch", "gone"}}, Language::English, "Till"},
        {Json{{"id", "head-1"}, {"role", "head"}, {"branch", "b1"}}, Language::English, "Branch head \u00b7 Main branch"},
        {Json{{"id", "phone-1"}, {"role", "member"}}, Language::Indonesian, "Perangkat karyawan"},
        {Json{{"id", "phone-2"}, {"role", "admin"}}, Language::English, "Admin's device"},
        {Json{{"id", "x-1"}, {"role", "kiosk"}}, Language::English, "Device"},
        {Json{{"id", "x-2"}}, Language::Indonesian, "Perangkat"},
    };
    for (const Case& c : cases) {
        LanguageGuard language(c.language);
        EXPECT_EQ(headDeviceName(HeadDevice::fromJson(c.device), HeadStatus::fromJson(status), QStringLiteral("owner-me")), QString::fromUtf8(c.name))
            << json::dump(c.device).toStdString();
    }
}

TEST(HeadStatus, WhatTheHeadPageReads)
{
    LanguageGuard english(Language::English);
    EXPECT_EQ(headTimeText(QStringLiteral("2025-01-05T14:03:20Z")), QStringLiteral("2025-01-05 14:03"));
    EXPECT_EQ(headTimeText(QStringLiteral("2025-01-05")), QStringLiteral("2025-01-05"));
    EXPECT_EQ(headDeviceSubtitle(HeadDevice::fromJson(Json{{"id", "pos-1"}, {"role", "staff"}, {"revoked", true}, {"lastSeen", "2025-01-05T14:03:20Z"}})),
              QStringLiteral("revoked \u00b7 last seen 2025-01-05 14:03 \u00b7 ID 1"));
    EXPECT_EQ(headDeviceSubtitle(HeadDevice::fromJson(Json{{"id", "p"}, {"role", "member"}, {"revoked", "no"}, {"lastSeen", 5}})), QStringLiteral("ID p"));
    EXPECT_EQ(sync::shortDeviceId(QStringLiteral("owner-c919af67-5b1e-4f8a-9d3c-0e2b7a6f1d44")), QStringLiteral("c919af67"));

    EXPECT_EQ(headWarnings(HeadStatus::fromJson(Json{{"checks", Json{{"runsAsRoot", true}, {"dataEncrypted", false}, {"vaultSealed", false}}}})),
              (QStringList{QStringLiteral("The head runs as root. Run it as its own service user."),
                           QStringLiteral("The head's data isn't on an encrypted volume."),
                           QStringLiteral("The head's vault is opened with a key file, not systemd credentials.")}));
    EXPECT_TRUE(headWarnings(HeadStatus::fromJson(Json{{"checks", Json{{"runsAsRoot", false}, {"dataEncrypted", "no"}}}})).isEmpty());

    QList<HeadDevice> devices;
    for (const Json& device : {Json{{"id", "owner-me"}, {"role", "owner"}}, Json{{"id", "owner-old"}, {"role", "owner"}},
                               Json{{"id", "owner-gone"}, {"role", "owner"}, {"revoked", true}}, Json{{"id", "pos-1"}, {"role", "staff"}}})
        devices.append(HeadDevice::fromJson(device));
    EXPECT_EQ(otherOwnerPhones(devices, QStringLiteral("owner-me")), QStringList{QStringLiteral("owner-old")});

    struct Case {
        Json answer;
        std::optional<QString> code;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {Json{{"code", "{...}"}}, QStringLiteral("{...}"), std::nullopt},
        {Json{{"pending", true}}, std::nullopt, QStringLiteral("Waiting for the owner's approval on their phone.")},
        {Json{{"written", false}}, std::nullopt, QStringLiteral("Couldn't write the backup. Check the backup folder.")},
        {Json{{"written", true}}, std::nullopt, QStringLiteral("Backup written.")},
        {Json{{"pending", "yes"}, {"code", 4}}, std::nullopt, std::nullopt},
        {Json(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const HeadCommandAnswer read = readHeadCommandAnswer(c.answer);
        EXPECT_EQ(read.code, c.code) << json::dump(c.answer).toStdString();
        EXPECT_EQ(read.message, c.message) << json::dump(c.answer).toStdString();
    }

    const sync::EnrolmentQr till(QStringLiteral("acme"), QByteArray(65, '\x04'), QString(64, QLatin1Char('a')),
                                 {QStringLiteral("127.0.0.1:9")}, QByteArray(32, '\x01'), sync::DeviceRole::Staff);
    const sync::EnrolmentQr branchHead(QStringLiteral("acme"), QByteArray(65, '\x04'), QString(64, QLatin1Char('a')),
                                       {QStringLiteral("127.0.0.1:9")}, QByteArray(32, '\x01'), sync::DeviceRole::Head);
    EXPECT_FALSE(isHeadEnrolmentCode(till.toString()));
    EXPECT_TRUE(isHeadEnrolmentCode(branchHead.toString()));
    EXPECT_FALSE(isHeadEnrolmentCode(QStringLiteral("not a code")));
}

// The head's status and devices read as the head page uses them: every part from a full answer,
// the defaults where the head leaves a value out, values of another type read as not set, keys
// the page does not use ignored; a wrong shape of what the page acts on is refused naming the field.
TEST(HeadStatusRecord, ReadsWhatThePageShowsAndActsOn)
{
    const HeadStatus status = HeadStatus::fromJson(
        Json{{"company", "Toko Maju"},
             {"hq", true},
             {"relay", "wss://relay.example"},
             {"branches", Json::array({Json{{"id", "b1"}, {"name", "Main branch"}}, Json{{"id", "b2"}}})},
             {"pending", Json::array({Json{{"id", "c1"}}})},
             {"backup", Json{{"last", "2025-01-05T14:03:20Z"}}},
             {"moving", nullptr},
             {"checks", Json{{"runsAsRoot", true}, {"dataEncrypted", false}, {"vaultSealed", false}}},
             {"extra", 1}});
    EXPECT_EQ(status.company, QStringLiteral("Toko Maju"));
    EXPECT_TRUE(status.hq);
    EXPECT_EQ(status.relay, QStringLiteral("wss://relay.example"));
    EXPECT_EQ(status.branches, (QList<HeadBranch>{{QStringLiteral("b1"), QStringLiteral("Main branch")}, {QStringLiteral("b2"), std::nullopt}}));
    EXPECT_TRUE(status.pending);
    EXPECT_EQ(status.lastBackup, QStringLiteral("2025-01-05T14:03:20Z"));
    EXPECT_TRUE(status.moving);
    EXPECT_TRUE(status.runsAsRoot && status.dataNotEncrypted && status.vaultNotSealed);
    {
        LanguageGuard english(Language::English);
        EXPECT_EQ(headLastBackupText(status), QStringLiteral("Last backup 2025-01-05 14:03"));
        EXPECT_EQ(headLastBackupText(HeadStatus{}), QStringLiteral("The head hasn't written a backup to a folder yet."));
        EXPECT_EQ(tillForText(status.branches[0]), QStringLiteral("Till for Main branch"));
    }

    struct Case {
        const char* name;
        Json answer;
    };
    const Case unset[] = {
        {"nothing", Json::object()},
        {"other types", Json{{"company", 5}, {"hq", "yes"}, {"relay", 1}, {"branches", nullptr}, {"pending", "x"},
                             {"backup", "daily"}, {"checks", Json{{"runsAsRoot", "yes"}, {"dataEncrypted", 0}}}}},
        {"empty lists and maps", Json{{"pending", Json::array()}, {"backup", Json::object()}, {"checks", Json::object()}}},
    };
    for (const Case& c : unset)
        EXPECT_EQ(HeadStatus::fromJson(c.answer), HeadStatus{}) << c.name;

    const HeadDevice device = HeadDevice::fromJson(
        Json{{"id", "pos-1"}, {"role", "staff"}, {"branch", "b2"}, {"revoked", true}, {"lastSeen", "2025-01-05T14:03:20Z"}});
    EXPECT_EQ(device, (HeadDevice{QStringLiteral("pos-1"), QStringLiteral("staff"), QStringLiteral("b2"), true,
                                  QStringLiteral("2025-01-05T14:03:20Z")}));
    EXPECT_EQ(HeadDevice::fromJson(Json{{"id", "x"}, {"role", 3}, {"branch", 2}, {"revoked", "yes"}, {"lastSeen", 5}}),
              (HeadDevice{QStringLiteral("x"), QString(), std::nullopt, false, std::nullopt}));
    EXPECT_EQ(headDeviceIcon(device), QStringLiteral("point_of_sale"));
}

TEST(HeadStatusRecord, AWrongShapeIsRefusedNamingTheField)
{
    struct Case {
        const char* name;
        Json answer;
        const char* field;
    };
    const Case statuses[] = {
        {"a status that is no map", Json::array(), "head status"},
        {"branches that are no list", Json{{"branches", Json{{"b1", "Main"}}}}, "branches"},
        {"a branch that is no map", Json{{"branches", Json::array({"b1"})}}, "branches"},
        {"a branch without its id", Json{{"branches", Json::array({Json{{"name", "Main"}}})}}, "id"},
        {"a branch id of another type", Json{{"branches", Json::array({Json{{"id", 1}}})}}, "id"},
    };
    for (const Case& c : statuses)
        expectRefusedNaming(c.name, c.field, [&] { (void)HeadStatus::fromJson(c.answer); });
    const Case devices[] = {
        {"a device that is no map", Json("pos-1"), "device"},
        {"a device without its id", Json{{"role", "staff"}}, "id"},
        {"a device id of another type", Json{{"id", 7}}, "id"},
    };
    for (const Case& c : devices)
        expectRefusedNaming(c.name, c.field, [&] { (void)HeadDevice::fromJson(c.answer); });
}
