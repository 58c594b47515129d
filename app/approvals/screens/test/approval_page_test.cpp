// The approvals page: its tabs by key and role, its lookup, and the lists of its tabs.
#include "screens_fixture.h"

#include "approvals/phone_backend.h"
#include "approvals/screens/approval_widgets.h"
#include "approvals/screens/flow_editor.h"
#include "approvals/screens/request_page.h"
#include "approvals/screens/request_tile.h"

#include "head_link/head_link.h"
#include "testing/device_keys/fake_platform.h"
#include "testing/device_keys/software_key_store.h"
#include "ui/app_field.h"
#include "ui/app_segmented.h"
#include "ui/app_text.h"
#include "ui/section_navigator.h"
#include "ui/tile_list_view.h"
#include "ui/watched.h"

namespace tarvo::approvals::testing {
namespace {

using ui::WatchedView;

// Joins the labels in the language in force, so one comparison checks which tabs there are, their
// order and their words.
QString tabsText(const QList<ApprovalTab>& tabs)
{
    QStringList labels;
    for (ApprovalTab tab : tabs)
        labels.append(tabLabel(tab));
    return labels.join(QLatin1Char(','));
}

// Runs against PhoneApprovalBackend and not the fixture's fake port, so the role and the key come
// from an enrolment. In the table a held key adds the inbox and the delegates, the owner's role
// adds the flows and the approvers, and the requests tab is always there: an owner with a key has
// five tabs, a member without one has one.
TEST(ApprovalTabs, FollowTheApprovalKeyAndTheDevicesRole)
{
    // The key as the device holds it: none, an approval certificate but no key store (a platform
    // without hardware keys), or both.
    enum class Key { none, certificateOnly, held };
    struct Case {
        sync::DeviceRole role;
        Key key;
        const char* english;
        const char* indonesian;
        bool mine;
    };
    // The certificateOnly rows expect the same tabs as the rows with no key at all, so a
    // certificate without a key store counts as no key. `mine` is true just in the rows where a
    // device other than an owner's holds the key.
    const Case cases[] = {
        {sync::DeviceRole::Owner, Key::held, "Inbox,Requests,Flows,Delegates,Approvers", "Masuk,Permintaan,Alur,Wakil,Penyetuju", false},
        {sync::DeviceRole::Owner, Key::certificateOnly, "Requests,Flows,Approvers", "Permintaan,Alur,Penyetuju", false},
        {sync::DeviceRole::Owner, Key::none, "Requests,Flows,Approvers", "Permintaan,Alur,Penyetuju", false},
        {sync::DeviceRole::Admin, Key::held, "Inbox,Requests,Delegates", "Masuk,Permintaan,Wakil", true},
        {sync::DeviceRole::Admin, Key::none, "Requests", "Permintaan", false},
        {sync::DeviceRole::Member, Key::held, "Inbox,Requests,Delegates", "Masuk,Permintaan,Wakil", true},
        {sync::DeviceRole::Member, Key::certificateOnly, "Requests", "Permintaan", false},
        {sync::DeviceRole::Member, Key::none, "Requests", "Permintaan", false},
        {sync::DeviceRole::Staff, Key::held, "Inbox,Requests,Delegates", "Masuk,Permintaan,Wakil", true},
    };
    tarvo::testing::EnrolCompany company;
    for (const Case& c : cases) {
        SCOPED_TRACE(deviceRoleName(c.role).toStdString() + " key " + std::to_string(int(c.key)));
        // Declared before `store`, which is built on it, so that it is destroyed after it.
        FakePlatform platform;
        std::unique_ptr<SoftwareKeyStorePlatform> store;
        std::shared_ptr<const device_keys::HardwareApprovalKeys> keys;
        const auto deviceKey = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("phone-1")));
        std::optional<sync::ApprovalCertificate> approval;
        // Two of the three key states get a certificate; only `held` gets a key store as well, in
        // the next step.
        if (c.key != Key::none)
            approval = company.approvalFor(QStringLiteral("phone-1"), deviceKey->publicKey());
        if (c.key == Key::held) {
            store = std::make_unique<SoftwareKeyStorePlatform>(platform);
            keys = std::make_shared<const device_keys::HardwareApprovalKeys>(platform.keys());
        }
        // Filled by position: the approval certificate is the sixth value and is empty for
        // Key::none.
        const head_link::DeviceEnrolment enrolment{
            company.chainFor(QStringLiteral("phone-1"), deviceKey->publicKey(), c.role, std::nullopt, QStringLiteral("person-1")),
            company.anchor(), company.secret(), {}, std::nullopt, approval, std::nullopt, std::nullopt};
        auto link = std::make_shared<head_link::ShellLink>(std::make_shared<head_link::HeadLink>(deviceKey, enrolment),
                                                           [](const head_link::DeviceEnrolment&) {});
        const PhoneApprovalBackend port(enrolment, link, keys);
        {
            // Each language has a block of its own, so the first scope has ended before the second
            // begins. The tabs are asked for again in each, because the labels follow the
            // language.
            LanguageScope english(Language::English);
            EXPECT_EQ(tabsText(approvalTabs(port)), QString::fromLatin1(c.english));
        }
        {
            LanguageScope indonesian(Language::Indonesian);
            EXPECT_EQ(tabsText(approvalTabs(port)), QString::fromLatin1(c.indonesian));
        }
        EXPECT_EQ(requestsMine(port), c.mine);
        // Closed at the end of each case, while the port and the keys made for it still exist.
        runTask(link->close());
    }
}

