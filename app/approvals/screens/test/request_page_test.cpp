// The request page and its action bar: what a request shows, what this device may do with it, and
// what each action sends.
#include "core/local_dates.h"
#include "screens_fixture.h"

#include "approvals/decision.h"
#include "approvals/screens/approval_widgets.h"
#include "approvals/screens/request_actions.h"
#include "approvals/screens/request_page.h"

#include "ui/app_field.h"
#include "ui/app_text.h"
#include "ui/app_icon_button.h"
#include "ui/option_row.h"
#include "ui/watched.h"

#include <QLocale>

namespace tarvo::approvals::testing {
namespace {

using ui::WatchedView;

// Holds r1 as three JSON documents that a test edits and then publishes with answer(), so an edit
// has no effect on the head until that call. A page that is already open needs backend.notify()
// and settle() as well, since it reads the head again on the notice. Tests look at the result
// through lines() and shownActions() on the screen side, and through sentDecision() on the sending
// side.
class RequestPageTest : public ApprovalScreenTest {
protected:
    void SetUp() override
    {
        // The base class installs the head's handler and ends with beMember(false), which takes
        // the approval key away. beMember(true) therefore has to come after it.
        ApprovalScreenTest::SetUp();
        beMember(true); // Sari, whose step waits
        request = requestJson(QStringLiteral("r1"), QStringLiteral("person-andi"));
        steps = Json::array({stepJson(QStringLiteral("s1"), QStringLiteral("r1"), 1, QStringLiteral("person-sari")),
                             stepJson(QStringLiteral("s2"), QStringLiteral("r1"), 2, QStringLiteral("person-owner"), QStringLiteral("pending"))});
        steps[0]["name"] = "Supervisor";
        history = Json::array({Json{{"id", "a1"}, {"request_id", "r1"}, {"action", "submitted"}, {"actor_id", "person-andi"},
                                    {"created_at", "2025-03-01T08:30:00.000Z"}},
                               Json{{"id", "a2"}, {"request_id", "r1"}, {"action", "commented"}, {"actor_id", "system"},
                                    {"comments", "Reminder sent"}, {"created_at", "2025-03-02T01:05:00.000Z"}},
                               Json{{"id", "a3"}, {"request_id", "r1"}, {"action", "reminded"}, {"actor_id", "head-main"},
                                    {"created_at", "2025-03-03T10:00:00.000Z"}}});
        answer();
    }

    // What the head answers for r1 now, and the inbox entry of Sari's step while it waits.
    void answer(bool waiting = true)
    {
        // Inserting under r1 replaces the earlier answer. The JSON is copied here, which is why a
        // test calls answer() again after a round of edits.
        head.requestAnswers.insert(QStringLiteral("r1"), Json{{"request", request}, {"steps", steps}, {"actions", history}});
        // The entry carries steps[0] whatever its status says, so a test that finishes that step,
        // or ends the request, has to pass false itself.
        head.inbox = waiting ? Json::array({Json{{"request", request}, {"step", steps[0]}}}) : Json::array();
    }

    RequestPage* open(const QString& id = QStringLiteral("r1"))
    {
        // An open approvals page is kept, together with the lookup it has loaded. A test that
        // needs a fresh one, for another person say, calls showPage() first.
        if (!page)
            showPage();
        scope().push(inSection<RequestPage>(scope(), id));
        settle();
        return find<RequestPage>(QStringLiteral("request-page"));
    }

    // Flattens each InfoLine to one string: badge, title, subtitle, trailing text, with empty
    // parts left out. A first step with the badge 1 becomes "1. Supervisor · Sari | In progress";
    // since subtitle and trailing text are joined by the same bar, the string does not tell which
    // of them a part came from.
    QStringList lines(const QString& name) const
    {
        QStringList out;
        for (InfoLine* line : findAll<InfoLine>(name)) {
            QString text = line->title();
            if (!line->subtitle().isEmpty())
                text += QStringLiteral(" | ") + line->subtitle();
            if (!line->trailingText().isEmpty())
                text += QStringLiteral(" | ") + line->trailingText();
            // Only a badge goes into the text. The state line's leading element holds the icon
            // name hourglass_top, which would otherwise be put in front of the title.
            if (line->leading() && line->leading()->isBadge())
                text = line->leading()->text() + QStringLiteral(". ") + text;
            out.append(text);
        }
        return out;
    }

    // Expected times are formatted at run time with formatDateTime, so no test spells out a date
    // format. The Z in the input makes the parsed moment UTC.
    static QString moment(const char* iso)
    {
        return formatDateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs));
    }

