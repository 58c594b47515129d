#pragma once

#include "core/clock.h"
#include "head_link/shell_link.h"
#include "person/person_config.h"
#include "person/tarvo_controller.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvo::person {

// What keeping the company backup copy allows itself.
struct KeptBackupRules {
    // A copy younger than this is not replaced.
    std::chrono::milliseconds maxAge{std::chrono::hours(24)};
    // A backup the head announces larger than this is refused before its first byte (2 GiB).
    qint64 maxBytes = qint64(2) * 1024 * 1024 * 1024;
    const Clock* clock = &Clock::system();
};

// Keeps a copy of the company's latest backup on this device, unless the kept copy is younger
// than a day, the network is metered, or the head's latest backup is the one kept. The backup is
// read from the head in chunks ("backup.read") and written to the store as it arrives while its
// SHA-256 is computed, so it is never held whole in memory. A backup announced larger than the
// rules allow, longer or shorter than announced, or with another digest fails ("The backup arrived
// damaged") and leaves the kept copy as it was; the head is told ("backup.kept") only of a copy
// that is kept. True when a new copy was kept.
[[nodiscard]] QCoro::Task<bool> keepLatestBackup(std::shared_ptr<head_link::ShellLink> link,
                                                 std::shared_ptr<BackupCopyStore> store,
                                                 std::function<QCoro::Task<bool>()> onUnmetered,
                                                 KeptBackupRules rules = {});

// keepLatestBackup with these rules, as the person controller runs it.
KeepLatestBackup keepingBackups(KeptBackupRules rules = {});

} // namespace tarvo::person
