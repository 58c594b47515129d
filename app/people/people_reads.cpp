#include "people/people_reads.h"

#include "core/iso_time.h"

namespace tarvo::people {

QCoro::Task<BranchDirectory> readDirectory(std::shared_ptr<PeopleBackend> backend)
{
    auto asking = backend->call(QStringLiteral("people.list"));
    const Json answer = co_await std::move(asking);
    co_return BranchDirectory::fromJson(answer);
}

QCoro::Task<PersonRecord> readPerson(std::shared_ptr<PeopleBackend> backend, QString id)
{
    auto asking = backend->call(QStringLiteral("people.get"), Json{{"id", id}});
    const Json answer = co_await std::move(asking);
    auto listing = readDirectory(backend);
    const BranchDirectory directory = co_await std::move(listing);
    co_return PersonRecord::fromJson(answer, directory.branches);
}

QCoro::Task<MeRecord> readMe(std::shared_ptr<PeopleBackend> backend)
{
    auto asking = backend->call(QStringLiteral("people.me"));
    const Json answer = co_await std::move(asking);
    co_return MeRecord::fromJson(answer);
}

QCoro::Task<void> sendCommand(std::shared_ptr<PeopleBackend> backend, QString name, Json args)
{
    auto sending = backend->command(std::move(name), std::move(args));
    co_await std::move(sending);
}

Json savePersonArgs(const std::optional<QString>& id, const QString& name, const QString& phone,
                    const QString& email, const std::optional<QString>& branch)
{
    Json person = Json::object();
    if (id)
        person["id"] = *id;
    person["name"] = name.trimmed();
    person["phone"] = phone.trimmed();
    person["email"] = email.trimmed();
    person["branch"] = branch ? Json(*branch) : Json(nullptr);
    return Json{{"person", std::move(person)}};
}

ShortCode ShortCode::fromJson(const Json& answer)
{
    const Json& object = json::asObject(answer, "answer");
    ShortCode code;
    code.code = json::getString(object, "code");
    code.until = parseIso(json::getString(object, "until"));
    return code;
}

QString enrolmentCodeOf(const Json& answer)
{
    return json::getString(json::asObject(answer, "answer"), "code");
}

} // namespace tarvo::people
