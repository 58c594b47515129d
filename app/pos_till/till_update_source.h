#pragma once

#include "app_updater/till_updates.h"
#include "pos_till/local_pos_repository.h"

namespace tarvo::till {

// What the till's updater reads and writes of the till: the release its head offers in the
// till's replicated terminal row, whether a shift is open on the till, and the version report in
// that row. The repository must outlive the source (the till owns both).
class RepositoryUpdateSource final : public app_updater::TillUpdateSource {
public:
    explicit RepositoryUpdateSource(LocalPosRepository& repository) : m_repository(&repository) {}

    [[nodiscard]] QCoro::Task<std::optional<sync::SyncValue>> terminalRelease() override;
    [[nodiscard]] QCoro::Task<bool> shiftOpen() override;
    [[nodiscard]] QCoro::Task<void> reportVersion(updates::DeviceVersion version) override;

private:
    LocalPosRepository* m_repository;
};

} // namespace tarvo::till
