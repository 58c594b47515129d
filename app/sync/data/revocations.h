#pragma once

#include "sync/data/changes.h"
#include "sync/identity/revocation_source.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace tarvo::sync {

// The wire value is the name.
enum class RevocationKind { Device, Approval };

// One live row of sync_revocations: a device that is no longer trusted, and per scope the last
// sequence number of its batches that is still honoured.
struct Revocation {
    RevocationKind kind = RevocationKind::Device;
    QString device;
    QString by;
    qint64 at = 0; // ms since the epoch
    // Scope text -> last honoured sequence number.
    QMap<QString, qint64> honoured;
    std::optional<QString> reason;

    // From the row's columns. TypeError for a missing or mistyped "kind", "device", "by", "at"
    // or "reason", or an honoured entry that is not an integer; FormatError for an unknown kind
    // or an "honoured" text that is not a JSON object. An "honoured" value that is not a text
    // gives the empty map.
    static Revocation fromRow(const SyncValues& row);

    bool operator==(const Revocation&) const = default;
};

// The revocations a replica knows.
class Revocations {
public:
    Revocations() = default;
    explicit Revocations(QList<Revocation> list);

    const QList<Revocation>& list() const { return m_list; }
    // The ids of devices with a device-kind revocation.
    const QSet<QString>& devices() const { return m_devices; }
    // The old list followed by the new revocations.
    Revocations plus(const QList<Revocation>& more) const;

    // A batch of a device that is not revoked is honoured; a revoked author's batch only when
    // some device revocation of it honours the batch's scope up to at least its last number.
    bool honours(const ChangeBatch& batch) const;

private:
    QList<Revocation> m_list;
    QSet<QString> m_devices;
};

// The revocations a replica holds, shared with the directories that check certificates against
// them: the replica replaces them as revocation rows arrive, the directories read them when they
// check. Made before both, it lets each be built with everything it needs.
class RevocationLedger final : public RevocationSource {
public:
    const Revocations& revocations() const { return m_revocations; }
    void replace(Revocations revocations) { m_revocations = std::move(revocations); }
    QSet<QString> revokedDevices() const override { return m_revocations.devices(); }

private:
    Revocations m_revocations;
};

} // namespace tarvo::sync
