// Every approval screen at the sizes person mode runs at, in both themes and both languages:
// nothing clipped or overlapping, and pictures in $TARVO_SCREENSHOT_DIR when it is set.
#include "screens_fixture.h"

#include "approvals/screens/approvers_tab.h"
#include "approvals/screens/decision_sheet.h"
#include "approvals/screens/delegates_tab.h"
#include "approvals/screens/flow_editor.h"
#include "approvals/screens/request_page.h"

#include "core/base64.h"

#include <QScrollArea>
#include <QScrollBar>

#include <functional>

namespace tarvo::approvals::testing {
namespace {

// The name ends up in the picture's file name and the size goes to showPage, so the two must agree
// or a picture is filed under the wrong size.
struct PersonSize {
    const char* name;
    QSize size;
};
// Each shoot makes one pass per size and look, so an entry added here lengthens every test below
// and adds a set of pictures.
const PersonSize kPersonSizes[] = {{"1280x800", QSize(1280, 800)}, {"720x560", QSize(720, 560)}};

// Parsed afresh wherever it is needed, for the flows tab as well as the editor, so both show the
// same flow. It fills the optional parts on purpose: a skip condition on the first step (days
// below 2), an escalation on the second, and a rule tied to the second step through its step_id
// (days above 5).
const char* const kFlow = R"({"id":"flow-1","name":"Cuti lebih dari 3 hari","code":"leave_request_1","entity_type":"leave.request",
    "timeout_hours":24,"created_at":"2025-03-01T08:30:00Z",
    "steps":[{"id":"s1","flow_id":"flow-1","step_order":1,"name":"Atasan langsung","approver_type":"user","approver_id":"person-sari",
              "quorum":1,"can_skip":true,"skip_conditions":{"field":"days","operator":"lt","value":2}},
             {"id":"s2","flow_id":"flow-1","step_order":2,"name":"Pemilik","approver_type":"role","approver_role":"owner",
              "escalation":{"approver_type":"role","approver_role":"admin"}}],
    "rules":[{"id":"r1","flow_id":"flow-1","step_id":"s2","name":"x","condition_type":"field_value",
              "condition_config":{"field":"days","operator":"gt","value":5},"action":"require_approver",
              "action_config":{"approver_role":"finance"}}]})";