    QStringList shownActions(RequestPage* p) const { return p->actions() ? p->actions()->shownActions() : QStringList{}; }

    // The decision that the last "approval.decide" carried, checked against Sari's approval key.
    ApprovalDecision sentDecision() const
    {
        const std::optional<Json> sent = lastSent(QStringLiteral("approval.decide"));
        // A missing decision throws because ASSERT macros need a function that returns void; the
        // throw ends the test instead of returning an empty decision.
        if (!sent)
            throw StateError(QStringLiteral("No decision was sent"));
        const SignedDecision signedDecision = SignedDecision::fromJson(sent->at("decision"));
        EXPECT_EQ(signedDecision.key, QStringLiteral("phone-sari"));
        // The signature is checked against the key pair the fake head holds for Sari, so a test
        // may use this only while the backend signs with that key, as beMember(true) sets it up.
        EXPECT_TRUE(signedDecision.verifies(head.sariKey->publicKey()));
        return signedDecision.decision;
    }

    Json request;
    Json steps;
    Json history;
};

TEST_F(RequestPageTest, ShowsTheStateTheFactsTheStepsAndTheHistory)
{
    steps.push_back(stepJson(QStringLiteral("s3"), QStringLiteral("r1"), 3, QStringLiteral("person-sari"), QStringLiteral("delegated")));
    steps[2]["delegated_to"] = "person-andi";
    steps[2]["escalated_to"] = "person-owner";
    steps.push_back(stepJson(QStringLiteral("s4"), QStringLiteral("r1"), 4, QStringLiteral("person-sari"), QStringLiteral("skipped")));
    steps[3]["escalated_to"] = "head-main";
    answer();
    RequestPage* p = open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bar()->title(), QStringLiteral("Leave"));
    // The steps array now holds four entries, yet the line says "1 of 2": the numbers are the
    // request's current_step and total_steps, not a count of the steps.
    EXPECT_EQ(lines(QStringLiteral("request-state")), QStringList{"In progress | From Andi \u00B7 Step 1 of 2"});
    EXPECT_EQ(find<InfoLine>(QStringLiteral("request-state"))->leading()->text(), QStringLiteral("hourglass_top"));
    EXPECT_TRUE(lines(QStringLiteral("request-notes")).isEmpty());
    EXPECT_EQ(lines(QStringLiteral("request-fact")), (QStringList{"Days | 3", "Reason | Family"}));
    // The delegate before the one escalated to, and that one before the one assigned.
    EXPECT_EQ(lines(QStringLiteral("request-step")),
              (QStringList{"1. Supervisor \u00B7 Sari | In progress", "2. Ibu Ani | Pending", "3. Andi | Delegated", "4. Head | Skipped"}));
    EXPECT_EQ(lines(QStringLiteral("request-history")),
              (QStringList{"Andi submitted | " + moment("2025-03-01T08:30:00.000Z"),
                           "System commented | Reminder sent | " + moment("2025-03-02T01:05:00.000Z"),
                           "Head sent a reminder | " + moment("2025-03-03T10:00:00.000Z")}));

    // The language changes under an open page, and the notice makes it build its lines again. The
    // wording follows the language, with Head becoming "Kepala toko", while the comment "Reminder
    // sent" stays as it was stored.
    LanguageScope indonesian(Language::Indonesian);
    backend.notify();
    settle();
    EXPECT_EQ(lines(QStringLiteral("request-state")), QStringList{"Diproses | Dari Andi \u00B7 Langkah 1 dari 2"});
    EXPECT_EQ(lines(QStringLiteral("request-history")),
              (QStringList{"Andi mengajukan | " + moment("2025-03-01T08:30:00.000Z"),
                           "Sistem berkomentar | Reminder sent | " + moment("2025-03-02T01:05:00.000Z"),
                           "Kepala toko mengingatkan | " + moment("2025-03-03T10:00:00.000Z")}));
}

TEST_F(RequestPageTest, AFinalRequestShowsNoStepCounterAndNoActionBar)
{
    for (const char* status : {"approved", "rejected", "cancelled", "expired"}) {
        SCOPED_TRACE(status);
        request["status"] = status;
        request["notes"] = "Checked with the team";
        request["entity_type"] = "pos.saveProduct"; // a kind without fields: no facts
        answer(false);
        RequestPage* p = open();
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(lines(QStringLiteral("request-state")).front().contains(QStringLiteral("Step")));
        EXPECT_EQ(lines(QStringLiteral("request-notes")), QStringList{"Checked with the team"});
        EXPECT_TRUE(lines(QStringLiteral("request-fact")).isEmpty());
        QStringList headings;
        for (auto* heading : findAll<ui::AppText>(QStringLiteral("approval-heading")))
            headings.append(heading->text());
        EXPECT_EQ(headings, (QStringList{"Details", "Steps", "History"}));
        EXPECT_EQ(p->actions(), nullptr);
        EXPECT_EQ(find<QWidget>(QStringLiteral("request-action-bar")), nullptr);
        // The approvals page is reused in the next round, so this request page has to be closed
        // first; otherwise two widgets named request-page would be open and find() could return
        // the old one.
        p->bar()->backRequested();
        settle();
    }
}

