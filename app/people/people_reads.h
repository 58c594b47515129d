#pragma once

#include "people/people_backend.h"
#include "people/person.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::people {

// The reads of the people screens; each fails when the answer has not the expected shape.
// The company's people and branch names ("people.list").
[[nodiscard]] QCoro::Task<BranchDirectory> readDirectory(std::shared_ptr<PeopleBackend> backend);
// One person with their phones ("people.get"), then the branch names ("people.list"), one after
// the other.
[[nodiscard]] QCoro::Task<PersonRecord> readPerson(std::shared_ptr<PeopleBackend> backend, QString id);
// The user's own record ("people.me").
[[nodiscard]] QCoro::Task<MeRecord> readMe(std::shared_ptr<PeopleBackend> backend);

// Sends a head command whose answer is not read.
[[nodiscard]] QCoro::Task<void> sendCommand(std::shared_ptr<PeopleBackend> backend, QString name, Json args);

// The payload of "people.save": "person" with "id" (only when an existing person is edited), the
// name, phone and e-mail with blanks at both ends removed, and the branch id or null.
Json savePersonArgs(const std::optional<QString>& id, const QString& name, const QString& phone,
                    const QString& email, const std::optional<QString>& branch);

// A short join code and the time until which it works, from the answer of "people.joinCode".
struct ShortCode {
    QString code;
    QDateTime until;
    static ShortCode fromJson(const Json& answer);
    bool operator==(const ShortCode&) const = default;
};

// The enrolment code's text in the answer of "people.enrolPhone".
QString enrolmentCodeOf(const Json& answer);

} // namespace tarvo::people