// A missing bar gives "(no tabs)" and not an empty list, so a failed comparison tells that the
// widget wasn't there.
QStringList segments(ui::AppSegmented* bar)
{
    return bar ? bar->segments() : QStringList{QStringLiteral("(no tabs)")};
}

class ApprovalPageTest : public ApprovalScreenTest {
protected:
    // Searches the selected tab's body and not the whole page, because the inbox and the requests
    // tab give their lists the same object name. Null when the tab has no body or shows no list.
    ui::TileListView* requestList() const
    {
        QWidget* body = page->tabBody(page->selectedTab());
        return body ? body->findChild<ui::TileListView*>(QStringLiteral("approval-request-list")) : nullptr;
    }
    // Reads the row from the model, not from what is painted. A role that isn't set gives an empty
    // text, so a wrong role shows up as a failed comparison. Check the row count before calling
    // it.
    QString dataOf(ui::TileListView* list, int row, int role) const
    {
        return list->keyedModel()->data(list->keyedModel()->index(row), role).toString();
    }
};

// Four combinations of role and key, each in both languages, make eight pages. Where the test of
// approvalTabs checks the rule alone, this one checks what the page shows and which calls it
// sends.
TEST_F(ApprovalPageTest, ShowsTheTabsOfTheDeviceAndAsksForTheRequestsItMaySee)
{
    struct Case {
        bool owner;
        bool key;
        QStringList english;
        QStringList indonesian;
        bool mine;
    };
    const Case cases[] = {
        {true, true, {"Inbox", "Requests", "Flows", "Delegates", "Approvers"}, {"Masuk", "Permintaan", "Alur", "Wakil", "Penyetuju"}, false},
        {true, false, {"Requests", "Flows", "Approvers"}, {"Permintaan", "Alur", "Penyetuju"}, false},
        {false, true, {"Inbox", "Requests", "Delegates"}, {"Masuk", "Permintaan", "Wakil"}, true},
        {false, false, {"Requests"}, {"Permintaan"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.owner ? "owner" : "member") + (c.key ? " with a key" : " without a key"));
        c.owner ? beOwner(c.key) : beMember(c.key);
        for (Language language : {Language::English, Language::Indonesian}) {
            LanguageScope scope(language);
            // Cleared before the page is shown, so that lastSent and sentCount below see the calls
            // of this page and not those of the round before.
            backend.sent.clear();
            showPage();
            EXPECT_EQ(find<ui::AppText>(QStringLiteral("app-bar-title"))->text(),
                      language == Language::English ? QStringLiteral("Approvals") : QStringLiteral("Persetujuan"));
            EXPECT_EQ(segments(find<ui::AppSegmented>(QStringLiteral("approval-tabs"))),
                      language == Language::English ? c.english : c.indonesian);
            // The first tab is the one shown.
            EXPECT_EQ(page->selectedTab(), page->tabs().front());
            // With a key the page opens on the inbox, so the requests tab has to be chosen.
            // Without a key it is the first tab already and the call changes nothing.
            page->selectTab(ApprovalTab::requests);
            settle();
            ASSERT_TRUE(lastSent(QStringLiteral("approval.requests")).has_value());
            // The arguments are compared whole, so an extra field would fail the test as well as a
            // wrong "mine".
            EXPECT_EQ(*lastSent(QStringLiteral("approval.requests")), (Json{{"mine", c.mine}}));
            // Without an approval key the requests tab says where requests are decided.
            auto* elsewhere = find<ui::AppText>(QStringLiteral("approval-decided-elsewhere"));
            // With a key the notice may be missing or merely hidden; both count as not shown.
            EXPECT_EQ(elsewhere != nullptr && elsewhere->isVisibleTo(page), !c.key);
            if (elsewhere && language == Language::English) {
                EXPECT_EQ(elsewhere->text(), QStringLiteral("This device holds no approval key, so requests aren't decided here: an "
                                                            "approver decides them on a phone with an approval key, or in the back office."));
            }
            // The flows' names are read for owners and key holders only.
            EXPECT_EQ(sentCount(QStringLiteral("approval.flows")) > 0, c.owner || c.key);
        }
    }
}