TEST_F(RequestPageTest, TheActionBarOffersWhatThisDeviceMayDo)
{
    struct Case {
        const char* what;
        bool key;
        const char* person;
        const char* requester;
        bool canDelegate;
        QStringList shown;
    };
    const Case cases[] = {
        {"the requester who also decides", true, "person-sari", "person-sari", true, {"comment", "cancel", "delegate", "reject", "approve"}},
        {"the approver", true, "person-sari", "person-andi", true, {"comment", "delegate", "reject", "approve"}},
        {"the approver of a step that cannot be delegated", true, "person-sari", "person-andi", false, {"comment", "reject", "approve"}},
        {"someone else", true, "person-owner", "person-andi", true, {"comment"}},
        {"the requester", false, "person-andi", "person-andi", true, {"comment", "cancel"}},
        // Without an approval key (every device of this platform) no decision is offered.
        {"the approver without a key", false, "person-sari", "person-andi", true, {"comment"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        beMember(c.key, QString::fromLatin1(c.person));
        request["requester_id"] = c.requester;
        steps[0]["can_delegate"] = c.canDelegate;
        // The inbox holds Sari's step; another device's inbox does not.
        answer(QString::fromLatin1(c.person) == QStringLiteral("person-sari"));
        backend.sent.clear();
        // open() would reuse the page made for the previous person, so a new one is built after
        // the identity is set.
        showPage();
        RequestPage* p = open();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(shownActions(p), c.shown);
        // A device without a key does not even ask for the inbox. In the last case the head has
        // Sari's step ready, and still only a comment is offered.
        EXPECT_EQ(sentCount(QStringLiteral("approval.inbox")) > 0, c.key);
        // A device that cannot decide says where the open request is decided.
        EXPECT_EQ(lines(QStringLiteral("request-decided-elsewhere")),
                  c.key ? QStringList{}
                        : QStringList{"Waiting for an approver's decision on a phone with an approval key, or in the back "
                                      "office. This device can't decide it."});
    }
}

TEST_F(RequestPageTest, ApproveSignsAndSendsAtOnce)
{
    RequestPage* p = open();
    click(p->actions()->button(QStringLiteral("approve")));
    EXPECT_EQ(topRoute()->objectName(), QStringLiteral("approval-page-route")); // no dialog
    const ApprovalDecision decision = sentDecision();
    EXPECT_EQ(decision.action, ApprovalActionType::approved);
    EXPECT_EQ(decision.request, QStringLiteral("r1"));
    EXPECT_EQ(decision.step, QStringLiteral("s1"));
    EXPECT_EQ(decision.actor, QStringLiteral("person-sari"));
    // The decision is stamped from the test clock that showPage() hands to the page, so the exact
    // millisecond can be compared.
    EXPECT_EQ(decision.atMs, clock.nowMs());
    // The subject is worked out again from the request as the head served it, so this comparison
    // comes before the lines below edit that JSON.
    EXPECT_EQ(decision.subject, requestSubject(ApprovalRequest::fromJson(request)));
    // Approving without a comment leaves the field out of the JSON altogether; an empty reason on
    // a rejection is kept as a present, empty string.
    EXPECT_FALSE(decision.comments.has_value());
    EXPECT_FALSE(decision.toJson().contains("comments"));
    EXPECT_EQ(backend.prompts, QStringList{"Approve: Leave"});
    EXPECT_EQ(toast(), QStringLiteral("Decision recorded"));

    // The page follows the head: once the step no longer waits, the decision buttons go.
    steps[0]["status"] = "approved";
    // Accepting a decision does not move the fake head on: it answers ok and keeps its data. The
    // test plays that part by setting step 2 and emptying the inbox, then sends the notice.
    request["current_step"] = 2;
    answer(false);
    backend.notify();
    settle();
    EXPECT_EQ(shownActions(p), QStringList{"comment"});
    EXPECT_EQ(lines(QStringLiteral("request-state")), QStringList{"In progress | From Andi \u00B7 Step 2 of 2"});
}

TEST_F(RequestPageTest, RejectAsksForAReasonAndSendsWhatWasTyped)
{
    RequestPage* p = open();
    // "Close" sends nothing.
    click(p->actions()->button(QStringLiteral("reject")));
    ASSERT_EQ(topRoute()->objectName(), QStringLiteral("approval-ask-route"));
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("dialog-title"))->text(), QStringLiteral("Reject"));
    EXPECT_EQ(find<ui::AppField>(QStringLiteral("approval-ask-field"))->label(), QStringLiteral("Reason"));
    EXPECT_EQ(QApplication::focusWidget(), find<ui::AppField>(QStringLiteral("approval-ask-field"))->editor());
    click(find<ui::AppButton>(QStringLiteral("approval-ask-close")));
    EXPECT_EQ(sentCount(QStringLiteral("approval.decide")), 0);
    EXPECT_TRUE(backend.prompts.isEmpty());

    // "Send" on an empty field sends an empty reason.
    click(p->actions()->button(QStringLiteral("reject")));
    click(find<ui::AppButton>(QStringLiteral("approval-ask-send")));
    ApprovalDecision decision = sentDecision();
    EXPECT_EQ(decision.action, ApprovalActionType::rejected);
    // An optional without a value would not equal QString(), so this line already requires a
    // reason that is present but empty.
    EXPECT_EQ(decision.comments, QString());
    EXPECT_TRUE(decision.toJson().contains("comments"));
    EXPECT_EQ(backend.prompts.back(), QStringLiteral("Reject: Leave"));

    // Enter sends the text, trimmed; also when a change notice has made the bar anew meanwhile.
    click(p->actions()->button(QStringLiteral("reject")));
    // The old pointer is kept for comparison only. The open dialog has to work although the bar
    // that opened it has been replaced.
    const RequestActions* before = p->actions();
    backend.notify();
    settle();
    ASSERT_NE(p->actions(), before);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("  Too long  "));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Unlike click(), QTest::keyClick does not settle, so the sending has to be given time here
    // before the decision is read.
    settle();
    decision = sentDecision();
    EXPECT_EQ(decision.comments, QStringLiteral("Too long"));
    EXPECT_EQ(toast(), QStringLiteral("Decision recorded"));
}

