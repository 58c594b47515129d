// The browser sign-in code pages against a head on loopback: the device's own code, and codes asked
// for someone else with their invites, lists brought up to date on the head's changes.
#include "back_office/screens/browser_code_page.h"
#include "back_office/screens/browser_invite_page.h"

#include "core/texts.h"
#include "sync/transport/call_client.h"
#include "testing/back_office/event_wait.h"
#include "testing/run_task.h"
#include "testing/back_office/linked_head.h"
#include "testing/qt_printers.h"
#include "testing/screens/screenshot.h"
#include "ui/app_button.h"
#include "ui/app_select.h"
#include "ui/app_text.h"
#include "ui/list_tile.h"
#include "ui/selectable_text.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::back_office;
using tarvo::testing::ReceivedCall;
using tarvo::testing::waitUntil;

namespace {

// Plays the head through one handler: answer() looks at the fields below for each call, and the
// tests change those fields between calls. The names of all calls are kept in calls, and the asks
// for an invite in full in asks.
class CodePagesTest : public ::testing::Test {
protected:
    CodePagesTest()
    {
        // The expected texts are English unless a test switches the language; the one found here
        // is put back by the destructor.
        languageBefore = currentLanguage();
        setLanguage(Language::English);
        linked.head().setHandler([this](const ReceivedCall& call) { return answer(call); });
    }
    ~CodePagesTest() override
    {
        // A call still under way when a test ends reaches the handler, which writes to the fields
        // below: the link goes while they are there.
        linked.closeLink();
        setLanguage(languageBefore);
    }

    // Answers by method name. A refusal field that is set turns its method into a CallFailed with
    // that text until the test resets it; a method not named here gets a null answer.
    Json answer(const ReceivedCall& call)
    {
        // Noted before the answer is made, so a count taken below includes the call being
        // answered.
        calls.append(call.method);
        if (call.method == QLatin1String("browser.offer")) {
            if (offerRefusal)
                throw sync::CallFailed(QStringLiteral("forbidden"), *offerRefusal);
            // The number of offers so far ends the code: the first is ABCDEFG1 and the second
            // ABCDEFG2, which lets a test tell a new code from the old one.
            return Json{{"code", QStringLiteral("ABCDEFG%1").arg(calls.count(call.method))}, {"expires", "2025-01-05T08:30:00Z"}};
        }
        if (call.method == QLatin1String("people.list")) {
            if (peopleRefusal)
                throw sync::CallFailed(QStringLiteral("forbidden"), *peopleRefusal);
            // Two of the four can be offered. Gone is inactive, and Unsure carries the text "yes"
            // where a boolean belongs, which does not count as active.
            return Json{{"people", Json::array({Json{{"id", "p1"}, {"name", "Budi"}, {"active", true}},
                                                Json{{"id", "p2"}, {"name", "Gone"}, {"active", false}},
                                                Json{{"id", "p3"}, {"name", "Sari"}, {"active", true}},
                                                Json{{"id", "p4"}, {"name", "Unsure"}, {"active", "yes"}}})}};
        }
        if (call.method == QLatin1String("browser.invites")) {
            if (duringInvites) {
                // The hook is emptied before it runs, so it acts during one listing only; the
                // refresh that it causes finds it empty and does not set off another.
                auto during = std::exchange(duringInvites, {});
                during();
            }
            return Json{{"invites", invites}};
        }
        if (call.method == QLatin1String("browser.invitation")) {
            // Handed out once: the invite is gone from the head's list after it.
            const std::string id = call.arguments.at("id").get<std::string>();
            // Builds the list again without the invite that was taken, so a second listing no
            // longer has it and the page cannot fetch its code twice.
            Json left = Json::array();
            for (const Json& invite : invites) {
                if (invite.at("id").get<std::string>() != id)
                    left.push_back(invite);
            }
            invites = left;
            return Json{{"code", "INVITE" + id}, {"expires", "2025-01-05T08:30:00Z"}};
        }
        if (call.method == QLatin1String("browser.invite")) {
            // Recorded before a possible refusal, so refused asks are counted too.
            asks.append(call);
            if (askRefusal)
                throw sync::CallFailed(QStringLiteral("conflict"), *askRefusal);
            return Json::object();
        }
        return nullptr;
    }

    // Searches the page at any depth and gives null when nothing has that name and type. The pages
    // replace widgets as their state changes, so tests look them up again instead of keeping old
    // pointers.
    template <typename W>
    W* find(QWidget* page, const QString& name)
    {
        return page->findChild<W*>(name);
    }