// Refuses one of the reads that make up the lookup. That alone must keep back the tabs, since the
// whole page is drawn from a complete lookup.
TEST_F(ApprovalPageTest, TheWholePageWaitsForTheLookupAndOffersToTryAgainWhenItFails)
{
    beOwner(true);
    head.refuse.insert(QStringLiteral("approval.approvers"), QStringLiteral("failed"));
    showPage();
    EXPECT_EQ(page->view()->showing(), WatchedView::Showing::error);
    // No answer in time on an open session: nothing brings another read by itself, so the line
    // promises none ("Try again" does).
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("watched-error-line"))->text(), QStringLiteral("Can't reach the head."));
    EXPECT_EQ(find<ui::AppSegmented>(QStringLiteral("approval-tabs")), nullptr);
    EXPECT_TRUE(page->tabs().isEmpty());

    // The head answers again from here on, and the press on "Try again" starts the read that
    // brings the five tabs of an owner with a key.
    head.refuse.clear();
    click(find<ui::AppButton>(QStringLiteral("watched-try-again")));
    EXPECT_EQ(page->view()->showing(), WatchedView::Showing::content);
    EXPECT_EQ(page->tabs().size(), 5);
}

// Each row pairs another status with a requester. Sari and Andi are named as approvers, Budi
// through the people list, and "head-main" and "system" have words of their own.
TEST_F(ApprovalPageTest, RequestLinesShowTheKindItsFactsWhoAskedAndTheStatus)
{
    beMember(false);
    // The order of the requests is the order of the rows below. r2 gets an empty object for its
    // facts and, further down, an unknown kind, so its summary is empty and its subtitle is the
    // requester alone, with no separator in front.
    head.requests = Json::array({requestJson(QStringLiteral("r1"), QStringLiteral("person-sari")),
                                 requestJson(QStringLiteral("r2"), QStringLiteral("person-budi"), QStringLiteral("approved"), Json::object()),
                                 requestJson(QStringLiteral("r3"), QStringLiteral("head-main"), QStringLiteral("rejected")),
                                 requestJson(QStringLiteral("r4"), QStringLiteral("system"), QStringLiteral("cancelled")),
                                 requestJson(QStringLiteral("r5"), QStringLiteral("person-andi"), QStringLiteral("expired"))});
    head.requests[1]["entity_type"] = "stock.move"; // a kind the lookup does not know
    // A requester who is no approver reads by the name the company's people list gives.
    backend.people.insert(QStringLiteral("person-budi"), QStringLiteral("Budi Santoso"));
    showPage();
    ui::TileListView* list = requestList();
    ASSERT_NE(list, nullptr);
    // An assertion and not an expectation, because the loop below reads five rows without checking
    // again.
    ASSERT_EQ(list->keyedModel()->rowCount(), 5);
    struct Line {
        const char* title;
        const char* subtitle;
        const char* icon;
        const char* status;
    };
    const Line lines[] = {
        {"Leave", "Days: 3, Reason: Family \u00B7 From Sari", "hourglass_top", "In progress"},
        {"stock.move", "From Budi Santoso", "check_circle_outline", "Approved"},
        {"Leave", "Days: 3, Reason: Family \u00B7 From Head", "cancel_outlined", "Rejected"},
        {"Leave", "Days: 3, Reason: Family \u00B7 From System", "remove_circle_outline", "Cancelled"},
        {"Leave", "Days: 3, Reason: Family \u00B7 From Andi", "timer_off_outlined", "Expired"},
    };
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(dataOf(list, row, Qt::DisplayRole), QString::fromUtf8(lines[row].title));
        // The subtitle holds a middle dot, which is two bytes in UTF-8, so it has to be read as
        // UTF-8. The icon names and status words are plain ASCII, for which Latin-1 gives the same
        // result.
        EXPECT_EQ(dataOf(list, row, ui::TileSubtitleRole), QString::fromUtf8(lines[row].subtitle));
        EXPECT_EQ(dataOf(list, row, ui::TileIconRole), QString::fromLatin1(lines[row].icon));
        EXPECT_EQ(dataOf(list, row, ui::TileTrailingRole), QString::fromLatin1(lines[row].status));
    }

    // A tap opens the request page for that request, over the section.
    head.requestAnswers.insert(QStringLiteral("r1"), Json{{"request", head.requests[0]}, {"steps", Json::array()}, {"actions", Json::array()}});
    list->setFocus();
    list->setCurrentIndex(list->keyedModel()->index(0));
    // Return on the current row opens it here in place of a tap, which is why the focus and the
    // current index are set first.
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    auto* opened = find<RequestPage>(QStringLiteral("request-page"));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->requestId(), QStringLiteral("r1"));
    EXPECT_EQ(opened->bar()->title(), QStringLiteral("Leave"));
}