class Screenshots : public ApprovalScreenTest {
protected:
    void SetUp() override
    {
        ApprovalScreenTest::SetUp();
        beOwner(true);
        // r1 to r5 carry one status each: in progress, pending, approved, rejected and expired.
        // Their metadata differs too. This one mixes a number, a long sentence and a boolean, so
        // the layout check meets a text that is hard to fit.
        Json r1 = requestJson(QStringLiteral("r1"), QStringLiteral("person-andi"), QStringLiteral("in_progress"),
                              Json{{"days", 3}, {"reason", "Acara pernikahan saudara di Yogyakarta, berangkat Kamis sore dan kembali Senin pagi"}, {"paid", true}});
        r1["notes"] = "Mohon disetujui sebelum Jumat";
        Json r2 = requestJson(QStringLiteral("r2"), QStringLiteral("person-sari"), QStringLiteral("pending"),
                              Json{{"amount", 1250000}, {"category", "Transport"}});
        r2["entity_type"] = "expense.claim";
        // Empty metadata: the row has to read well with no details to show.
        Json r3 = requestJson(QStringLiteral("r3"), QStringLiteral("person-budi"), QStringLiteral("approved"), Json::object());
        r3["entity_type"] = "pos.saveProduct";
        // The requester is not a "person-" id here, unlike in the other requests, so the list also
        // has to name such a requester.
        Json r4 = requestJson(QStringLiteral("r4"), QStringLiteral("head-main"), QStringLiteral("rejected"));
        Json r5 = requestJson(QStringLiteral("r5"), QStringLiteral("person-andi"), QStringLiteral("expired"));
        // This same step goes into the inbox and into the answer for r1, so the list and the
        // request page agree on what is waiting.
        Json s1 = stepJson(QStringLiteral("s1"), QStringLiteral("r1"), 1, QStringLiteral("person-owner"));
        s1["name"] = "Pemilik";
        head.inbox = Json::array({Json{{"request", r1}, {"step", s1}},
                                  Json{{"request", r2}, {"step", stepJson(QStringLiteral("s2"), QStringLiteral("r2"), 1, QStringLiteral("person-owner"))}}});
        head.requests = Json::array({r1, r2, r3, r4, r5});
        // The second flow is the sparse case beside kFlow: inactive, with neither steps nor rules.
        head.flows = Json::array({json::parse(std::string_view(kFlow)),
                                  Json{{"id", "flow-2"}, {"name", "Perubahan produk"}, {"code", "pos_1"}, {"entity_type", "pos.saveProduct"},
                                       {"is_active", false}, {"created_at", "2025-03-01T08:30:00Z"}}});
        // The fixture's clock stands at 7 March 2025, so d1 (7 to 14 March) has begun while d2
        // (April) has yet to. d1 names no flow; d2 is limited to flow-1, the id used in kFlow, and
        // gives no reason.
        head.delegates = Json::array(
            {Json{{"id", "d1"}, {"delegator_id", "person-owner"}, {"delegate_id", "person-sari"}, {"valid_from", "2025-03-07"},
                  {"valid_until", "2025-03-14"}, {"reason", "Cuti ke luar kota"}, {"created_at", "2025-03-07T01:00:00Z"}},
             Json{{"id", "d2"}, {"delegator_id", "person-owner"}, {"delegate_id", "person-andi"}, {"flow_id", "flow-1"},
                  {"valid_from", "2025-04-01"}, {"valid_until", "2025-04-30"}, {"created_at", "2025-03-07T01:00:00Z"}}});
        const QString key = base64::encodeUrl(sync::P256SoftwareKey::generate(QStringLiteral("phone-dewi")).publicKey());
        // One ask brings the roles it wants and the other has none, so both forms of the row
        // appear.
        head.asks = Json::array({Json{{"name", "Dewi Lestari"}, {"device", "phone-dewi-7f3a"}, {"key", key},
                                      {"roles", Json::array({"admin", "finance"})}},
                                 Json{{"name", "Tablet gudang"}, {"device", "tablet-gudang-01"}, {"key", key}}});
        // The first step is in progress and the second still pending, matching a request that
        // stands at step 1 of 2.
        Json steps = Json::array({s1, stepJson(QStringLiteral("s1b"), QStringLiteral("r1"), 2, QStringLiteral("person-sari"), QStringLiteral("pending"))});
        // One entry without a comment and one with, since the two take different room in the
        // history.
        Json history = Json::array({Json{{"id", "a1"}, {"request_id", "r1"}, {"action", "submitted"}, {"actor_id", "person-andi"},
                                         {"created_at", "2025-03-06T02:15:00.000Z"}},
                                    Json{{"id", "a2"}, {"request_id", "r1"}, {"action", "commented"}, {"actor_id", "person-sari"},
                                         {"comments", "Sudah saya cek jadwalnya, aman."}, {"created_at", "2025-03-06T03:40:00.000Z"}}});
        head.requestAnswers.insert(QStringLiteral("r1"), Json{{"request", r1}, {"steps", steps}, {"actions", history}});
        // Changed only after the answer for r1 was stored, so that one keeps person-andi as its
        // requester. The copy stored under "r-own" belongs to the owner, but the request inside it
        // still has the id r1.
        r1["requester_id"] = "person-owner";
        head.requestAnswers.insert(QStringLiteral("r-own"), Json{{"request", r1}, {"steps", steps}, {"actions", history}});
    }

    // Shows each screen at every size and look, checks its layout, that its text reads well and
    // that the named controls show whole, and keeps its picture.
    void shoot(const QString& name, const std::function<QWidget*()>& open, const QStringList& mustShow = {})
    {
        for (const PersonSize& size : kPersonSizes) {
            for (const tarvo::testing::TillLook& look : tarvo::testing::kTillLooks) {
                // For "flow-editor" at the small size this gives "flow-editor-720x560" followed by
                // the look's suffix. Names passed to shoot must therefore differ, or a later
                // picture takes the place of an earlier one.
                const QString picture = name + QLatin1Char('-') + QString::fromLatin1(size.name) + QString::fromLatin1(look.suffix);
                SCOPED_TRACE(picture.toStdString());
                // Set before showPage so that the page is built in this look's language, and held
                // until the end of the pass so that the checks and the picture see it too.
                LanguageScope language(look.language);
                showPage(size.size, look.brightness);
                // Called once per pass, after the new page exists: openers reach it through page,
                // scope() and find(), and must not keep a widget from an earlier pass.
                QWidget* shown = open();
                // A null means the opener did not find its screen visible. The assertion leaves
                // shoot only, so the remaining sizes and looks are skipped while the test carries
                // on after the call.
                ASSERT_NE(shown, nullptr);
                settle();
                // Problems from both checks are gathered first, so one failure lists everything
                // wrong with the picture. It is an expectation, not an assertion, so the picture
                // is still kept for looking at.
                QStringList problems = tarvo::testing::layoutProblems(m_page->window());
                problems += tarvo::testing::readAndReachProblems(m_page->window(), m_page->render(), mustShow);
                EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
                m_page->saveIfAsked(picture);
                // A snackbar or toast raised in this pass must not turn up in the next picture.
                dismissMessages();
            }
        }
    }

