/*
 * Tests the path from a request that waits for this device to a signed decision sent to the head.
 * PendingDecision::read asks the fake backend for the request and then for the inbox, and picks
 * the step that waits. The result builds an ApprovalDecision and the prompt text, and signAndSend
 * signs the decision before sending it. The backend records its calls and prompts, which lets the
 * tests prove both the order of calls and that a refused or unsigned decision sends nothing.
 */
#include "approvals/approval_strings.h"
#include "approvals/pending_decision.h"
#include "sync/transport/call_client.h"
#include "testing/approvals/fake_approval_backend.h"
#include "testing/enrol/enrol_head.h"
#include "testing/run_task.h"

#include "testing/language/language_scope.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::approvals;
using tarvo::testing::LanguageScope;
using tarvo::testing::FakeApprovalBackend;
using tarvo::testing::runTask;

namespace {

// The smallest request that the reader accepts, with optional fields left out. Its id is fixed to
// req-1, so the status is what varies between tests.
Json requestJson(const char* status)
{
    return Json{{"id", "req-1"},          {"flow_id", "flow-1"},       {"entity_type", "leave.request"},
                {"entity_id", "leave-1"}, {"requester_id", "person-b"}, {"current_step", 1},
                {"total_steps", 2},       {"status", status},          {"submitted_at", "2025-03-01T08:30:00Z"},
                {"created_at", "2025-03-01T08:30:00Z"}};
}

// The step's id and the request it belongs to are free, so a test can place steps of another
// request in the same inbox.
Json stepJson(const char* id, const char* request)
{
    return Json{{"id", id},        {"request_id", request},      {"step_id", "fs-1"},
                {"step_order", 1}, {"assigned_to", "person-1"},  {"status", "in_progress"},
                {"created_at", "2025-03-01T08:30:00Z"}};
}

// A head whose inbox holds `inbox` and whose request "req-1" has `status`.
struct PendingFixture {
    FakeApprovalBackend backend;
    explicit PendingFixture(const char* status, Json inbox)
    {
        backend.trustAnchor = tarvo::testing::EnrolCompany().anchor();
        // The status and inbox are captured by value because the handler runs after the
        // constructor has returned. Status is a bare pointer, so callers must pass text that
        // outlives the fixture, such as a literal.
        backend.handler = [status, inbox](const QString& name, const Json&) -> Json {
            // The request's own steps are empty, so the step that gets decided can come from
            // nowhere but the inbox.
            if (name == QLatin1String("approval.request"))
                return Json{{"request", requestJson(status)}, {"steps", Json::array()}, {"actions", Json::array()}};
            if (name == QLatin1String("approval.inbox"))
                return inbox;
            if (name == QLatin1String("approval.actions"))
                return Json::array({Json{{"method", "leave.request"}, {"label", "Cuti"}, {"context_fields", Json::object()}}});
            return Json::array();
        };
    }
};

} // namespace

TEST(PendingDecision, NamesTheLastWaitingStepOfTheRequest)
{
    // Three entries in a deliberate order: rs-1 and rs-2 belong to req-1, with a step of req-2
    // between them. Taking the first match would give rs-1; the last match, rs-2, is expected.
    PendingFixture f("in_progress", Json::array({Json{{"request", requestJson("in_progress")}, {"step", stepJson("rs-1", "req-1")}},
                                                 Json{{"request", requestJson("in_progress")}, {"step", stepJson("rs-x", "req-2")}},
                                                 Json{{"request", requestJson("in_progress")}, {"step", stepJson("rs-2", "req-1")}}}));
    const PendingDecision pending = runTask(PendingDecision::read(&f.backend, QStringLiteral("req-1")));
    EXPECT_EQ(pending.step.id, QStringLiteral("rs-2"));
    // The order is part of the check: the request is asked for by its id first, then the inbox
    // with an empty object as arguments.
    EXPECT_EQ(f.backend.sent[0].arguments, (Json{{"id", "req-1"}}));
    EXPECT_EQ(f.backend.sent[1].arguments, Json::object());
    EXPECT_EQ(pending.what(), QStringLiteral("Cuti"));

    // The 123 milliseconds show that the given moment reaches atMs without being cut to whole
    // seconds.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1740817800123, Qt::UTC);
    const ApprovalDecision d = pending.decision({ApprovalActionType::rejected, QStringLiteral("Tidak")}, QStringLiteral("person-1"), at);
    EXPECT_EQ(d.action, ApprovalActionType::rejected);
    EXPECT_EQ(d.request, QStringLiteral("req-1"));
    EXPECT_EQ(d.step, QStringLiteral("rs-2"));
    EXPECT_EQ(d.subject, requestSubject(pending.request));
    EXPECT_EQ(d.atMs, 1740817800123);
    EXPECT_EQ(d.comments, QStringLiteral("Tidak"));
    EXPECT_FALSE(d.delegateTo.has_value());

    // The kind of change is named in the language of the moment.
    LanguageScope english(Language::English);
    EXPECT_EQ(pending.reason(ApprovalActionType::rejected), QStringLiteral("Reject: Leave"));
    EXPECT_EQ(pending.reason(ApprovalActionType::approved), QStringLiteral("Approve: Leave"));
    // decisionPrompt puts the given label in as it stands, so "Cuti" stays Indonesian inside an
    // English prompt; pending.reason looks up the label itself.
    EXPECT_EQ(decisionPrompt(ApprovalActionType::delegated, QStringLiteral("Cuti")), QStringLiteral("Delegate: Cuti"));
    // The language changes while the same pending object is in use, so its reason must be built at
    // each call and not stored by read. The Indonesian pattern also has no colon.
    setLanguage(Language::Indonesian);
    EXPECT_EQ(pending.reason(ApprovalActionType::rejected), QStringLiteral("Tolak Cuti"));
    EXPECT_EQ(pending.reason(ApprovalActionType::approved), QStringLiteral("Setujui Cuti"));
}