// The people list is an extra: when it is refused the lookup must still load. Sari keeps her name
// because she is an approver, while Budi, who isn't one, shows as the bare id "person-budi".
TEST_F(ApprovalPageTest, ADeviceThatMayNotReadThePeopleListStillShowsItsRequests)
{
    beMember(false);
    backend.peopleRefused = true;
    head.requests = Json::array({requestJson(QStringLiteral("r1"), QStringLiteral("person-sari")),
                                 requestJson(QStringLiteral("r2"), QStringLiteral("person-budi"))});
    showPage();
    ui::TileListView* list = requestList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->keyedModel()->rowCount(), 2);
    EXPECT_EQ(dataOf(list, 0, ui::TileSubtitleRole), QStringLiteral("Days: 3, Reason: Family \u00B7 From Sari"));
    EXPECT_EQ(dataOf(list, 1, ui::TileSubtitleRole), QStringLiteral("Days: 3, Reason: Family \u00B7 From person-budi"));
}

// Goes beyond the six request statuses: "delegated" and "skipped" are known words too, and
// "on_hold" has no text in either language, so it must come back as it went in.
TEST(RequestStatus, WordsOfEveryStatus)
{
    struct Case {
        const char* wire;
        const char* english;
        const char* indonesian;
    };
    const Case cases[] = {
        {"pending", "Pending", "Menunggu"},       {"in_progress", "In progress", "Diproses"}, {"approved", "Approved", "Disetujui"},
        {"rejected", "Rejected", "Ditolak"},      {"cancelled", "Cancelled", "Dibatalkan"},   {"expired", "Expired", "Kedaluwarsa"},
        {"delegated", "Delegated", "Diwakilkan"}, {"skipped", "Skipped", "Dilewati"},         {"on_hold", "on_hold", "on_hold"},
    };
    for (const Case& c : cases) {
        LanguageScope english(Language::English);
        EXPECT_EQ(statusLabel(QString::fromLatin1(c.wire)), QString::fromLatin1(c.english));
        // Opened while the English scope still exists; the newer one is in force until the end of
        // the round, and the two are then undone in reverse order.
        LanguageScope indonesian(Language::Indonesian);
        EXPECT_EQ(statusLabel(QString::fromLatin1(c.wire)), QString::fromLatin1(c.indonesian));
    }
    // The two open statuses differ in their words but share one icon.
    EXPECT_EQ(statusIcon(ApprovalRequestStatus::pending), statusIcon(ApprovalRequestStatus::inProgress));
}

