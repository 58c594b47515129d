#include "approvals/decision.h"
#include "core/base64.h"
#include "sync/crypto/crypto_util.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::approvals;
using tarvo::testing::runTask;

// The golden values below were worked out apart from this code (Python's json, hashlib and
// cryptography with RFC 6979 nonces) for the request and decisions built here.
namespace {

const char* const kCommandDigest = "e5a7ab93be90e965528a958e38dcf3715887be49254e807ab3b702bbd6838b4b";
const char* const kSubject = "74a34ef14a686842e695bb063a50c8d7de71b482e7b492c58e4370a81beed387";
const char* const kSubjectWithoutMetadata = "b6d922821f7ca27f95ab4503dee357d52d057c14a5affd38f98d1e7067c4c2ce";

ApprovalRequest leaveRequest()
{
    return ApprovalRequest::fromJson(json::parse(std::string_view(
        R"({"id":"req-1","flow_id":"flow-leave","entity_type":"leave.request","entity_id":"leave-42",)"
        R"("requester_id":"person-budi","current_step":1,"total_steps":2,"status":"in_progress",)"
        R"("submitted_at":"2025-03-01T15:30:00+07:00","notes":"Mudik",)"
        R"("metadata":{"days":3,"reason":"Family","command":{"m":"leave.request","a":{"days":3,"from":"2025-03-10"}}},)"
        R"("created_at":"2025-03-01T08:30:00.000Z"})")));
}

ApprovalDecision approval()
{
    ApprovalDecision d;
    d.action = ApprovalActionType::approved;
    d.request = QStringLiteral("req-1");
    d.step = QStringLiteral("rstep-1");
    d.subject = QString::fromLatin1(kSubject);
    d.actor = QStringLiteral("person-sari");
    d.atMs = 1740817800123;
    return d;
}

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(sync::sha256(bytes).toHex());
}

sync::P256SoftwareKey fixedKey()
{
    return sync::P256SoftwareKey::fromPrivateScalar(QStringLiteral("phone-1"), QByteArray(32, '\x11'));
}

} // namespace

TEST(RequestSubject, CoversTheSevenValuesWithTheCommandByItsDigest)
{
    const ApprovalRequest request = leaveRequest();
    EXPECT_EQ(requestSubject(request), QString::fromLatin1(kSubject));
    // The same by hand: the canonical text of the seven values, the command replaced by its digest.
    const QByteArray canonical = QByteArray(R"({"entity_id":"leave-42","entity_type":"leave.request","flow_id":"flow-leave",)"
                                            R"("id":"req-1","metadata":{"command":")")
        + kCommandDigest + R"(","days":3,"reason":"Family"},"requester_id":"person-budi","submitted_at":1740817800000})";
    EXPECT_EQ(sha256Hex(canonical), QString::fromLatin1(kSubject));
    EXPECT_EQ(sha256Hex(R"({"a":{"days":3,"from":"2025-03-10"},"m":"leave.request"})"), QString::fromLatin1(kCommandDigest));

    // What the subject leaves out does not change it.
    ApprovalRequest moved = request;
    moved.status = ApprovalRequestStatus::approved;
    moved.currentStep = 2;
    moved.notes.reset();
    moved.priority = ApprovalPriority::urgent;
    moved.createdAt = WireTime::fromMsSinceEpoch(0);
    EXPECT_EQ(requestSubject(moved), QString::fromLatin1(kSubject));
}

TEST(RequestSubject, FollowsTheCommandAndTheMetadata)
{
    const ApprovalRequest request = leaveRequest();
    ApprovalRequest changed = request;
    (*changed.metadata)["command"]["a"]["days"] = 4;
    EXPECT_NE(requestSubject(changed), requestSubject(request));

    // A copy whose command is already its digest has the same subject.
    ApprovalRequest hidden = request;
    (*hidden.metadata)["command"] = kCommandDigest;
    EXPECT_EQ(requestSubject(hidden), QString::fromLatin1(kSubject));
    EXPECT_EQ(hideCommand(request.metadata), hidden.metadata);
    // The order of the metadata's entries is kept.
    EXPECT_EQ(json::dump(*hideCommand(request.metadata)),
              QByteArray(R"({"days":3,"reason":"Family","command":")") + kCommandDigest + "\"}");

    // A command that is text, or no metadata at all: covered unchanged (none as null).
    ApprovalRequest textCommand = request;
    (*textCommand.metadata)["command"] = "leave.request";
    EXPECT_EQ(hideCommand(textCommand.metadata), textCommand.metadata);
    ApprovalRequest none = request;
    none.metadata.reset();
    EXPECT_EQ(requestSubject(none), QString::fromLatin1(kSubjectWithoutMetadata));
    EXPECT_FALSE(hideCommand(std::nullopt).has_value());

    // The submission time counts in milliseconds of its instant, whatever zone it was written in.
    ApprovalRequest utc = request;
    utc.submittedAt = WireTime::parse(QStringLiteral("2025-03-01T08:30:00Z"));
    EXPECT_EQ(requestSubject(utc), QString::fromLatin1(kSubject));

    // Canonical JSON refuses fractions and integers beyond 2^53 - 1: no subject.
    ApprovalRequest fraction = request;
    (*fraction.metadata)["days"] = 1.5;
    EXPECT_THROW(requestSubject(fraction), ArgumentError);
    ApprovalRequest huge = request;
    (*huge.metadata)["command"]["a"]["days"] = qint64(9007199254740992);
    EXPECT_THROW(requestSubject(huge), ArgumentError);
}

