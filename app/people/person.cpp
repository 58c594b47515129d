#include "people/person.h"

namespace tarvo::people {

namespace {

QString roleText(const Json& value)
{
    if (value.is_string())
        return json::asString(value, "role");
    // Anything else in its text form, as the head wrote it.
    return QString::fromUtf8(json::dump(value));
}

Json optionalText(const std::optional<QString>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

Person Person::fromJson(const Json& json)
{
    const Json& object = json::asObject(json, "person");
    Person person;
    person.id = json::getString(object, "id");
    person.name = json::optString(object, "name").value_or(QString());
    person.phone = json::optString(object, "phone");
    person.email = json::optString(object, "email");
    person.branch = json::optString(object, "branch");
    if (const Json* roles = json::optArray(object, "roles")) {
        for (const Json& role : *roles)
            person.roles.append(roleText(role));
    }
    person.active = json::optBool(object, "active").value_or(true);
    person.joined = json::optString(object, "joined");
    person.left = json::optString(object, "left");
    return person;
}

Json Person::toJson() const
{
    Json roleList = Json::array();
    for (const QString& role : roles)
        roleList.push_back(role);
    return Json{{"id", id},
                {"name", name},
                {"phone", optionalText(phone)},
                {"email", optionalText(email)},
                {"branch", optionalText(branch)},
                {"roles", std::move(roleList)},
                {"active", active},
                {"joined", optionalText(joined)},
                {"left", optionalText(left)}};
}

std::optional<QString> branchName(const Branches& branches, const std::optional<QString>& id)
{
    if (!id)
        return std::nullopt;
    for (const Branch& branch : branches) {
        if (branch.id == *id)
            return branch.name;
    }
    return std::nullopt;
}

Branches branchesFromJson(const Json& json)
{
    const Json& object = json::asObject(json, "branches");
    Branches branches;
    for (auto it = object.begin(); it != object.end(); ++it)
        branches.append(Branch{json::fromUtf8(it.key()), json::asString(it.value(), "branch name")});
    return branches;
}

PhoneEntry PhoneEntry::fromJson(const Json& json)
{
    const Json& object = json::asObject(json, "phone");
    PhoneEntry phone;
    phone.device = json::getString(object, "device");
    const Json* revoked = object.contains("revoked") ? &object.at("revoked") : nullptr;
    phone.revoked = revoked && revoked->is_boolean() && revoked->get<bool>();
    const Json* role = object.contains("role") ? &object.at("role") : nullptr;
    if (role && role->is_string())
        phone.role = json::asString(*role, "role");
    return phone;
}

QList<PhoneEntry> phonesFromJson(const Json& json)
{
    QList<PhoneEntry> phones;
    for (const Json& entry : json::asArray(json, "phones"))
        phones.append(PhoneEntry::fromJson(entry));
    return phones;
}

BranchDirectory BranchDirectory::fromJson(const Json& answer)
{
    const Json& object = json::asObject(answer, "answer");
    BranchDirectory directory;
    for (const Json& person : json::getArray(object, "people"))
        directory.people.append(Person::fromJson(person));
    directory.branches = branchesFromJson(json::at(object, "branches"));
    return directory;
}

PersonRecord PersonRecord::fromJson(const Json& answer, Branches branches)
{
    const Json& object = json::asObject(answer, "answer");
    PersonRecord record;
    record.branches = std::move(branches);
    record.person = Person::fromJson(json::getObject(object, "person"));
    record.phones = phonesFromJson(json::getArray(object, "phones"));
    return record;
}

MeRecord MeRecord::fromJson(const Json& answer)
{
    const Json& object = json::asObject(answer, "answer");
    MeRecord record;
    if (object.contains("person") && object.at("person").is_object())
        record.person = Person::fromJson(object.at("person"));
    record.phones = phonesFromJson(json::getArray(object, "phones"));
    record.branches = branchesFromJson(json::getObject(object, "branches"));
    return record;
}

} // namespace tarvo::people
