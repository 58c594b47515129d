/*
 * Feeds hand-written JSON to the readers of a head's sign-in code, invite list and people list,
 * and compares the resulting values or the thrown error. The readers share no state, so each check
 * stands alone. A good answer must come out as plain values. A bad one must throw, and the tests
 * fail explicitly when a reader returns instead. A bad sign-in code gives one fixed message, while
 * a bad list must name the field at fault.
 */
#include "back_office/browser_code.h"
#include "testing/qt_printers.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::back_office;

TEST(BrowserCode, ReadsTheHeadsAnswerAndShowsTheCodeInTwoHalves)
{
    const BrowserCode code = BrowserCode::fromJson(Json{{"code", "ABCDEFGH"}, {"expires", "2025-01-05T08:30:00Z"}});
    EXPECT_EQ(code.shown(), QStringLiteral("ABCD-EFGH"));
    // An expiry in UTC is kept as the same moment in local time.
    EXPECT_EQ(code.expires.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(code.expires.toUTC(), QDateTime(QDate(2025, 1, 5), QTime(8, 30), Qt::UTC));
    // The dash comes after the fourth character and only when more follow, so three characters
    // stay whole and a fifth stands alone after the dash.
    EXPECT_EQ((BrowserCode{QStringLiteral("ABC"), {}}).shown(), QStringLiteral("ABC"));
    EXPECT_EQ((BrowserCode{QStringLiteral("ABCDE"), {}}).shown(), QStringLiteral("ABCD-E"));

    // The four bad answers are a code that is a number, no expiry, an expiry that is not a time,
    // and a bare string in place of an object. They all give the same message.
    for (const Json& bad : {Json{{"code", 12345678}, {"expires", "2025-01-05T08:30:00Z"}}, Json{{"code", "ABCDEFGH"}},
                            Json{{"code", "ABCDEFGH"}, {"expires", "soon"}}, Json("ABCDEFGH")}) {
        try {
            (void)BrowserCode::fromJson(bad);
            ADD_FAILURE() << json::dump(bad).toStdString();
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Not a sign-in code"));
        }
    }
}

TEST(BrowserInvite, InvitesAndPeopleReadTheHeadsAnswersOrFailNamingTheField)
{
    const auto json = [](const char* text) { return json::parse(std::string_view(text)); };
    // The extra "at" key is ignored, so a head may send more fields than are read here.
    EXPECT_EQ(invitesFromJson(json(R"({"invites": [{"id": "i1", "name": "Sari", "status": "approved", "at": "extra"}]})")),
              (QList<BrowserInvite>{{"i1", "Sari", "approved"}}));
    // Only entries whose "active" is the boolean true are kept. The entry p5 has no name and a
    // string for "active", yet it is passed over rather than refused, while an active person
    // without an id or name fails the whole list below.
    EXPECT_EQ(invitablePeople(json(R"({"people": [{"id": "p1", "name": "Budi", "active": true}, {"id": "p2", "name": "Left", "active": false},
                                                   {"id": "p3", "name": "Unsaid"}, "not a person", {"id": "p5", "active": "yes"},
                                                   {"id": "p4", "name": "Sari", "active": true}]})")),
              (QList<InvitablePerson>{{"p1", "Budi"}, {"p4", "Sari"}}));
    struct Case {
        const char* answer;
        // The text that the error's message must contain.
        const char* field;
        bool invites;
    };
    const Case cases[] = {
        {R"({})", "invites", true},
        {R"({"invites": {}})", "invites", true},
        {R"({"invites": [{"name": "Sari", "status": "pending"}]})", "id", true},
        {R"({"invites": [{"id": "i1", "name": 3, "status": "pending"}]})", "name", true},
        {R"({"invites": [{"id": "i1", "name": "Sari"}]})", "status", true},
        {R"({"staff": []})", "people", false},
        {R"({"people": [{"name": "Budi", "active": true}]})", "id", false},
        {R"({"people": [{"id": "p1", "active": true}]})", "name", false},
    };
    for (const Case& c : cases) {
        try {
            if (c.invites)
                invitesFromJson(json(c.answer));
            else
                invitablePeople(json(c.answer));
            ADD_FAILURE() << "read " << c.answer;
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.field))) << c.answer << ": " << e.message().toStdString();
        }
    }
}
