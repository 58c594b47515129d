#pragma once

#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo::people {

// A member of the company, as the head's "people" area gives it.
struct Person {
    QString id;
    QString name;
    std::optional<QString> phone;
    std::optional<QString> email;
    // The id of the person's branch.
    std::optional<QString> branch;
    QStringList roles;
    // False for someone who no longer works for the company.
    bool active = true;
    // As the head gives them; "left" is shown as it comes, "joined" is not read.
    std::optional<QString> joined;
    std::optional<QString> left;

    // Reads a person map: "id" is required; a missing or null "name" is "", "roles" none and
    // "active" true. A role that is not text is taken in its text form. A value of another type
    // than these raises TypeError.
    static Person fromJson(const Json& json);
    // All nine keys in order, absent values as null.
    Json toJson() const;
    bool isOwner() const { return roles.contains(QStringLiteral("owner")); }
    bool operator==(const Person&) const = default;
};

// One of the company's branches.
struct Branch {
    QString id;
    QString name;
    bool operator==(const Branch&) const = default;
};
// The branches by id, in the order of the head's answer.
using Branches = QList<Branch>;

// The name of a branch, when `branches` has it.
std::optional<QString> branchName(const Branches& branches, const std::optional<QString>& id);
// Reads a map from branch id to branch name; every name must be text.
Branches branchesFromJson(const Json& json);

// One phone of a person, as "people.get" and "people.me" give it.
struct PhoneEntry {
    QString device;
    // Only a true "revoked" counts.
    bool revoked = false;
    // The role of the phone's certificate ("member" for a member's own phone); empty when not given.
    QString role;

    static PhoneEntry fromJson(const Json& json);
    bool isMembersOwn() const { return role == QLatin1String("member"); }
    bool operator==(const PhoneEntry&) const = default;
};
QList<PhoneEntry> phonesFromJson(const Json& json);

// The company's people and branch names ("people.list").
struct BranchDirectory {
    Branches branches;
    QList<Person> people;

    static BranchDirectory fromJson(const Json& answer);
    bool operator==(const BranchDirectory&) const = default;
};

// What a person's page shows: the person, their phones ("people.get") and the branch names.
struct PersonRecord {
    Branches branches;
    Person person;
    QList<PhoneEntry> phones;

    // `answer` is the answer of "people.get"; the branches come from "people.list".
    static PersonRecord fromJson(const Json& answer, Branches branches);
    bool operator==(const PersonRecord&) const = default;
};

// The user's own record ("people.me"): no person while the user is not in the company's list.
struct MeRecord {
    Branches branches;
    std::optional<Person> person;
    QList<PhoneEntry> phones;

    static MeRecord fromJson(const Json& answer);
    bool operator==(const MeRecord&) const = default;
};

} // namespace tarvo::people
