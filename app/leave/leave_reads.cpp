#include "leave/leave_reads.h"

namespace tarvo::leave {

QCoro::Task<LeaveOverview> readOverview(std::shared_ptr<LeaveBackend> backend)
{
    auto calling = backend->call(QStringLiteral("leave.me"), Json::object());
    const Json answer = co_await std::move(calling);
    co_return LeaveOverview::fromJson(answer);
}

QCoro::Task<QList<LeaveType>> readTypes(std::shared_ptr<LeaveBackend> backend)
{
    auto calling = backend->call(QStringLiteral("leave.types"), Json::object());
    const Json answer = co_await std::move(calling);
    co_return readAll<LeaveType>(answer, "leave.types answer");
}

QCoro::Task<QList<Holiday>> readHolidays(std::shared_ptr<LeaveBackend> backend)
{
    auto calling = backend->call(QStringLiteral("leave.holidays"), Json::object());
    const Json answer = co_await std::move(calling);
    co_return readAll<Holiday>(answer, "leave.holidays answer");
}

QCoro::Task<EveryonesLeave> readRequestsAndTypes(std::shared_ptr<LeaveBackend> backend)
{
    auto calling = backend->call(QStringLiteral("leave.requests"), Json::object());
    const Json answer = co_await std::move(calling);
    EveryonesLeave everyone;
    everyone.requests = readAll<LeaveRequest>(answer, "leave.requests answer");
    auto types = readTypes(backend);
    everyone.types = co_await std::move(types);
    co_return everyone;
}

QCoro::Task<void> sendCommand(std::shared_ptr<LeaveBackend> backend, QString name, Json args)
{
    auto sending = backend->command(std::move(name), std::move(args));
    co_await std::move(sending);
}

} // namespace tarvo::leave