// The wrong answer is set before the page is shown, yet the inbox comes up as usual, because
// neither the lookup nor the inbox depends on that call. The failure appears only when the
// requests tab is opened.
TEST_F(ApprovalPageTest, EmptyListsSayWhyAndAnAnswerOfTheWrongShapeFailsOnlyItsTab)
{
    beMember(true);
    head.requests = Json{{"not", "a list"}};
    showPage();
    ASSERT_EQ(page->selectedTab(), ApprovalTab::inbox);
    auto* empty = find<ui::AppText>(QStringLiteral("approval-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("Nothing is waiting for your approval."));

    page->selectTab(ApprovalTab::requests);
    settle();
    // In this tab the body is the watched view itself, so the cast also checks what kind of widget
    // the tab holds.
    auto* requests = qobject_cast<WatchedView*>(page->tabBody(ApprovalTab::requests));
    ASSERT_NE(requests, nullptr);
    EXPECT_EQ(requests->showing(), WatchedView::Showing::error);
    // The title and the other tabs stay.
    EXPECT_NE(find<ui::AppSegmented>(QStringLiteral("approval-tabs")), nullptr);

    head.requests = Json::array();
    // The notice alone must take the tab from the error to the content, with no press on "Try
    // again". `requests` is read again afterwards, so the view has to survive the reload.
    backend.notify();
    settle();
    EXPECT_EQ(requests->showing(), WatchedView::Showing::content);
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("approval-empty"))->text(), QStringLiteral("No requests yet."));
    // Nothing was set for the delegates, so this tab shows its own line for an empty list and not
    // that of the requests.
    page->selectTab(ApprovalTab::delegates);
    settle();
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("approval-empty"))->text(), QStringLiteral("You haven't named a delegate yet."));
}

// One notice has to refresh two things that depend on each other: the lookup, which names the
// kinds of change, and the inbox list, which is drawn with those names.
TEST_F(ApprovalPageTest, AChangeNoticeReadsTheLookupAndTheShownListAgain)
{
    beMember(true);
    head.inbox = Json::array({Json{{"request", requestJson(QStringLiteral("r1"), QStringLiteral("person-budi"))},
                                   {"step", stepJson(QStringLiteral("s1"), QStringLiteral("r1"), 1, QStringLiteral("person-sari"))}}});
    showPage();
    // Kept as a shared pointer, so the old lookup stays alive and a new one can't be given its
    // address. That makes the later comparison of pointers reliable.
    const auto lookupBefore = scope().sharedLookup();
    // The same widget is read again after the notice, so the reload must fill this list anew and
    // not replace it.
    ui::TileListView* list = requestList();
    ASSERT_EQ(list->keyedModel()->rowCount(), 1);
    EXPECT_EQ(dataOf(list, 0, Qt::DisplayRole), QStringLiteral("Leave"));

    // The head now knows a kind of change it did not list before, and a request of that kind waits.
    head.actions.push_back(Json{{"method", "stock.move"}, {"label", "Stock move"}, {"context_fields", Json::object()}});
    Json moved = requestJson(QStringLiteral("r2"), QStringLiteral("person-andi"));
    moved["entity_type"] = "stock.move";
    head.inbox.push_back(Json{{"request", moved},
                              {"step", stepJson(QStringLiteral("s2"), QStringLiteral("r2"), 1, QStringLiteral("person-sari"))}});
    // Each read of the lookup asks for "approval.actions" once, so this count tells how often the
    // lookup was read. One notice must add exactly one.
    const int lookupsBefore = sentCount(QStringLiteral("approval.actions"));
    backend.notify({QStringLiteral("approval")});
    settle();
    EXPECT_EQ(sentCount(QStringLiteral("approval.actions")), lookupsBefore + 1);
    EXPECT_NE(scope().sharedLookup(), lookupBefore);
    ASSERT_EQ(list->keyedModel()->rowCount(), 2);
    // A list drawn with the older lookup would show the raw "stock.move" here, so the label proves
    // that the new lookup reached the row.
    EXPECT_EQ(dataOf(list, 1, Qt::DisplayRole), QStringLiteral("Stock move"));
    // The new kind lists no context fields, so the request shows no facts and the subtitle is the
    // requester alone.
    EXPECT_EQ(dataOf(list, 1, ui::TileSubtitleRole), QStringLiteral("From Andi"));
}

