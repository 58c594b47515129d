/*
 * Handlers for people and their phones work on one JSON document that peopleStateOf fetches and,
 * on first use, fills with a small company. Requests look up a person in it, check roles and the
 * person's standing, edit the record in place and then save. A phone takes two steps: enrolPhone
 * or joinCode hands out a code carrying the person's id, and the enrolment callback adds the phone
 * once a device has enrolled with it. Lookups return references into the live document, so an edit
 * through them changes the shared state at once but is kept only after a save.
 */
#include "core/iso_time.h"
#include "core/json.h"
#include "core/random.h"
#include "sync/enrolment/enrolment.h"
#include "sync/enrolment/join_code.h"
#include "sync/identity/certificates.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"
#include "testing/head_program/test_head_program.h"

#include <QDateTime>

namespace tarvo::testing {

// The "people" area of the test head: the company's people with their roles, the phones
// enrolled for them, revocation, and enrolment and short join codes for a person's phone. Its
// state is one document: {"branches", "people", "phones", "joinCodes", "next"}.
namespace {

// The first names the stored state, the second the topic published to listeners; they hold the
// same text but serve different calls.
const QString kPeopleFeature = QStringLiteral("people");
const QString kPeopleTopic = QStringLiteral("people");
// How long an enrolment code or a short join code for a phone works.
constexpr qint64 kCodeLifetimeMs = 10 * 60 * 1000;

// Gives the live document, not a copy, so callers change it through the reference and must save it
// themselves. The other functions reach the state through here and rely on the keys set below,
// since several read them with at(), which throws when a key is missing.
Json& peopleStateOf(HeadServices& services)
{
    Json& state = services.state(kPeopleFeature);
    // The presence of "people" marks the document as seeded, so later calls leave stored people
    // and the running number alone.
    if (!state.contains("people")) {
        // The seeded company: its owner and its cashier.
        state["branches"] = Json{{SeededCompany::kBranch, SeededCompany::kBranchName}};
        state["people"] = Json::array({
            Json{{"id", "person-owner"}, {"name", "Owner"}, {"phone", nullptr}, {"email", nullptr}, {"branch", nullptr},
                 {"roles", Json::array({"owner"})}, {"active", true}, {"joined", "2025-01-01"}, {"left", nullptr}},
            Json{{"id", SeededCompany::kCashierPerson}, {"name", SeededCompany::kCashierName}, {"phone", nullptr},
                 {"email", nullptr}, {"branch", SeededCompany::kBranch}, {"roles", Json::array()}, {"active", true},
                 {"joined", "2025-01-01"}, {"left", nullptr}},
        });
        state["phones"] = Json::array();
        state["joinCodes"] = Json::object();
        // The seeded people have fixed ids outside the numbering, so the first person added
        // through save becomes "person-1".
        state["next"] = 1;
        services.save(kPeopleFeature);
    }
    return state;
}

// The UTC date as yyyy-MM-dd, the same form as the seeded "joined" values. Near midnight it can
// differ from the local day.
QString today()
{
    return QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
}

// The pointer leads into the "people" array and is null for an unknown id. Adding a person may
// move the array's elements, so don't hold the pointer across a push_back.
Json* findPerson(Json& state, const QString& id)
{
    for (Json& person : state["people"]) {
        if (json::getString(person, "id") == id)
            return &person;
    }
    return nullptr;
}

// For requests that must name an existing person. A missing "id" becomes an empty string and is
// refused like an unknown one. The dereference below relies on refuse not returning.
Json& peoplePersonOf(Json& state, const Json& arguments)
{
    const QString id = json::optString(arguments, "id").value_or(QString());
    Json* person = findPerson(state, id);
    if (!person)
        refuse(QStringLiteral("invalid"), QStringLiteral("No person %1").arg(id));
    return *person;
}

// Looks at the roles stored in a person's record, whereas request.caller.isOwner() asks about
// whoever sends the request.
bool isOwner(const Json& person)
{
    for (const Json& role : person.at("roles")) {
        if (role == "owner")
            return true;
    }
    return false;
}

// A person whose phone may be enrolled: someone who works here and is not the owner.
Json& enrollablePerson(Json& state, const Json& arguments)
{
    Json& person = peoplePersonOf(state, arguments);
    if (!person.at("active").get<bool>())
        refuse(QStringLiteral("invalid"), QStringLiteral("%1 no longer works here").arg(json::getString(person, "name")));
    if (isOwner(person))
        refuse(QStringLiteral("forbidden"), QStringLiteral("The owner enrols their own phones"));
    return person;
}

// Revoked phones stay in the result with their flag set. The "person" field is left out because
// the caller already asked for one person.
Json phonesOf(const Json& state, const QString& person)
{
    Json phones = Json::array();
    for (const Json& phone : state.at("phones")) {
        if (json::getString(phone, "person") == person)
            phones.push_back(Json{{"device", phone.at("device")}, {"revoked", phone.at("revoked")}, {"role", phone.at("role")}});
    }
    return phones;
}

// Request handlers that alter people or phones end here. Seeding, joinCode and listPerson save
// without publishing.
void peopleChanged(HeadServices& services)
{
    services.save(kPeopleFeature);
    services.publish({kPeopleTopic});
}

// What a code for a person's phone enrols: a member's phone of that person, for ten minutes.
EnrolOffer phoneOffer(const Json& person)
{
    EnrolOffer offer;
    offer.role = sync::DeviceRole::Member;
    offer.person = json::getString(person, "id");
    offer.names = Json{{"company", SeededCompany::kCompanyName}};
    // The expiry is a fixed moment counted from this call, so an offer should be built when its
    // code is handed out and not kept for later.
    offer.expiresAtMs = QDateTime::currentMSecsSinceEpoch() + kCodeLifetimeMs;
    return offer;
}

// Each random byte picks one character by its remainder modulo the alphabet's size. The cast to
// unsigned char matters: where char is signed, a byte above 127 would otherwise be negative and
// give a wrong index.
QString newJoinCode()
{
    const QByteArray random = secureRandomBytes(sync::JoinCode::length);
    QString text;
    for (char byte : random)
        text.append(sync::JoinCode::alphabet.at(static_cast<unsigned char>(byte) % sync::JoinCode::alphabet.size()));
    return text;
}

// Marks the record and has the head revoke the device, but does not save, so a caller can revoke
// several phones and save once.
void peopleRevokeDevice(HeadServices& services, Json& phone)
{
    phone["revoked"] = true;
    services.revoke(json::getString(phone, "device"));
}

Json list(const HeadRequest& request)
{
    const Json& state = peopleStateOf(*request.services);
    return Json{{"people", state.at("people")}, {"branches", state.at("branches")}};
}

// Unlike list, this shows a person's phones, and it asks for a manager first.
Json get(const HeadRequest& request)
{
    requireManager(request);
    Json& state = peopleStateOf(*request.services);
    const Json& person = peoplePersonOf(state, request.arguments());
    return Json{{"person", person}, {"phones", phonesOf(state, json::getString(person, "id"))}};
}

// A caller without a person, or whose person is not in the records, gets a null person and no
// phones instead of a refusal; the branches are returned either way.
Json peopleMe(const HeadRequest& request)
{
    Json& state = peopleStateOf(*request.services);
    const Json* person = request.caller.person.isEmpty() ? nullptr : findPerson(state, request.caller.person);
    return Json{{"person", person ? *person : Json(nullptr)},
                {"phones", person ? phonesOf(state, request.caller.person) : Json::array()},
                {"branches", state.at("branches")}};
}

// Adds a person when no "id" is given and otherwise edits the one it names. All checks come before
// the first change, so a refused request neither leaves a half-written record nor uses up a
// number.
Json save(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    Json& state = peopleStateOf(*request.services);
    const Json* given = json::optObject(request.arguments(), "person");
    if (!given)
        refuse(QStringLiteral("invalid"), QStringLiteral("people.save needs a person"));
    const QString name = json::optString(*given, "name").value_or(QString()).trimmed();
    if (name.isEmpty())
        refuse(QStringLiteral("invalid"), QStringLiteral("A person needs a name"));
    const std::optional<QString> branch = trimmedText(*given, "branch");
    // A person may have no branch, but a given one must already be a key of "branches"; this
    // request does not create branches.
    if (branch && !state.at("branches").contains(json::toUtf8Strict(*branch)))
        refuse(QStringLiteral("invalid"), QStringLiteral("No branch %1").arg(*branch));
    Json* person = nullptr;
    if (const std::optional<QString> id = json::optString(*given, "id")) {
        person = findPerson(state, *id);
        if (!person)
            refuse(QStringLiteral("invalid"), QStringLiteral("No person %1").arg(*id));
    } else {
        state["people"].push_back(Json{{"id", numberedId(state, QStringLiteral("person"))}, {"name", name},
                                       {"phone", nullptr}, {"email", nullptr}, {"branch", nullptr},
                                       {"roles", Json::array()}, {"active", true}, {"joined", today()}, {"left", nullptr}});
        // Taken after the push_back, because growing the array can move its elements.
        person = &state["people"].back();
    }
    (*person)["name"] = name;
    (*person)["phone"] = textOrNull(trimmedText(*given, "phone"));
    (*person)["email"] = textOrNull(trimmedText(*given, "email"));
    (*person)["branch"] = textOrNull(branch);
    // The fields above are written for new and existing people alike, so an edit replaces phone,
    // email and branch with what this request gives and does not keep earlier values.
    peopleChanged(*request.services);
    return Json{{"id", person->at("id")}};
}

// Replaces the whole role list, so an empty array takes every role away. The owner role can be
// neither changed nor granted here.
Json setRoles(const HeadRequest& request)
{
    requireCommand(request);
    if (!request.caller.isOwner())
        refuse(QStringLiteral("forbidden"), QStringLiteral("Only the owner changes roles"));
    Json& state = peopleStateOf(*request.services);
    Json& person = peoplePersonOf(state, request.arguments());
    if (isOwner(person))
        refuse(QStringLiteral("forbidden"), QStringLiteral("The owner's roles stay as they are"));
    // Built apart from the record, so a refusal at a later role leaves the person's present roles
    // untouched.
    Json roles = Json::array();
    for (const Json& role : json::getArray(request.arguments(), "roles")) {
        const QString text = json::asString(role, "role");
        if (text == QLatin1String("owner"))
            refuse(QStringLiteral("invalid"), QStringLiteral("The owner role is not given here"));
        roles.push_back(text);
    }
    person["roles"] = std::move(roles);
    peopleChanged(*request.services);
    return Json::object();
}

// The person stays in the list with "active" false and a leaving date; enrollablePerson then
// refuses further codes for them.
Json deactivate(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    Json& state = peopleStateOf(*request.services);
    Json& person = peoplePersonOf(state, request.arguments());
    if (isOwner(person))
        refuse(QStringLiteral("forbidden"), QStringLiteral("The owner cannot be deactivated"));
    const QString id = json::getString(person, "id");
    person["active"] = false;
    person["left"] = today();
    // Their phones can no longer connect, and no code of theirs works any more.
    for (Json& phone : state["phones"]) {
        if (json::getString(phone, "person") == id)
            peopleRevokeDevice(*request.services, phone);
    }
    state["joinCodes"].erase(json::toUtf8Strict(id));
    peopleChanged(*request.services);
    return Json::object();
}

// Changes nothing in the people document: the phone is recorded by the enrolment callback once a
// device uses the code.
Json enrolPhone(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    Json& state = peopleStateOf(*request.services);
    const Json& person = enrollablePerson(state, request.arguments());
    return Json{{"code", request.services->issueCode(phoneOffer(person)).toString()}};
}

// The short-code counterpart of enrolPhone. The head must offer short codes, which is checked
// before the person is looked up.
Json joinCode(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    if (!request.services->offersShortCodes())
        refuse(QStringLiteral("unavailable"), QStringLiteral("This head offers no short codes"));
    Json& state = peopleStateOf(*request.services);
    const Json& person = enrollablePerson(state, request.arguments());
    const QString text = newJoinCode();
    request.services->hostShortCode(text, phoneOffer(person));
    const QString until = toIsoUtcMs(QDateTime::currentMSecsSinceEpoch() + kCodeLifetimeMs);
    // A new code replaces the person's old one.
    state["joinCodes"][json::toUtf8Strict(json::getString(person, "id"))] = Json{{"code", text}, {"until", until}};
    // Saved without publishing: join codes are not part of what list, get and peopleMe return.
    request.services->save(kPeopleFeature);
    return Json{{"code", text}, {"until", until}};
}

// Finds the phone by device alone, whoever it belongs to, and keeps its record, marked as revoked.
// A missing or unknown device is refused after the loop.
Json revokePhone(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    Json& state = peopleStateOf(*request.services);
    const QString device = json::optString(request.arguments(), "device").value_or(QString());
    for (Json& phone : state["phones"]) {
        if (json::getString(phone, "device") != device)
            continue;
        peopleRevokeDevice(*request.services, phone);
        peopleChanged(*request.services);
        return Json::object();
    }
    refuse(QStringLiteral("invalid"), QStringLiteral("No phone %1").arg(device));
}

} // namespace

// Null when nobody has this id. The pointer leads into the live array, so use it before anyone
// else is added.
const Json* personRecord(HeadServices& services, const QString& person)
{
    return findPerson(peopleStateOf(services), person);
}

// Returns a copy, which later changes to the state don't affect.
Json peopleRecords(HeadServices& services)
{
    return peopleStateOf(services).at("people");
}

Json branchRecords(HeadServices& services)
{
    return peopleStateOf(services).at("branches");
}

// Adds a person under a ready-made id. Calling it again with the same id does nothing, not even to
// the branch name, so repeated set-up makes no duplicates.
void listPerson(HeadServices& services, const Json& person, const QString& branchName)
{
    Json& state = peopleStateOf(services);
    const QString id = json::getString(person, "id");
    if (findPerson(state, id))
        return;
    Json record{{"id", id}, {"name", person.at("name")}, {"phone", nullptr}, {"email", nullptr},
                {"branch", person.value("branch", Json())}, {"roles", person.value("roles", Json::array())},
                {"active", true}, {"joined", "2025-01-01"}, {"left", nullptr}};
    // Registers the person's branch under the given name, overwriting the name of a branch already
    // there. Without a branch, branchName goes unused.
    if (const std::optional<QString> branch = json::optString(person, "branch"))
        state["branches"][json::toUtf8Strict(*branch)] = branchName;
    state["people"].push_back(std::move(record));
    services.save(kPeopleFeature);
}

void addPeopleServices(HeadServices& services)
{
    services.on(QStringLiteral("people.list"), list);
    services.on(QStringLiteral("people.get"), get);
    services.on(QStringLiteral("people.me"), peopleMe);
    services.on(QStringLiteral("people.save"), save);
    services.on(QStringLiteral("people.setRoles"), setRoles);
    services.on(QStringLiteral("people.deactivate"), deactivate);
    services.on(QStringLiteral("people.enrolPhone"), enrolPhone);
    services.on(QStringLiteral("people.joinCode"), joinCode);
    services.on(QStringLiteral("people.revokePhone"), revokePhone);
    // A phone enrolled with a person's code is that person's phone from now on.
    HeadServices* registry = &services;
    // The callback may run long after this function returns, so it captures a pointer to the
    // services, which must still exist then.
    services.onEnrolled([registry](const HeadOutcome& outcome) {
        if (outcome.chain.isEmpty() || !outcome.chain.first().person)
            return;
        const sync::DeviceCertificate& certificate = outcome.chain.first();
        Json& state = peopleStateOf(*registry);
        // An enrolment for someone not in the records adds no phone.
        if (!findPerson(state, *certificate.person))
            return;
        state["phones"].push_back(Json{{"device", certificate.device},
                                       {"person", *certificate.person},
                                       {"role", sync::deviceRoleName(certificate.role)},
                                       {"revoked", false}});
        peopleChanged(*registry);
    });
}

} // namespace tarvo::testing
