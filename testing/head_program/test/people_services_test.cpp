/*
 * Checks the people and browser-invite calls of a head by asking HeadServices directly, with no
 * socket or session in between. A test sends its calls through ask, which runs the answer to its
 * end and returns the Json or lets CallFailed out; refusal turns that failure into its code, so
 * refusals compare as plain text. State builds up inside a test: a person is added first and later
 * calls use the id that came back, so the order of the steps matters. The fixture is made anew for
 * each test, so people, phones and invites do not carry over.
 */
#include "core/iso_time.h"
#include "sync/enrolment/enrolment.h"
#include "sync/transport/call_client.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"
#include "testing/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace tarvo;
using namespace tarvo::testing;
using sync::DeviceRole;

// The people area of a head over a fresh data folder, asked as devices of each role.
class PeopleServicesTest : public ::testing::Test {
protected:
    // The members are declared in the order they depend on each other: enrol and services take
    // pointers to company and to enrol, so these must be built first and destroyed last. The null
    // argument is the replica: these calls run without one.
    PeopleServicesTest() : enrol(&company), services(dir.path(), &company, nullptr, &enrol)
    {
        // Nothing listens on these ports. They are set so that the phone test can find them again
        // inside the code it gets.
        services.setEnrolmentAddress(QStringLiteral("127.0.0.1:7475"), 7474);
        addAllServices(services);
    }

    // Builds the request a device would cause and runs it to its end. The defaults describe a
    // device with no person, which is enough for calls that are judged by role alone; calls about
    // the asker, such as people.me, need the person passed in.
    Json ask(DeviceRole role, const QString& method, Json arguments = Json::object(), const QString& person = {},
             const QString& device = QStringLiteral("device-1"))
    {
        HeadRequest request;
        request.call.method = method;
        request.call.arguments = std::move(arguments);
        // The three reads named here go unsigned, and any other method counts as a signed command.
        // A new read added to these tests is sent as a command unless it is listed here too.
        request.call.isCommand = method != QLatin1String("people.list") && method != QLatin1String("people.get") &&
                                 method != QLatin1String("people.me");
        request.call.signatureValid = request.call.isCommand;
        request.caller.role = role;
        request.caller.device = device;
        request.caller.person = person;
        return runTask(services.answer(std::move(request)));
    }
    // A call that is answered gives "(answered)" instead of a code, so a missing refusal shows up
    // as a readable mismatch. Failures other than CallFailed are not caught and fail the test.
    QString refusal(DeviceRole role, const QString& method, Json arguments = Json::object(), const QString& person = {})
    {
        try {
            ask(role, method, std::move(arguments), person);
        } catch (const sync::CallFailed& e) {
            return e.code();
        }
        return QStringLiteral("(answered)");
    }
    QString addPerson(const char* name)
    {
        const Json answer = ask(DeviceRole::Admin, QStringLiteral("people.save"), Json{{"person", Json{{"name", name}}}});
        return json::getString(answer, "id");
    }
    // Returns a null Json when nobody has the name, so a caller that needs the person checks
    // is_null first; calling at on the null value would throw.
    Json personNamed(const char* name)
    {
        const Json listed = ask(DeviceRole::Admin, QStringLiteral("people.list"));
        for (const Json& person : listed.at("people")) {
            if (person.at("name") == name)
                return person;
        }
        return nullptr;
    }

    QTemporaryDir dir;
    EnrolCompany company;
    TestEnrolHead enrol;
    HeadServices services;
};

} // namespace