    Language languageBefore = Language::English;
    tarvo::testing::LinkedHead linked;
    QStringList calls;
    // Each refusal holds the text the head gives with it; an empty optional means that the call
    // succeeds.
    std::optional<QString> offerRefusal;
    std::optional<QString> peopleRefusal;
    std::optional<QString> askRefusal;
    Json invites = Json::array();
    // Runs once, while the head is answering browser.invites and the page is still waiting for the
    // list.
    std::function<void()> duringInvites;
    QList<ReceivedCall> asks;
};

} // namespace

// The expiry in UTC is shown in local time: the tests run at Asia/Jakarta (UTC+7).
TEST_F(CodePagesTest, TheOwnCodeAndANewOne)
{
    BrowserCodePage page(linked.sharedLink());
    // The page asks for its first code on its own as it is built, which is why the button starts
    // out disabled.
    auto* newCode = find<ui::AppButton>(&page, QStringLiteral("browser-new-code"));
    ASSERT_NE(newCode, nullptr);
    EXPECT_FALSE(newCode->isEnabled()) << "disabled while the request runs";
    ASSERT_TRUE(waitUntil([&] { return find<ui::SelectableText>(&page, QStringLiteral("browser-code")) != nullptr; }));
    EXPECT_EQ(find<ui::SelectableText>(&page, QStringLiteral("browser-code"))->text(), QStringLiteral("ABCD-EFG1"));
    // The head sends 08:30 UTC; seven hours later on the clock is 15:30.
    EXPECT_EQ(find<ui::AppText>(&page, QStringLiteral("browser-code-validity"))->text(),
              QStringLiteral("One-time use, valid until 15:30."));
    EXPECT_TRUE(newCode->isEnabled());

    QTest::mouseClick(newCode, Qt::LeftButton);
    // Checked before any events are processed: the click itself disables the button and removes
    // the old card.
    EXPECT_FALSE(newCode->isEnabled());
    EXPECT_EQ(find<ui::SelectableText>(&page, QStringLiteral("browser-code")), nullptr) << "the old code is no longer shown";
    ASSERT_TRUE(waitUntil([&] { return find<ui::SelectableText>(&page, QStringLiteral("browser-code")) != nullptr; }));
    EXPECT_EQ(find<ui::SelectableText>(&page, QStringLiteral("browser-code"))->text(), QStringLiteral("ABCD-EFG2"));
    // One offer from building the page and one from the click.
    EXPECT_EQ(calls.count(QStringLiteral("browser.offer")), 2);

    // A refusal is shown in place of the code; New code works again after it.
    offerRefusal = QStringLiteral("Browser sign-in is off");
    QTest::mouseClick(newCode, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return find<ui::AppText>(&page, QStringLiteral("browser-code-error")) != nullptr; }));
    EXPECT_EQ(find<ui::AppText>(&page, QStringLiteral("browser-code-error"))->text(), QStringLiteral("Browser sign-in is off"));
    EXPECT_TRUE(newCode->isEnabled());

    // Takes effect with the next code, whose line is written anew: Indonesian puts a dot in the
    // time, 15.30 in place of 15:30.
    setLanguage(Language::Indonesian);
    offerRefusal.reset();
    QTest::mouseClick(newCode, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return find<ui::AppText>(&page, QStringLiteral("browser-code-validity")) != nullptr; }));
    EXPECT_EQ(find<ui::AppText>(&page, QStringLiteral("browser-code-validity"))->text(),
              QStringLiteral("Sekali pakai, berlaku sampai 15.30."));
}

