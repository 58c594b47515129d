#include "leave/leave_reads.h"

namespace tarvo::leave {

QCoro::Task<LeaveOverview> readOverview(std::shared_ptr<LeaveBackend> backend)
{
    auto calling = backend->call(QStringLiteral("leave.me"), Json::object());
    const Json answer = co_await std::move(calling);
    co_return LeaveOverview::fromJson(answer);
}

QCoro::Task<Json> readList(std::shared_ptr<LeaveBackend> backend, QString name)
{
    auto calling = backend->call(name, Json::object());
    Json answer = co_await std::move(calling);
    json::asArray(answer, "answer");
    co_return answer;
}

QCoro::Task<Json> readRequestsAndTypes(std::shared_ptr<LeaveBackend> backend)
{
    auto requests = readList(backend, QStringLiteral("leave.requests"));
    Json everyone = co_await std::move(requests);
    auto types = readList(backend, QStringLiteral("leave.types"));
    Json kinds = co_await std::move(types);
    co_return Json{{"requests", std::move(everyone)}, {"types", std::move(kinds)}};
}

QCoro::Task<void> sendCommand(std::shared_ptr<LeaveBackend> backend, QString name, Json args)
{
    auto sending = backend->command(std::move(name), std::move(args));
    co_await std::move(sending);
}

} // namespace tarvo::leave