    // Works on the page of the current pass and settles before handing back the body, so that the
    // tab has had its turn to load and lay out.
    QWidget* tab(ApprovalTab t)
    {
        page->selectTab(t);
        settle();
        return page->tabBody(t);
    }
};

TEST_F(Screenshots, ApprovalsPageTabs)
{
    for (ApprovalTab t : {ApprovalTab::inbox, ApprovalTab::requests, ApprovalTab::flows, ApprovalTab::delegates, ApprovalTab::approvers}) {
        // Indexed by the enum's value, so the names must stand in the order of ApprovalTab's
        // values.
        const QStringList names{"inbox", "requests", "flows", "delegates", "approvers"};
        shoot(QStringLiteral("approvals-") + names.at(static_cast<int>(t)), [this, t] { return tab(t); });
    }
}

TEST_F(Screenshots, InboxAndRequestsWithNoneOneAndAThousandRows)
{
    const QStringList states{"pending", "in_progress", "approved", "rejected", "expired"};
    // Empty, single and long lists: the empty state, a lone row, and scrolling with many rows.
    for (const int count : {0, 1, 1000}) {
        Json inbox = Json::array();
        Json requests = Json::array();
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("r%1").arg(i);
            // Status and days both repeat every five rows: row 7 is "approved" (7 % 5 = 2) with 3
            // days (1 + 2).
            Json request = requestJson(id, QStringLiteral("person-andi"), states.at(i % states.size()),
                                       Json{{"days", 1 + i % 5}, {"reason", "Keperluan keluarga nomor " + std::to_string(i)}});
            requests.push_back(request);
            inbox.push_back(Json{{"request", request}, {"step", stepJson(QStringLiteral("s%1").arg(i), id, 1, QStringLiteral("person-owner"))}});
        }
        // Set before the shots, since each pass builds a new page that asks the head again.
        head.inbox = inbox;
        head.requests = requests;
        const QString rows = QStringLiteral("-rows-%1").arg(count);
        shoot(QStringLiteral("approvals-inbox") + rows, [this] { return tab(ApprovalTab::inbox); });
        shoot(QStringLiteral("approvals-requests") + rows, [this] { return tab(ApprovalTab::requests); });
    }
}

TEST_F(Screenshots, WithoutAnApprovalKey)
{
    // Replaces the owner with a key that SetUp made the device.
    beMember(false, QStringLiteral("person-andi"));
    shoot(QStringLiteral("approvals-member-no-key"), [this] { return tab(ApprovalTab::requests); });
    head.requests = Json::array();
    shoot(QStringLiteral("approvals-member-empty"), [this] { return tab(ApprovalTab::requests); });
    // Comes last because the refusal stays in place for the rest of the test. The opener returns
    // the page itself and selects no tab, since the picture is of the page when this call fails.
    head.refuse.insert(QStringLiteral("approval.actions"), QStringLiteral("failed"));
    shoot(QStringLiteral("approvals-unreachable"), [this] { return page; });
}