TEST_F(CodePagesTest, InvitesAndTheirCodes)
{
    invites = Json::array({Json{{"id", "i1"}, {"name", "Budi"}, {"status", "approved"}},
                           Json{{"id", "i2"}, {"name", "Sari"}, {"status", "pending"}},
                           Json{{"id", "i3"}, {"name", "Andi"}, {"status", "refused"}}});
    BrowserInvitePage page(linked.sharedLink());
    // Waits for the code as well as for the end of the refresh, because the code needs a second
    // call, browser.invitation, after the list has come.
    ASSERT_TRUE(waitUntil([&] { return !page.isRefreshing() && !page.codes().isEmpty(); }));

    // The approved invite became a code with its name; the others stay as invites.
    ASSERT_EQ(page.codes().size(), 1);
    EXPECT_EQ(page.codes()[0].name, QStringLiteral("Budi"));
    // The head's INVITEi1 is shown in two groups of four.
    EXPECT_EQ(page.codes()[0].code.shown(), QStringLiteral("INVI-TEi1"));
    EXPECT_EQ(page.invites(), (QList<BrowserInvitePage::Invite>{{"i2", "Sari", "pending"}, {"i3", "Andi", "refused"}}));
    auto* pending = find<ui::ListTile>(&page, QStringLiteral("browser-invite-i2"));
    auto* refused = find<ui::ListTile>(&page, QStringLiteral("browser-invite-i3"));
    ASSERT_TRUE(pending && refused);
    EXPECT_EQ(pending->icon(), QStringLiteral("hourglass_empty"));
    EXPECT_EQ(pending->subtitle(), QStringLiteral("Waiting for the owner's approval…"));
    EXPECT_EQ(refused->icon(), QStringLiteral("block"));
    EXPECT_EQ(refused->subtitle(), QStringLiteral("The owner didn't approve"));
    EXPECT_EQ(find<ui::AppText>(&page, QStringLiteral("browser-code-validity"))->text(),
              QStringLiteral("Hand it over in person; one-time use, valid until 15:30."));

    // Only active people are offered.
    auto* select = find<ui::AppSelect<BrowserInvitePage::Person>>(&page, QStringLiteral("browser-invite-person"));
    // The people are read apart from the invites, so the field may not be there yet. The pointer
    // is assigned inside the condition, so the last try leaves it pointing at the field that was
    // found.
    ASSERT_TRUE(waitUntil([&] { return (select = find<ui::AppSelect<BrowserInvitePage::Person>>(&page, QStringLiteral("browser-invite-person"))); }));
    EXPECT_EQ(select->options(), (std::vector<BrowserInvitePage::Person>{{"p1", "Budi"}, {"p3", "Sari"}}));

    // The code handed out once stays while the page lives, also when the head lists it no more.
    invites = Json::array({Json{{"id", "i2"}, {"name", "Sari"}, {"status", "pending"}}});
    linked.head().pushChanged({QStringLiteral("approval")});
    // The page held two invites, i2 and i3, and the head now lists one, so the drop to one shows
    // that the refresh has run.
    ASSERT_TRUE(waitUntil([&] { return page.invites().size() == 1 && !page.isRefreshing(); }));
    // The new list has no approved invite, yet Budi's code is still there: it can't be fetched
    // again, so a refresh must not drop it.
    EXPECT_EQ(page.codes().size(), 1);
}

TEST_F(CodePagesTest, ChangesDuringARefreshCostOneMoreRun)
{
    BrowserInvitePage page(linked.sharedLink());
    ASSERT_TRUE(waitUntil([&] { return calls.contains(QStringLiteral("browser.invites")) && !page.isRefreshing(); }));
    // Lets any runs left over from the start finish, so that the count taken next stays still
    // until the test causes more.
    tarvo::testing::settle();
    const int before = page.refreshRuns();

    // The head sends two notices while it lists the invites.
    duringInvites = [this] {
        // Both notices go out before the list is answered, so they reach the page while its run is
        // still under way.
        linked.head().pushChanged({QStringLiteral("notices")});
        linked.head().pushChanged({QStringLiteral("approval")});
    };
    linked.head().pushChanged({QStringLiteral("approval")});
    // Three notices give two runs: one for the notice that started it, and one more for the two
    // that came meanwhile. Counted from 1, the runs would end at 3.
    ASSERT_TRUE(waitUntil([&] { return page.refreshRuns() == before + 2 && !page.isRefreshing(); }));
    tarvo::testing::settle();
    // Checked again after settling, because the wait above would also pass just before an unwanted
    // third run.
    EXPECT_EQ(page.refreshRuns(), before + 2);
    // A change of another topic brings nothing.
    linked.head().pushChanged({QStringLiteral("leave")});
    tarvo::testing::settle();
    EXPECT_EQ(page.refreshRuns(), before + 2);
}

