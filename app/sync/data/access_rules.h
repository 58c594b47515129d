#pragma once

#include "sync/identity/certificates.h"
#include "sync/data/changes.h"
#include "sync/data/manifest.h"
#include "sync/data/scope.h"
#include "sync/data/snapshot.h"

#include <memory>

namespace tarvo::sync {

// Whether a device with this certificate may read a scope: heads and staff only; the company
// scope always; a branch or kiosk scope of its own branch (every one for a head without a
// branch); the restricted scope only for a head without a branch.
bool mayRead(const DeviceCertificate& certificate, const SyncScope& scope);
// Whether it may write a scope: a head without a branch every scope; a branch head or staff
// device the branch and kiosk scopes of its own branch; nobody else anything.
bool mayWrite(const DeviceCertificate& certificate, const SyncScope& scope);

// The rights check of received batches and snapshots: returns when the item is allowed and
// throws BatchRejected otherwise.
class BatchPolicy {
public:
    virtual ~BatchPolicy() = default;
    virtual void check(const ChangeBatch& batch, const SyncManifest& manifest) const = 0;
    virtual void checkSnapshot(const Snapshot& snapshot) const = 0;
};

// Accepts everything: the policy of a till that is not enrolled.
class AllowAllPolicy final : public BatchPolicy {
public:
    void check(const ChangeBatch&, const SyncManifest&) const override {}
    void checkSnapshot(const Snapshot&) const override {}
};

// Applies the write rule and the manifest's table write policy by the author's certificate,
// and lets only an unbranched head sign snapshots.
class RolePolicy final : public BatchPolicy {
public:
    explicit RolePolicy(std::shared_ptr<const CertificateDirectory> directory);

    void check(const ChangeBatch& batch, const SyncManifest& manifest) const override;
    void checkSnapshot(const Snapshot& snapshot) const override;

private:
    std::shared_ptr<const CertificateDirectory> m_directory;
};

} // namespace tarvo::sync