// Uses an owner without a key, since the flows tab depends on the role alone.
TEST_F(ApprovalPageTest, FlowLinesAndTheAddFlowButtonWhateverTheListShows)
{
    beOwner(false);
    // The second flow has no "steps" and is marked inactive, which gives "Steps: 0" and "Inactive"
    // below. The first says nothing about being active and counts as active.
    head.flows = Json::array({Json{{"id", "f1"}, {"name", "Leave flow"}, {"code", "leave_1"}, {"entity_type", "leave.request"},
                                   {"created_at", "2025-03-01T08:30:00Z"},
                                   {"steps", Json::array({Json{{"id", "s1"}, {"flow_id", "f1"}, {"step_order", 1}, {"name", "A"},
                                                               {"approver_type", "role"}},
                                                          Json{{"id", "s2"}, {"flow_id", "f1"}, {"step_order", 2}, {"name", "B"},
                                                               {"approver_type", "role"}}})}},
                              Json{{"id", "f2"}, {"name", "Old"}, {"code", "x_1"}, {"entity_type", "leave.request"},
                                   {"is_active", false}, {"created_at", "2025-03-01T08:30:00Z"}}});
    showPage();
    page->selectTab(ApprovalTab::flows);
    settle();
    auto* list = page->tabBody(ApprovalTab::flows)->findChild<ui::TileListView*>(QStringLiteral("approval-flow-list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->keyedModel()->rowCount(), 2);
    EXPECT_EQ(dataOf(list, 0, Qt::DisplayRole), QStringLiteral("Leave flow"));
    EXPECT_EQ(dataOf(list, 0, ui::TileSubtitleRole), QStringLiteral("Leave \u00B7 Steps: 2"));
    EXPECT_EQ(dataOf(list, 0, ui::TileIconRole), QStringLiteral("alt_route"));
    EXPECT_EQ(dataOf(list, 1, ui::TileSubtitleRole), QStringLiteral("Leave \u00B7 Steps: 0 \u00B7 Inactive"));
    EXPECT_EQ(dataOf(list, 1, ui::TileIconRole), QStringLiteral("block"));
    {
        LanguageScope indonesian(Language::Indonesian);
        // The notice makes the rows be drawn again while Indonesian is in force.
        backend.notify();
        settle();
        // The kind of change follows the language too.
        EXPECT_EQ(dataOf(list, 1, ui::TileSubtitleRole), QStringLiteral("Cuti \u00B7 0 langkah \u00B7 Nonaktif"));
    }

    // A tap on a line opens the editor for that flow.
    list->setCurrentIndex(list->keyedModel()->index(1));
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    auto* editor = find<FlowEditor>(QStringLiteral("flow-editor"));
    ASSERT_NE(editor, nullptr);
    // The Indonesian scope has ended by now, so the editor, made after it, has an English title
    // although the rows were last drawn in Indonesian.
    EXPECT_EQ(editor->bar()->title(), QStringLiteral("Edit flow"));
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Old"));
    // Sent to the input inside the name field, so the key has to get from there to the page and
    // close it.
    QTest::keyClick(editor->nameField()->editor(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(find<FlowEditor>(QStringLiteral("flow-editor")), nullptr);

    // While the list fails, "Add flow" still opens the editor for a new flow.
    head.refuse.insert(QStringLiteral("approval.flows"), QStringLiteral("forbidden"));
    backend.notify();
    settle();
    // In this tab the watched view is a child of the body and not the body itself. The button lies
    // outside what fails, so it can still be pressed.
    EXPECT_EQ(qobject_cast<WatchedView*>(page->tabBody(ApprovalTab::flows)->findChild<WatchedView*>())->showing(),
              WatchedView::Showing::error);
    click(find<QWidget>(QStringLiteral("approval-add-flow")));
    editor = find<FlowEditor>(QStringLiteral("flow-editor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isNew());
    EXPECT_EQ(editor->bar()->title(), QStringLiteral("Add flow"));
}

} // namespace
} // namespace tarvo::approvals::testing

namespace tarvo::approvals::testing {
namespace {

// Checks both outcomes of looking up the port: a container without a binding makes the constructor
// throw, and a binding in a child scope is found.
TEST_F(ApprovalPageTest, ThePageFindsThePortTheHostBoundInItsScope)
{
    beMember(true);
    Container unbound;
    try {
        ApprovalPage page(unbound);
        // Reached only when the constructor didn't throw, which would otherwise pass unnoticed.
        ADD_FAILURE() << "a page without a bound port";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The host must override approvalBackendProvider"));
    }
    // The person app binds the port in the section's scope; the page keeps it alive.
    auto port = std::make_shared<FakeApprovalBackend>();
    // Takes the trust anchor and the handler from the fixture, so this second port gets its
    // answers from the same head.
    port->trustAnchor = head.company.anchor();
    port->handler = backend.handler;
    Container root;
    // The cast gives the override a shared pointer to the interface and not to the fake class.
    auto scope = root.child({approvalBackendProvider.overrideWithValue(std::static_pointer_cast<ApprovalBackend>(port))});
    auto* page = new ApprovalPage(*scope);
    // The test gives up its own reference here, so the port now lives by the binding and the page
    // alone.
    port.reset();
    showWidget(page);
    // Only the requests tab is expected: the key that beMember(true) gave belongs to the fixture's
    // port and not to this one.
    EXPECT_EQ(page->tabs(), QList<ApprovalTab>{ApprovalTab::requests});
    EXPECT_EQ(page->view()->showing(), ui::WatchedView::Showing::content);
}

} // namespace
} // namespace tarvo::approvals::testing

namespace tarvo::approvals::testing {
namespace {

// The counterpart of opening a request over the window: with a navigator around the page, the
// request page must go on its stack and leave the window's overlay alone.
TEST_F(ApprovalPageTest, InASectionNavigatorItsPagesGoOnTheNavigator)
{
    beMember(false);
    head.requests = Json::array({requestJson(QStringLiteral("r1"), QStringLiteral("person-andi"))});
    head.requestAnswers.insert(QStringLiteral("r1"), Json{{"request", head.requests[0]}, {"steps", Json::array()}, {"actions", Json::array()}});
    // Built by hand and not with showPage, because the place for pages is chosen when the section
    // is made.
    page = new ApprovalPage(std::make_shared<ApprovalSection>(&backend, PageHost::inSectionNavigator(), clock));
    auto* navigator = new ui::SectionNavigator(page);
    showWidget(navigator);
    // Read back from the navigator, so the pointer is null if the root isn't the approvals page.
    page = qobject_cast<ApprovalPage*>(navigator->root());
    settle();
    ui::TileListView* list = page->tabBody(ApprovalTab::requests)->findChild<ui::TileListView*>(QStringLiteral("approval-request-list"));
    ASSERT_NE(list, nullptr);
    list->setFocus();
    list->setCurrentIndex(list->keyedModel()->index(0));
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    // The root and the request page make a depth of two. No route over the window shows that the
    // fallback wasn't taken.
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_EQ(topRoute(), nullptr);
    auto* request = find<RequestPage>(QStringLiteral("request-page"));
    ASSERT_NE(request, nullptr);
    // The press goes through closePage to the section's PageHost, which finds the scope on top and
    // pops it: the depth goes from 2 back to 1.
    click(request->bar()->backButton());
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(navigator->current(), page);
}

} // namespace
} // namespace tarvo::approvals::testing
