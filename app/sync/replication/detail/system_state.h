#pragma once

// Internal to the sync package: the replica's own bookkeeping, not for use outside app/sync.

#include "sync/data/changes.h"
#include "sync/data/issued_secret.h"
#include "sync/data/merge.h"
#include "sync/data/revocations.h"
#include "sync/replication/system_rows.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo::sync::detail {

// What the engine's replicated system tables tell a replica: the revocations, the newest
// company secret, a move to a new key and where the head is. They count as soon as their rows
// are merged, whether a local write, a batch or a snapshot brings them.
class SystemState {
public:
    // The system tables whose live rows make the state, as fromLiveRows expects them.
    static const QStringList& tables();
    // The state from every live row of the system tables (table name, then row id).
    static SystemState fromLiveRows(const QMap<QString, QMap<QString, SyncValues>>& tables);

    // What the live system rows among some merged rows say, read before they are committed.
    struct Rows {
        QList<Revocation> revocations;
        std::optional<IssuedSecret> secret; // the newest among them
        std::optional<MoveNotice> moveNotice;
        std::optional<HqNotice> hqNotice;
    };
    // Reads the live system rows among merged rows. SyncViolation naming the row for one that
    // can't be read (a value missing or of the wrong type, a revocation or secret that does
    // not parse): what brings it is refused before anything of it is stored.
    static Rows read(const RowStates& rows);

    // Takes system rows read from rows just committed: revocations add up, the secret of the
    // highest generation wins (a later one on a tie), a move or head row replaces the notice.
    // Gives whether the revocations changed.
    bool take(Rows rows);

    const Revocations& revocations() const { return m_revocations; }
    const std::optional<IssuedSecret>& secret() const { return m_secret; }
    const std::optional<MoveNotice>& moveNotice() const { return m_moveNotice; }
    const std::optional<HqNotice>& hqNotice() const { return m_hqNotice; }

private:
    Revocations m_revocations;
    std::optional<IssuedSecret> m_secret;
    std::optional<MoveNotice> m_moveNotice;
    std::optional<HqNotice> m_hqNotice;
};

} // namespace tarvo::sync::detail
