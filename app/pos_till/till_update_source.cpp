/*
 * Adapts the till's repository to the updater's interface by forwarding each call, keeping a
 * missing terminal row apart from a row that offers no release.
 */
#include "pos_till/till_update_source.h"

namespace tarvo::till {

QCoro::Task<std::optional<sync::SyncValue>> RepositoryUpdateSource::terminalRelease()
{
    auto reading = m_repository->terminalRow();
    // The row is held in this coroutine, so the pointer find() gives stays valid until the value
    // is returned.
    const std::optional<sync::SyncValues> row = co_await std::move(reading);
    if (!row)
        co_return std::nullopt;
    const sync::SyncValue* release = row->find(u"release");
    // A row without the field offers nothing, as a null field does.
    co_return release ? *release : sync::SyncValue(nullptr);
}

QCoro::Task<bool> RepositoryUpdateSource::shiftOpen()
{
    co_return m_repository->shiftOpen();
}

QCoro::Task<void> RepositoryUpdateSource::reportVersion(updates::DeviceVersion version)
{
    auto reporting = m_repository->reportVersion(version.encode());
    co_await std::move(reporting);
}

} // namespace tarvo::till