TEST_F(RequestPageTest, DelegateOffersTheOtherApproversOnly)
{
    RequestPage* p = open();
    click(p->actions()->button(QStringLiteral("delegate")));
    ASSERT_EQ(topRoute()->objectName(), QStringLiteral("approval-pick-route"));
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("dialog-title"))->text(), QStringLiteral("Delegate to"));
    // Neither Sari herself nor Andi, who asked.
    QStringList offered;
    for (auto* option : topRoute()->findChildren<ui::OptionRow*>())
        offered.append(option->text());
    EXPECT_EQ(offered, QStringList{"Ibu Ani"});
    click(find<ui::OptionRow>(QStringLiteral("approval-pick-person-owner")));
    const ApprovalDecision decision = sentDecision();
    EXPECT_EQ(decision.action, ApprovalActionType::delegated);
    EXPECT_EQ(decision.delegateTo, QStringLiteral("person-owner"));
    EXPECT_FALSE(decision.comments.has_value());
    EXPECT_EQ(backend.prompts.back(), QStringLiteral("Delegate: Leave"));

    // With no other approver left the dialog shows its title alone; Escape sends nothing. (An open
    // page keeps the lookup it was opened with; the section reads the new one on the notice.)
    request["requester_id"] = "person-owner";
    // Index 2 follows the order in which the fake head lists its certificates: owner, Sari, Andi.
    // With Ibu Ani now the requester and Sari the one deciding, nobody is left to offer.
    head.approvers.erase(2); // Andi's certificate
    answer();
    backend.notify();
    settle();
    p->bar()->backRequested();
    settle();
    p = open();
    click(p->actions()->button(QStringLiteral("delegate")));
    EXPECT_TRUE(topRoute()->findChildren<ui::OptionRow*>().isEmpty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(sentCount(QStringLiteral("approval.decide")), 1);
}

