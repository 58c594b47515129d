/*
 * Shows the user's own page over a canned answer and checks which rows appear and how they are
 * worded. open() takes the whole answer as JSON and creates the page as the device "this-device",
 * so a phone entry with that id is the PC in hand. A later change is played by swapping the answer
 * and notifying the stream, which makes the page read again.
 */
#include "people/screens/me_page.h"
#include "testing/people/people_fixture.h"

#include "ui/app_bar.h"
#include "ui/list_tile.h"

using namespace tarvo;
using namespace tarvo::people;
using namespace tarvo::people::testing;

namespace {
class MePageTest : public PeopleScreenTest {
protected:
    MePage* open(const char* answer)
    {
        makeContainer(false);
        // Parsed once and captured by value, so the same answer serves later reads after open()
        // has returned. It is set before the page exists because the page reads as it comes up.
        const Json json = parsed(answer);
        backend->answer = [json](const Sent&) { return json; };
        return show(new MePage(*container, QStringLiteral("this-device")));
    }
};
} // namespace

TEST_F(MePageTest, ShowsTheUsersRecordAndMarksThePhoneInHand)
{
    auto* page = open(R"({"person": {"id": "p1", "name": "Ana", "branch": "b1", "roles": ["admin"], "phone": "0812"},
                          "phones": [{"device": "phone-5e21c0d4-aa"}, {"device": "this-device"}, {"device": "old", "revoked": true}],
                          "branches": {"b1": "Pusat"}})");
    EXPECT_EQ(page->appBar()->title(), QStringLiteral("Me"));
    EXPECT_EQ(backend->sent.front().name, QStringLiteral("people.me"));
    // The request names no person, so the page depends on the head to know who is asking.
    EXPECT_EQ(json::dump(backend->sent.front().args), QByteArray("{}"));
    MeContent* content = page->content();
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->notListedRow()->isVisibleTo(content));
    EXPECT_EQ(content->personRow()->title(), QStringLiteral("Ana"));
    // The branch id is looked up in the answer's own "branches": b1 becomes Pusat.
    EXPECT_EQ(content->personRow()->subtitle(), QStringLiteral("Pusat \u00B7 Admin"));
    EXPECT_TRUE(content->phoneNumberRow()->isVisibleTo(content));
    // The record has a phone number but no e-mail, so one contact row shows and the other hides.
    EXPECT_FALSE(content->mailRow()->isVisibleTo(content));
    ASSERT_EQ(content->phoneRows().size(), 3);
    // Devices are named by what they are, never by their ids; a short id tells two apart.
    EXPECT_EQ(content->phoneRows()[0]->title(), QStringLiteral("Device"));
    // The id shown is a piece of the device id: "phone-5e21c0d4-aa" gives 5e21c0d4 and
    // "this-device" gives device, while "old", without a hyphen, is shown whole.
    EXPECT_EQ(content->phoneRows()[0]->subtitle(), QStringLiteral("In use \u00B7 ID 5e21c0d4"));
    EXPECT_EQ(content->phoneRows()[1]->title(), QStringLiteral("This PC"));
    EXPECT_EQ(content->phoneRows()[1]->subtitle(), QStringLiteral("In use \u00B7 ID device"));
    EXPECT_EQ(content->phoneRows()[2]->subtitle(), QStringLiteral("Revoked \u00B7 ID old"));
}

TEST_F(MePageTest, SomeoneNotInTheListStillSeesTheirPhones)
{
    // A null person is a valid answer, not an error: the notice takes the place of the person's
    // row and the phones are still listed.
    auto* page = open(R"({"person": null, "phones": [{"device": "this-device", "revoked": true}], "branches": {}})");
    MeContent* content = page->content();
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->notListedRow()->isVisibleTo(content));
    EXPECT_EQ(content->notListedRow()->title(), QStringLiteral("You're not in the company's people list yet."));
    EXPECT_FALSE(content->personRow()->isVisibleTo(content));
    ASSERT_EQ(content->phoneRows().size(), 1);
    // This device, revoked.
    EXPECT_EQ(content->phoneRows()[0]->title(), QStringLiteral("This PC"));
    EXPECT_EQ(content->phoneRows()[0]->subtitle(), QStringLiteral("Revoked \u00B7 ID device"));
}

TEST_F(MePageTest, APersonWithoutBranchOrRolesHasAnEmptySubtitleAndABadAnswerShowsTheErrorView)
{
    auto* page = open(R"({"person": {"id": "p1", "name": "Ana"}, "phones": [], "branches": {}})");
    EXPECT_EQ(page->content()->personRow()->subtitle(), QString());
    EXPECT_TRUE(page->content()->phoneRows().isEmpty());
    // What makes this answer bad is the missing "branches". The test above has a null person too,
    // but with an empty "branches" object, and gets its content.
    backend->answer = [](const Sent&) { return parsed(R"({"person": null, "phones": []})"); };
    backend->stream.notify();
    settle();
    EXPECT_EQ(page->view()->showing(), ui::WatchedView::Showing::error);
}