TEST(PendingDecision, ARequestNotWaitingForThisDeviceIsRefusedBeforeAnythingIsSigned)
{
    struct Case {
        const char* status;
        Json inbox;
    };
    // The first two cases have no step for req-1. In the second, the entry's request is req-1 but
    // its step names req-2, so the step's own request id must match too. The last two have a
    // matching step, but the request has already ended.
    const std::vector<Case> cases = {
        {"in_progress", Json::array()},
        {"in_progress", Json::array({Json{{"request", requestJson("in_progress")}, {"step", stepJson("rs-x", "req-2")}}})},
        {"expired", Json::array({Json{{"request", requestJson("expired")}, {"step", stepJson("rs-1", "req-1")}}})},
        {"approved", Json::array({Json{{"request", requestJson("approved")}, {"step", stepJson("rs-1", "req-1")}}})},
    };
    LanguageScope english(Language::English);
    for (const Case& c : cases) {
        PendingFixture f(c.status, c.inbox);
        // With a key in place, the refusal can't be put down to a missing one, and the empty list
        // of prompts below means that signing wasn't tried.
        f.backend.approvalKey = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("k")));
        try {
            runTask(PendingDecision::read(&f.backend, QStringLiteral("req-1")));
            ADD_FAILURE() << c.status;
        } catch (const sync::CallFailed& e) {
            EXPECT_EQ(e.code(), QStringLiteral("forbidden"));
            EXPECT_EQ(e.message(), QStringLiteral("This request isn't waiting for your decision."));
        }
        // Exactly these two calls: the refusal needs both answers, and nothing follows it.
        EXPECT_EQ(f.backend.names(), (QStringList{"approval.request", "approval.inbox"}));
        EXPECT_TRUE(f.backend.prompts.isEmpty());
    }
}

TEST(PendingDecision, SignAndSendSendsNothingWhenSigningFails)
{
    ApprovalDecision decision;
    decision.request = QStringLiteral("req-1");
    FakeApprovalBackend noKey;
    // Without an approval key signing ends in a StateError; in the next case the key exists but
    // the prompt is declined. Either way the failure must come before the send, which the two
    // empty lists below confirm.
    EXPECT_THROW(runTask(signAndSend(&noKey, decision, QStringLiteral("p"))), StateError);
    FakeApprovalBackend declined;
    declined.approvalKey = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("k")));
    declined.declinePrompt = true;
    EXPECT_THROW(runTask(signAndSend(&declined, decision, QStringLiteral("p"))), Error);
    EXPECT_TRUE(noKey.sent.isEmpty());
    EXPECT_TRUE(declined.sent.isEmpty());

    FakeApprovalBackend holder;
    // Shares the key of the declined backend, so the one difference that matters is that this
    // prompt is accepted.
    holder.approvalKey = declined.approvalKey;
    runTask(signAndSend(&holder, decision, QStringLiteral("Approve: Cuti")));
    ASSERT_EQ(holder.names(), QStringList{"approval.decide"});
    EXPECT_FALSE(holder.sent[0].isCommand); // a call: the decision carries its own signature
    // The decision is read back from the arguments actually sent and checked against the public
    // key, so a signature lost or altered on the way into JSON would show.
    const SignedDecision sent = SignedDecision::fromJson(holder.sent[0].arguments.at("decision"));
    EXPECT_TRUE(sent.verifies(holder.approvalKey->publicKey()));
    EXPECT_EQ(holder.prompts, QStringList{"Approve: Cuti"});
}

TEST(ApprovalStrings, EveryKeyHasBothTexts)
{
    // The problems are joined into the failure output, so a broken table names its faulty entries
    // at once.
    EXPECT_TRUE(ApprovalStrings::instance().problems().isEmpty()) << ApprovalStrings::instance().problems().join('\n').toStdString();
}