TEST_F(RequestPageTest, CancelAndCommentAreCommands)
{
    beMember(true, QStringLiteral("person-sari"));
    // Sari now both asks and decides, which puts the cancel button and the waiting step on one
    // page. The edit comes before open(), so no notice is needed.
    request["requester_id"] = "person-sari";
    answer();
    RequestPage* p = open();
    click(p->actions()->button(QStringLiteral("cancel")));
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("dialog-title"))->text(), QStringLiteral("Cancel request"));
    EXPECT_EQ(find<ui::AppField>(QStringLiteral("approval-ask-field"))->label(), QStringLiteral("Reason"));
    click(find<ui::AppButton>(QStringLiteral("approval-ask-send")));
    EXPECT_EQ(lastSent(QStringLiteral("approval.cancel")), (Json{{"id", "r1"}, {"reason", ""}}));
    EXPECT_TRUE(backend.sent.back().isCommand);

    click(p->actions()->button(QStringLiteral("comment")));
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("dialog-title"))->text(), QStringLiteral("Comment"));
    EXPECT_EQ(find<ui::AppField>(QStringLiteral("approval-ask-field"))->label(), QStringLiteral("Comment"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Please hurry"));
    click(find<ui::AppButton>(QStringLiteral("approval-ask-send")));
    EXPECT_EQ(lastSent(QStringLiteral("approval.comment")), (Json{{"id", "r1"}, {"comments", "Please hurry"}, {"step", "s1"}}));
    // Nothing is said on success: the page changes when the head's notice reloads it.
    EXPECT_EQ(toast(), QString());

    // From a device whose step does not wait, a comment names no step.
    beMember(false, QStringLiteral("person-budi"));
    // The head's inbox still holds Sari's step, but this device has no key and so does not read
    // it. A new page is needed because the open one was built for Sari; p is stale until open()
    // returns.
    showPage();
    p = open();
    click(p->actions()->button(QStringLiteral("comment")));
    click(find<ui::AppButton>(QStringLiteral("approval-ask-send")));
    EXPECT_EQ(lastSent(QStringLiteral("approval.comment")), (Json{{"id", "r1"}, {"comments", ""}}));
}

TEST_F(RequestPageTest, EveryFailureOfAnActionIsShownAndNothingIsSentAfterIt)
{
    RequestPage* p = open();
    // The head refuses the decision: its message, and no "Decision recorded".
    head.refuse.insert(QStringLiteral("approval.decide"), QStringLiteral("conflict"));
    click(p->actions()->button(QStringLiteral("approve")));
    EXPECT_EQ(toast(), QStringLiteral("Refused: approval.decide"));
    head.refuse.clear();

    // The user says no to the key prompt: nothing is sent.
    dismissMessages();
    backend.declinePrompt = true;
    // This test has already tried one decision, so it compares with the number before the click
    // instead of with zero.
    const int decided = sentCount(QStringLiteral("approval.decide"));
    click(p->actions()->button(QStringLiteral("approve")));
    EXPECT_EQ(sentCount(QStringLiteral("approval.decide")), decided);
    EXPECT_TRUE(toast().contains(QStringLiteral("declined"))) << toast().toStdString();

    // A command the head refuses.
    head.refuse.insert(QStringLiteral("approval.comment"), QStringLiteral("forbidden"));
    // declinePrompt is still on, yet the comment gets as far as the head's refusal: a command does
    // not go through the key prompt.
    click(p->actions()->button(QStringLiteral("comment")));
    click(find<ui::AppButton>(QStringLiteral("approval-ask-send")));
    EXPECT_EQ(toast(), QStringLiteral("Refused: approval.comment"));
}

TEST_F(RequestPageTest, AFailedLoadShowsTheErrorViewAndTheBackButtonStays)
{
    // The inbox failing fails the whole load, although the request was read.
    head.refuse.insert(QStringLiteral("approval.inbox"), QStringLiteral("failed"));
    // SetUp gives the device a key, and only a device with a key reads the inbox, so this refusal
    // reaches the page's load.
    RequestPage* p = open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->view()->showing(), WatchedView::Showing::error);
    // Unlike a failed action, a failed load shows a general line and not the "Refused:" text of
    // the call.
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("watched-error-line"))->text(), QStringLiteral("Can't reach the head."));
    ASSERT_NE(p->bar()->backButton(), nullptr);
    click(p->bar()->backButton());
    EXPECT_EQ(find<RequestPage>(QStringLiteral("request-page")), nullptr);

    // An answer without its steps.
    head.refuse.clear();
    // The refusal is lifted first, so r2 can fail only by its own answer, which has a request but
    // neither steps nor actions.
    head.requestAnswers.insert(QStringLiteral("r2"), Json{{"request", requestJson(QStringLiteral("r2"), QStringLiteral("person-andi"))}});
    p = open(QStringLiteral("r2"));
    EXPECT_EQ(p->view()->showing(), WatchedView::Showing::error);
}

} // namespace
} // namespace tarvo::approvals::testing