TEST_F(Screenshots, RequestPage)
{
    shoot(QStringLiteral("request-page"), [this]() -> QWidget* {
        // The page is pushed inside the section's scope, as the app would open it, and reads the
        // answer stored under r1. find() sees visible widgets only, so a page that failed to open
        // gives null and fails the pass.
        scope().push(inSection<RequestPage>(scope(), QStringLiteral("r1")));
        settle();
        return find<RequestPage>(QStringLiteral("request-page"));
    }, {QStringLiteral("request-approve")});
    // The requester who also decides: every button of the bar.
    shoot(QStringLiteral("request-page-all-actions"), [this]() -> QWidget* {
        // Points the first waiting step at "r-own", whose requester is the owner, so one person
        // may both decide and cancel. The change outlasts the pass, which is why this shot follows
        // the one of r1.
        head.inbox[0]["step"]["request_id"] = "r-own";
        scope().push(inSection<RequestPage>(scope(), QStringLiteral("r-own")));
        settle();
        return find<RequestPage>(QStringLiteral("request-page"));
    }, {QStringLiteral("request-approve"), QStringLiteral("request-cancel")});
}

TEST_F(Screenshots, FlowEditor)
{
    shoot(QStringLiteral("flow-editor"), [this]() -> QWidget* {
        // An optional that holds a flow opens it for editing; the empty one further down starts a
        // new flow.
        scope().push(inSection<FlowEditor>(scope(), std::optional<ApprovalFlow>(ApprovalFlow::fromJson(json::parse(std::string_view(kFlow))))));
        settle();
        return find<FlowEditor>(QStringLiteral("flow-editor"));
    }, {QStringLiteral("flow-save"), QStringLiteral("flow-name")});
    // Its steps and rules, further down the page.
    shoot(QStringLiteral("flow-editor-steps"), [this]() -> QWidget* {
        scope().push(inSection<FlowEditor>(scope(), std::optional<ApprovalFlow>(ApprovalFlow::fromJson(json::parse(std::string_view(kFlow))))));
        settle();
        auto* scroll = find<QScrollArea>(QStringLiteral("flow-scroll"));
        // The scroll bar's maximum is only right once the editor is laid out, so this has to
        // follow settle(). No control is required by name here, since the top of the form may have
        // scrolled away.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        return find<FlowEditor>(QStringLiteral("flow-editor"));
    });
    shoot(QStringLiteral("flow-editor-new"), [this]() -> QWidget* {
        scope().push(inSection<FlowEditor>(scope(), std::optional<ApprovalFlow>()));
        settle();
        return find<FlowEditor>(QStringLiteral("flow-editor"));
    });
}

TEST_F(Screenshots, DecisionSheetAndDialogs)
{
    // Lives outside the opener because a sheet's task ends only when its window goes, and that
    // happens in the next pass.
    std::optional<QCoro::Task<std::optional<DecisionChoice>>> sheet;
    shoot(QStringLiteral("decision-sheet"), [this, &sheet]() -> QWidget* {
        const PendingDecision pending = runTask(PendingDecision::read(&backend, QStringLiteral("r1")));
        // By now showPage has replaced the previous window, so the earlier task can finish without
        // a choice. It is awaited here, before emplace would destroy it.
        if (sheet) {
            EXPECT_EQ(runTask(std::move(*sheet)), std::nullopt); // dismissed with its window
        }
        sheet.emplace(showDecisionSheet(page, pending, ApprovalActionType::rejected, QStringLiteral("Terlalu lama")));
        settle();
        return find<DecisionSheet>(QStringLiteral("decision-sheet"));
    }, {QStringLiteral("decision-confirm"), QStringLiteral("decision-comment")});
    // No further pass takes the last window away, so it is closed by hand. Otherwise the wait
    // below would be for a choice nobody makes.
    m_page.reset();
    EXPECT_EQ(runTask(std::move(*sheet)), std::nullopt);
    shoot(QStringLiteral("delegate-dialog"), [this]() -> QWidget* {
        tab(ApprovalTab::delegates);
        // The dialog opens from the tab's own button, so this also proves that the button is
        // visible and leads there.
        click(find<QWidget>(QStringLiteral("approval-name-delegate")));
        return find<DelegateDialog>(QStringLiteral("delegate-dialog"));
    }, {QStringLiteral("delegate-save")});
    shoot(QStringLiteral("certify-dialog"), [this]() -> QWidget* {
        tab(ApprovalTab::approvers);
        click(find<ui::AppButton>(QStringLiteral("approver-make")));
        return find<CertifyDialog>(QStringLiteral("certify-dialog"));
    }, {QStringLiteral("certify-save"), QStringLiteral("certify-roles")});
}

} // namespace
} // namespace tarvo::approvals::testing