TEST_F(PeopleServicesTest, PeopleAreAddedEditedAndGivenRolesByWhoMay)
{
    // The seeded company: the owner and the cashier, and the main branch.
    const Json seeded = ask(DeviceRole::Staff, QStringLiteral("people.list"));
    EXPECT_EQ(seeded.at("people").size(), 2u);
    EXPECT_EQ(seeded.at("branches"), Json({{"branch-main", "Main branch"}}));

    // The spaces around the name are trimmed on saving: "  Budi  " is found again as "Budi". A
    // person saved without an id is new, and the answer carries the id given to them.
    const QString id = addPerson("  Budi  ");
    const Json budi = personNamed("Budi");
    ASSERT_FALSE(budi.is_null());
    EXPECT_EQ(json::getString(budi, "id"), id);
    EXPECT_EQ(budi.at("roles"), Json::array());
    EXPECT_TRUE(budi.at("active").get<bool>());

    // With an id the same call edits the person. The texts are cleaned on the way in: " 0812 " is
    // kept as "0812", and an empty email is kept as null, not as an empty text.
    ask(DeviceRole::Admin, QStringLiteral("people.save"),
        Json{{"person", Json{{"id", id}, {"name", "Budi S"}, {"phone", " 0812 "}, {"email", ""}, {"branch", "branch-main"}}}});
    const Json edited = ask(DeviceRole::Admin, QStringLiteral("people.get"), Json{{"id", id}});
    EXPECT_EQ(edited.at("person").at("name"), "Budi S");
    EXPECT_EQ(edited.at("person").at("phone"), "0812");
    EXPECT_TRUE(edited.at("person").at("email").is_null());
    EXPECT_EQ(edited.at("person").at("branch"), "branch-main");
    EXPECT_EQ(edited.at("phones"), Json::array());

    ask(DeviceRole::Owner, QStringLiteral("people.setRoles"), Json{{"id", id}, {"roles", Json::array({"admin", "hr"})}});
    EXPECT_EQ(personNamed("Budi S").at("roles"), Json::array({"admin", "hr"}));

    // Each row is a call with the code it must be refused with. "forbidden" covers a role that may
    // not make the call or a person it may not be made about; "invalid" covers arguments that name
    // nothing known or hold a value not accepted. Budi's id is used for rows that must fail for a
    // reason other than an unknown person.
    const struct {
        DeviceRole role;
        const char* method;
        Json arguments;
        const char* code;
    } refused[] = {
        {DeviceRole::Staff, "people.save", Json{{"person", Json{{"name", "X"}}}}, "forbidden"},
        {DeviceRole::Admin, "people.save", Json{{"person", Json{{"name", "   "}}}}, "invalid"},
        {DeviceRole::Admin, "people.save", Json{{"person", Json{{"name", "X"}, {"branch", "nowhere"}}}}, "invalid"},
        {DeviceRole::Admin, "people.save", Json{{"person", Json{{"id", "nobody"}, {"name", "X"}}}}, "invalid"},
        // Only the owner changes roles, never the owner's own, and never to owner.
        {DeviceRole::Admin, "people.setRoles", Json{{"id", id}, {"roles", Json::array()}}, "forbidden"},
        {DeviceRole::Owner, "people.setRoles", Json{{"id", "person-owner"}, {"roles", Json::array()}}, "forbidden"},
        {DeviceRole::Owner, "people.setRoles", Json{{"id", id}, {"roles", Json::array({"owner"})}}, "invalid"},
        {DeviceRole::Member, "people.get", Json{{"id", id}}, "forbidden"},
        {DeviceRole::Admin, "people.enrolPhone", Json{{"id", "person-owner"}}, "forbidden"},
        {DeviceRole::Admin, "people.deactivate", Json{{"id", "person-owner"}}, "forbidden"},
        {DeviceRole::Admin, "people.revokePhone", Json{{"device", "no-such-phone"}}, "invalid"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(refusal(c.role, QString::fromLatin1(c.method), c.arguments), QString::fromLatin1(c.code))
            << c.method << " " << c.arguments.dump();
}

TEST_F(PeopleServicesTest, APhoneEnrolsWithAPersonsCodeAndIsRevokedWithThemWhenTheyLeave)
{
    const QString id = addPerson("Citra");
    const Json answer = ask(DeviceRole::Admin, QStringLiteral("people.enrolPhone"), Json{{"id", id}});
    // The code is read back as a device would read it: addrs holds the enrolment address and sp
    // the session port, both as the fixture set them.
    const sync::EnrolmentQr code = sync::EnrolmentQr::parse(json::getString(answer, "code"));
    EXPECT_EQ(code.role(), DeviceRole::Member);
    EXPECT_EQ(code.addrs(), QStringList{QStringLiteral("127.0.0.1:7475")});
    EXPECT_EQ(code.sp(), 7474);

    // The head tells the area when the phone has enrolled.
    HeadOutcome outcome;
    // The chain is made by the company directly, without an enrolment exchange. It names the
    // person, which is how the services can list phone-1 among Citra's phones.
    outcome.chain = company.chainFor(QStringLiteral("phone-1"), QByteArray(65, '\x04'), DeviceRole::Member, std::nullopt, id);
    services.enrolled(outcome);
    Json phones = ask(DeviceRole::Admin, QStringLiteral("people.get"), Json{{"id", id}}).at("phones");
    EXPECT_EQ(phones, Json::array({Json{{"device", "phone-1"}, {"revoked", false}, {"role", "member"}}}));
    // The phone sees itself.
    const Json me = ask(DeviceRole::Member, QStringLiteral("people.me"), Json::object(), id, QStringLiteral("phone-1"));
    EXPECT_EQ(me.at("person").at("name"), "Citra");
    EXPECT_EQ(me.at("phones").size(), 1u);

    // Without a relay the head offers no short codes; with one, a new code replaces the old.
    EXPECT_EQ(refusal(DeviceRole::Admin, QStringLiteral("people.joinCode"), Json{{"id", id}}), QStringLiteral("unavailable"));
    QStringList hosted;
    // hosted is captured by reference and the services keep this function, so no short code may be
    // asked for after the test's body has ended.
    services.setShortCodeHost([&hosted, id](const QString& text, const EnrolOffer& offer) {
        hosted << text;
        EXPECT_EQ(offer.role, DeviceRole::Member);
        EXPECT_EQ(offer.person, id);
    });
    const Json first = ask(DeviceRole::Admin, QStringLiteral("people.joinCode"), Json{{"id", id}});
    EXPECT_EQ(json::getString(first, "code").size(), 8);
    EXPECT_NO_THROW(parseIso(json::getString(first, "until")));
    const Json second = ask(DeviceRole::Admin, QStringLiteral("people.joinCode"), Json{{"id", id}});
    // The area's state holds one join code per person, under the person's id. After two calls it
    // holds the second.
    EXPECT_EQ(services.state(QStringLiteral("people")).at("joinCodes").at(json::toUtf8Strict(id)).at("code"),
              second.at("code"));
    // The host was told of both codes, in the order they were made.
    EXPECT_EQ(hosted, (QStringList{json::getString(first, "code"), json::getString(second, "code")}));

    // Leaving revokes the phone: it is refused from then on.
    ask(DeviceRole::Admin, QStringLiteral("people.deactivate"), Json{{"id", id}});
    // The person is kept after leaving, with active false and a text in left, and the phone stays
    // listed as revoked.
    const Json left = ask(DeviceRole::Admin, QStringLiteral("people.get"), Json{{"id", id}});
    EXPECT_FALSE(left.at("person").at("active").get<bool>());
    EXPECT_TRUE(left.at("person").at("left").is_string());
    EXPECT_TRUE(left.at("phones").at(0).at("revoked").get<bool>());
    EXPECT_TRUE(services.isRevoked(QStringLiteral("phone-1")));
    EXPECT_THROW(ask(DeviceRole::Member, QStringLiteral("people.me"), Json::object(), id, QStringLiteral("phone-1")),
                 sync::CallFailed);
    // Someone who has left cannot be given a new phone, even by an admin.
    EXPECT_EQ(refusal(DeviceRole::Admin, QStringLiteral("people.enrolPhone"), Json{{"id", id}}), QStringLiteral("invalid"));
}

TEST_F(PeopleServicesTest, ABrowserInviteGivesItsAskerTheCodeOnce)
{
    const QString citra = addPerson("Citra");
    const QString admin = QStringLiteral("person-admin");
    const QString owner = QStringLiteral("person-owner");
    EXPECT_EQ(refusal(DeviceRole::Member, QStringLiteral("browser.invite"), Json{{"person", citra}}), QStringLiteral("forbidden"));
    // The member above is refused for the role; here the role is accepted and the unknown person
    // is what fails, hence the different code.
    EXPECT_EQ(refusal(DeviceRole::Admin, QStringLiteral("browser.invite"), Json{{"person", "person-nobody"}}, admin),
              QStringLiteral("invalid"));
    ask(DeviceRole::Admin, QStringLiteral("browser.invite"), Json{{"person", citra}}, admin);

    // No approval flow governs invites here, so it is approved at once; only its asker sees it.
    const Json mine = ask(DeviceRole::Admin, QStringLiteral("browser.invites"), Json::object(), admin).at("invites");
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].at("name"), "Citra");
    EXPECT_EQ(mine[0].at("status"), "approved");
    EXPECT_TRUE(ask(DeviceRole::Owner, QStringLiteral("browser.invites"), Json::object(), owner).at("invites").empty());
    // The id comes from the asker's own list and is used for the owner's attempt first. That
    // attempt must not use up the code, or the asker's call below would fail.
    const Json id{{"id", mine[0].at("id")}};
    EXPECT_EQ(refusal(DeviceRole::Owner, QStringLiteral("browser.invitation"), id, owner), QStringLiteral("invalid"));

    // Its asker takes the code once; then the invite is gone from the list.
    const Json code = ask(DeviceRole::Admin, QStringLiteral("browser.invitation"), id, admin);
    EXPECT_EQ(json::getString(code, "code").size(), 8);
    EXPECT_NO_THROW(parseIso(json::getString(code, "expires")));
    // A second try by the same asker gives "conflict", while someone else's try gave "invalid":
    // the invite is still known as taken, though it is no longer listed.
    EXPECT_EQ(refusal(DeviceRole::Admin, QStringLiteral("browser.invitation"), id, admin), QStringLiteral("conflict"));
    EXPECT_TRUE(ask(DeviceRole::Admin, QStringLiteral("browser.invites"), Json::object(), admin).at("invites").empty());
}