TEST_F(CodePagesTest, AskingForSomeoneElse)
{
    BrowserInvitePage page(linked.sharedLink());
    ASSERT_TRUE(waitUntil([&] { return find<ui::AppSelect<BrowserInvitePage::Person>>(&page, QStringLiteral("browser-invite-person")); }));
    askRefusal = QStringLiteral("An invite for Budi is waiting already");
    page.ask(QStringLiteral("p1"));
    // Both checks come before any events are processed, so the ask must mark itself and disable
    // the field at once; that keeps a second ask from being chosen meanwhile.
    EXPECT_TRUE(page.isAsking());
    EXPECT_FALSE(find<QWidget>(&page, QStringLiteral("browser-invite-person"))->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !page.isAsking(); }));
    ASSERT_EQ(asks.size(), 1);
    // The ask must go as a command and carry only the person's id.
    EXPECT_TRUE(asks[0].isCommand);
    EXPECT_EQ(asks[0].arguments, Json({{"person", "p1"}}));
    // The head's text alone is shown here, without the code "conflict".
    EXPECT_EQ(page.error(), QStringLiteral("An invite for Budi is waiting already"));
    EXPECT_EQ(find<ui::AppText>(&page, QStringLiteral("browser-invite-error"))->text(), *page.error());
    EXPECT_TRUE(find<QWidget>(&page, QStringLiteral("browser-invite-person"))->isEnabled());

    // The next ask clears the error and brings the lists up to date.
    askRefusal.reset();
    // The fake head does not add an invite when asked, so the test sets what the next listing
    // gives.
    invites = Json::array({Json{{"id", "i9"}, {"name", "Budi"}, {"status", "pending"}}});
    page.ask(QStringLiteral("p1"));
    // Cleared when the ask starts, not when its answer comes.
    EXPECT_FALSE(page.error());
    // No notice was pushed, so the new invite can only have come from the refresh that follows an
    // ask.
    ASSERT_TRUE(waitUntil([&] { return !page.isAsking() && page.invites().size() == 1; }));
    EXPECT_FALSE(page.error());
}

TEST_F(CodePagesTest, APeopleListThatFailsIsShownInPlaceOfTheField)
{
    peopleRefusal = QStringLiteral("Owners only");
    BrowserInvitePage page(linked.sharedLink());
    ASSERT_TRUE(waitUntil([&] { return find<ui::AppText>(&page, QStringLiteral("browser-invite-people-error")) != nullptr; }));
    // Unlike a refused ask, this error is shown with its type and code in front of the head's
    // text.
    EXPECT_EQ(find<ui::AppText>(&page, QStringLiteral("browser-invite-people-error"))->text(),
              QStringLiteral("CallFailed(forbidden): Owners only"));
    EXPECT_EQ(find<QWidget>(&page, QStringLiteral("browser-invite-person")), nullptr);
}

// Both pages at the person window's sizes, in both themes and languages.
TEST_F(CodePagesTest, PagesLookRight)
{
    // One invite of each status, so the picture has a code card, a waiting row and a refused row
    // together.
    const Json listed = Json::array({Json{{"id", "i1"}, {"name", "Budi Santoso"}, {"status", "approved"}},
                                     Json{{"id", "i2"}, {"name", "Sari"}, {"status", "pending"}},
                                     Json{{"id", "i3"}, {"name", "Andi"}, {"status", "refused"}}});
    const struct {
        const char* name;
        QSize size;
    } sizes[] = {{"1280x800", QSize(1280, 800)}, {"720x560", QSize(720, 560)}};
    for (const auto& look : tarvo::testing::kTillLooks) {
        setLanguage(look.language);
        for (const auto& size : sizes) {
            for (const bool invite : {false, true}) {
                SCOPED_TRACE(std::string(size.name) + look.suffix + (invite ? " invite" : " code"));
                // Set again for each round, because the head drops the approved invite once its
                // code is fetched. With the list left over from the round before, no code would
                // appear and the wait below would fail.
                invites = listed;
                QWidget* built = invite ? static_cast<QWidget*>(new BrowserInvitePage(linked.sharedLink()))
                                        : static_cast<QWidget*>(new BrowserCodePage(linked.sharedLink()));
                tarvo::testing::OffscreenPage shown(built, size.size, look.brightness);
                // The invite page is ready only when its lists, its code and its person field are
                // all there, as the field comes from a separate call; the other page has a single
                // request to wait for.
                ASSERT_TRUE(waitUntil([&] {
                    return invite ? !static_cast<BrowserInvitePage*>(built)->isRefreshing() &&
                            !static_cast<BrowserInvitePage*>(built)->codes().isEmpty() &&
                            find<QWidget>(built, QStringLiteral("browser-invite-person")) != nullptr
                                  : !static_cast<BrowserCodePage*>(built)->isRequesting();
                }));
                shown.settle();
                EXPECT_EQ(tarvo::testing::layoutProblems(shown.window()), QStringList());
                EXPECT_EQ(tarvo::testing::contrastProblems(shown.window(), shown.render()), QStringList());
                shown.saveIfAsked(QStringLiteral("browser-%1-%2%3")
                                      .arg(QLatin1String(invite ? "invite" : "code"), QLatin1String(size.name),
                                           QLatin1String(look.suffix)));
            }
        }
    }
}
