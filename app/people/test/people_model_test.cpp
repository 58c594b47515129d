/*
 * Checks the data side of people without any page: JSON maps are read into value types, a person
 * is written back, and roles and form texts become display text or command arguments. Tables of
 * malformed input fix which shapes must throw and which are quietly read as a default. The
 * language is a setting shared by the tests, so the fixture puts English back after each one.
 */
#include "people/people_backend.h"
#include "people/people_reads.h"
#include "people/people_strings.h"
#include "people/person.h"
#include "people/roles.h"

#include "core/iso_time.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::people;

namespace {
Json parsed(const char* text)
{
    return json::parse(std::string_view(text));
}

// Lists the keys in the order the object holds them, so a comparison checks their order as well as
// their names.
QStringList keysOf(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

const Branches kBranches{{QStringLiteral("b1"), QStringLiteral("Pusat")}, {QStringLiteral("b2"), QStringLiteral("Pasar")}};

class PeopleModelTest : public ::testing::Test {
protected:
    // Runs even when a check fails, so a test that ends in Indonesian cannot change the texts the
    // next one sees.
    void TearDown() override { setLanguage(Language::English); }
};
} // namespace

TEST_F(PeopleModelTest, APersonMapIsReadWithItsDefaultsAndWrittenBackWithAllNineKeys)
{
    const Person full = Person::fromJson(parsed(R"({"id":"p1","name":"Ana","phone":"0812","email":"a@x.id",
        "branch":"b1","roles":["admin","manager@b1"],"active":false,"joined":"2024-01-02","left":"2025-03-04"})"));
    EXPECT_EQ(full.id, QStringLiteral("p1"));
    EXPECT_EQ(full.name, QStringLiteral("Ana"));
    EXPECT_EQ(full.phone, QStringLiteral("0812"));
    EXPECT_EQ(full.email, QStringLiteral("a@x.id"));
    EXPECT_EQ(full.branch, QStringLiteral("b1"));
    EXPECT_EQ(full.roles, (QStringList{"admin", "manager@b1"}));
    EXPECT_FALSE(full.active);
    EXPECT_EQ(full.left, QStringLiteral("2025-03-04"));
    // The round trip shows that toJson() keeps what fromJson() read, as far as Person's comparison
    // sees it.
    EXPECT_EQ(Person::fromJson(full.toJson()), full);

    // Without "roles", "active" and "name": no roles, active, an empty name; nulls count as absent.
    const Person bare = Person::fromJson(parsed(R"({"id":"p2","phone":null,"active":null})"));
    EXPECT_EQ(bare.name, QString());
    EXPECT_TRUE(bare.roles.isEmpty());
    EXPECT_TRUE(bare.active);
    EXPECT_FALSE(bare.phone.has_value());
    const Json written = bare.toJson();
    // Values that were absent are still written, as null, so the map has the same nine keys in the
    // same order for every person.
    EXPECT_EQ(keysOf(written),
              (QStringList{"id", "name", "phone", "email", "branch", "roles", "active", "joined", "left"}));
    EXPECT_TRUE(written.at("phone").is_null());
    EXPECT_TRUE(written.at("left").is_null());

    // A role that is not text is taken in its text form.
    EXPECT_EQ(Person::fromJson(parsed(R"({"id":"p3","roles":[5,"hr",true]})")).roles, (QStringList{"5", "hr", "true"}));
}

TEST_F(PeopleModelTest, AValueOfAnotherTypeRefusesThePerson)
{
    // In turn: no id, then an id, name, active, phone and roles of the wrong type, then a list
    // instead of a map. Null is accepted for optional values, but a value of another type is not
    // converted.
    for (const char* text : {R"({"name":"Ana"})", R"({"id":7})", R"({"id":"p","name":3})",
                             R"({"id":"p","active":"yes"})", R"({"id":"p","phone":812})", R"({"id":"p","roles":"admin"})",
                             R"([])"}) {
        EXPECT_THROW(Person::fromJson(parsed(text)), TypeError) << text;
    }
}

TEST_F(PeopleModelTest, RolesReadInBothLanguages)
{
    struct Case {
        QStringList roles;
        const char* english;
        const char* indonesian;
    };
    // The part after "@" is looked up in kBranches and becomes "?" when it is not there. "finance"
    // has no translation and stays as it is. An empty list gives an empty text; the "Staff member"
    // on the person page is not made here.
    const Case cases[] = {
        {{"owner", "manager@b1", "finance"}, "Owner \u00B7 Manager, Pusat \u00B7 finance",
         "Pemilik \u00B7 Manajer Pusat \u00B7 finance"},
        {{"manager@gone"}, "Manager, ?", "Manajer ?"},
        {{"admin"}, "Admin", "Admin"},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        // Set again on each pass, because the pass before ended in Indonesian.
        setLanguage(Language::English);
        EXPECT_EQ(describeRoles(c.roles, kBranches), QString::fromUtf8(c.english));
        setLanguage(Language::Indonesian);
        EXPECT_EQ(describeRoles(c.roles, kBranches), QString::fromUtf8(c.indonesian));
    }
}

TEST_F(PeopleModelTest, TheRolesDialogSendsTickedRolesThenTheOtherRolesOnceEachInLowerCase)
{
    struct Case {
        QStringList ticked;
        QString others;
        QStringList sent;
    };
    // `others` is split at commas, trimmed and put in lower case; blanks and repeats are dropped.
    // So "  Finance , ,hr, FINANCE,finance " gives finance, hr. In the first case "finance" moves
    // behind "admin", because it is sent as one of the other roles. Typing "Admin" beside a ticked
    // admin still sends it once.
    const Case cases[] = {
        // Started from "finance", "admin": nothing changed.
        {{"finance", "admin"}, otherRolesText({"finance", "admin"}), {"admin", "finance"}},
        {{}, QStringLiteral("  Finance , ,hr, FINANCE,finance "), {"finance", "hr"}},
        // A manager role of a branch the page does not know is sent again unchanged.
        {{"manager@gone", "admin"}, QString(), {"manager@gone", "admin"}},
        {{}, QString(), {}},
        {{"admin"}, QStringLiteral("Admin"), {"admin"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chosenRoles(c.ticked, c.others), c.sent) << c.others.toStdString();
    // Admin and manager roles are left out because they are sent as ticked roles; the rest keep
    // their order.
    EXPECT_EQ(otherRolesText({"finance", "admin", "manager@b1", "hr"}), QStringLiteral("finance, hr"));
}

TEST_F(PeopleModelTest, AnswersWithoutTheirKeysOrOfTheWrongShapeFailTheLoad)
{
    const BranchDirectory directory = BranchDirectory::fromJson(
        parsed(R"({"people":[{"id":"p1","name":"Ana"}],"branches":{"b2":"Pasar","b1":"Pusat"}})"));
    ASSERT_EQ(directory.people.size(), 1);
    // Branches keep the head's order.
    EXPECT_EQ(directory.branches, (Branches{{"b2", "Pasar"}, {"b1", "Pusat"}}));
    // In turn: no people, no branches, people as a map, a branch name that is a number, and a
    // person that is not a map. One bad entry fails the whole answer instead of being skipped.
    for (const char* text : {R"({"branches":{}})", R"({"people":[]})", R"({"people":{},"branches":{}})",
                             R"({"people":[],"branches":{"b1":1}})", R"({"people":[3],"branches":{}})"}) {
        EXPECT_THROW(BranchDirectory::fromJson(parsed(text)), TypeError) << text;
    }

    // d1 has no role and d2 has the text "yes" for revoked. Neither fails the load, unlike a
    // person's "active", where "yes" throws.
    const PersonRecord record = PersonRecord::fromJson(
        parsed(R"({"person":{"id":"p1"},"phones":[{"device":"d1","revoked":true},{"device":"d2","revoked":"yes","role":"member"}]})"),
        kBranches);
    ASSERT_EQ(record.phones.size(), 2);
    EXPECT_TRUE(record.phones[0].revoked);
    EXPECT_FALSE(record.phones[1].revoked); // only true counts
    // The role must be "member" for this; d1, without a role, does not count.
    EXPECT_TRUE(record.phones[1].isMembersOwn());
    EXPECT_FALSE(record.phones[0].isMembersOwn());
    // In turn: no person, no phones, and a phone without its device.
    for (const char* text : {R"({"phones":[]})", R"({"person":{"id":"p"}})", R"({"person":{"id":"p"},"phones":[{}]})"})
        EXPECT_THROW(PersonRecord::fromJson(parsed(text), kBranches), TypeError) << text;

    // "people.me": a null or absent person is none; phones and branches are required.
    const MeRecord me = MeRecord::fromJson(parsed(R"({"person":null,"phones":[{"device":"d1"}],"branches":{}})"));
    EXPECT_FALSE(me.person.has_value());
    EXPECT_EQ(me.phones.size(), 1);
    EXPECT_TRUE(MeRecord::fromJson(parsed(R"({"person":{"id":"p"},"phones":[],"branches":{}})")).person.has_value());
    for (const char* text : {R"({"phones":[]})", R"({"branches":{}})", R"({"phones":[],"branches":[]})"})
        EXPECT_THROW(MeRecord::fromJson(parsed(text)), TypeError) << text;
}

TEST_F(PeopleModelTest, SavingSendsTheTrimmedTextsAndTheIdOnlyForAnExistingPerson)
{
    // Without an id the key is left out altogether, not sent as null. An empty phone or email goes
    // as "", while no branch goes as null. Comparing the dumped bytes also fixes the order of the
    // keys.
    const Json added = savePersonArgs(std::nullopt, QStringLiteral("  Budi "), QString(), QStringLiteral(" b@x.id"),
                                      std::nullopt);
    EXPECT_EQ(json::dump(added), QByteArray(R"({"person":{"name":"Budi","phone":"","email":"b@x.id","branch":null}})"));
    const Json edited = savePersonArgs(QStringLiteral("p1"), QStringLiteral("Budi"), QStringLiteral("0812 "),
                                       QString(), QStringLiteral("b1"));
    EXPECT_EQ(json::dump(edited),
              QByteArray(R"({"person":{"id":"p1","name":"Budi","phone":"0812","email":"","branch":"b1"}})"));
}

TEST_F(PeopleModelTest, CodesAreReadFromTheirAnswers)
{
    const ShortCode code = ShortCode::fromJson(parsed(R"({"code":"ABCD2345","until":"2025-01-05T07:03:00.000Z"})"));
    EXPECT_EQ(code.code, QStringLiteral("ABCD2345"));
    // Compared as times, so the milliseconds ".000" make no difference.
    EXPECT_EQ(code.until, parseIso(QStringLiteral("2025-01-05T07:03:00Z")));
    EXPECT_THROW(ShortCode::fromJson(parsed(R"({"code":"ABCD2345"})")), TypeError);
    // "soon" has the right type but is not a time, hence FormatError; the missing key above is a
    // TypeError.
    EXPECT_THROW(ShortCode::fromJson(parsed(R"({"code":"ABCD2345","until":"soon"})")), FormatError);
    EXPECT_EQ(enrolmentCodeOf(parsed(R"({"code":"xyz"})")), QStringLiteral("xyz"));
    EXPECT_THROW(enrolmentCodeOf(parsed(R"({"code":null})")), TypeError);
}

TEST(PeopleStrings, EveryTextHasBothLanguages)
{
    // On failure the problems are printed one per line, so the texts at fault can be read from the
    // test log.
    EXPECT_TRUE(PeopleStrings::instance().problems().isEmpty())
        << PeopleStrings::instance().problems().join(QLatin1Char('\n')).toStdString();
}

TEST(PeopleBackendProvider, FailsUntilTheHostOverridesIt)
{
    Container container;
    // Caught by hand because the message matters as well as the type: it tells a host which
    // provider to override. ADD_FAILURE is reached only if the read returns.
    try {
        container.read(peopleBackendProvider);
        ADD_FAILURE() << "read without an override";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The host must override peopleBackendProvider"));
    }
}