TEST(ApprovalDecision, SigningBytesAreTheLabelAndTheCanonicalDecision)
{
    struct Case {
        ApprovalDecision decision;
        const char* canonical;
        const char* digest;
    };
    ApprovalDecision rejection = approval();
    rejection.action = ApprovalActionType::rejected;
    rejection.comments = QString(); // an empty comment is still written
    ApprovalDecision delegation = approval();
    delegation.action = ApprovalActionType::delegated;
    delegation.delegateTo = QStringLiteral("person-andi");
    const std::vector<Case> cases = {
        {approval(),
         R"({"action":"approved","actor":"person-sari","at":1740817800123,"request":"req-1","step":"rstep-1","subject":"74a34ef14a686842e695bb063a50c8d7de71b482e7b492c58e4370a81beed387"})",
         "51ad74420c82a9f02ebcb5d667680bd49406e9b9da38744608a93726e3fa426c"},
        {rejection,
         R"({"action":"rejected","actor":"person-sari","at":1740817800123,"comments":"","request":"req-1","step":"rstep-1","subject":"74a34ef14a686842e695bb063a50c8d7de71b482e7b492c58e4370a81beed387"})",
         "eab1c0f4ce6e75bfb18beddd6ab2a06ba3794c4a55e0d5d41b91a183ede05852"},
        {delegation,
         R"({"action":"delegated","actor":"person-sari","at":1740817800123,"delegate_to":"person-andi","request":"req-1","step":"rstep-1","subject":"74a34ef14a686842e695bb063a50c8d7de71b482e7b492c58e4370a81beed387"})",
         "6da20e357b2ec5a350cae40ffc6849a1b96cd913f9303b8f26c6082208ebef64"},
    };
    for (const Case& c : cases) {
        const QByteArray expected = QByteArray("tarvo/approvals/decision/v1") + c.canonical;
        EXPECT_EQ(c.decision.signingBytes(), expected);
        EXPECT_EQ(sha256Hex(c.decision.signingBytes()), QString::fromLatin1(c.digest));
        // The JSON that travels has these keys in the written order, and no other.
        EXPECT_EQ(json::dump(c.decision.toJson()), QByteArray(c.canonical));
        EXPECT_EQ(ApprovalDecision::fromJson(c.decision.toJson()), c.decision);
    }
    EXPECT_EQ(approval().toJson().size(), 6u);

    // Two decisions whose keys were written in another order sign the same bytes.
    Json reordered = Json::object();
    for (const char* key : {"subject", "step", "request", "at", "actor", "action"})
        reordered[key] = approval().toJson().at(key);
    EXPECT_EQ(ApprovalDecision::fromJson(reordered).signingBytes(), approval().signingBytes());
    reordered["extra"] = 1;
    EXPECT_THROW(ApprovalDecision::fromJson(reordered), FormatError);
}

TEST(ApprovalDecision, SignsWithTheApprovalKeyAndNamesTheDevice)
{
    auto key = std::make_shared<sync::P256SoftwareKey>(fixedKey());
    const SignedDecision signedDecision = runTask(approval().sign(key, QStringLiteral("phone-1")));
    EXPECT_EQ(signedDecision.sig.toHex(),
              QByteArray("8f4e88a6a268880ae60c728ad5d4abc461c8e6f037ee2cdfd357b8214198274a"
                         "3dbf416d5fdf8c5bb03c9f35fffdd86d16eda5caa01cbc710b1ff6f0302e0a91"));
    EXPECT_TRUE(signedDecision.verifies(key->publicKey()));
    EXPECT_FALSE(signedDecision.verifies(sync::P256SoftwareKey::generate(QStringLiteral("x")).publicKey()));

    const Json wire = signedDecision.toJson();
    QStringList keys;
    for (auto it = wire.begin(); it != wire.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    EXPECT_EQ(keys, (QStringList{"decision", "key", "sig"}));
    EXPECT_EQ(wire.at("key"), "phone-1"); // the device, not the person in "actor"
    EXPECT_EQ(base64::decodeUrl(json::getString(wire, "sig")).size(), 64);
    EXPECT_EQ(SignedDecision::fromJson(wire), signedDecision);

    // A changed decision no longer verifies.
    SignedDecision forged = signedDecision;
    forged.decision.action = ApprovalActionType::rejected;
    EXPECT_FALSE(forged.verifies(key->publicKey()));
    Json shortSig = wire;
    shortSig["sig"] = base64::encodeUrl(QByteArray(63, 'x'));
    EXPECT_THROW(SignedDecision::fromJson(shortSig), FormatError);
}
