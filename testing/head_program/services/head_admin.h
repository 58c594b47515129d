#pragma once

#include "core/json.h"
#include "sync/identity/approval_certificates.h"
#include "sync/identity/certificates.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarvo::testing {

class HeadServices;

// What the head page reads and changes on the test head: its status ("head.status") and the
// devices it knows ("head.devices"), enrolment offers, revoking, backups, the relay, the company
// secret, the owner's root jobs and the report access log. The state lives in the document
// "head_admin": "hq", "checks", "branches", "pending", "backup", "relay", "moving", "devices",
// "revoked", "offers", "rootJobs", "access", and "backupFails" (tests set it).

// Records a device the head met (it enrolled, or opened a session) as seen at `at`.
void noteDevice(HeadServices& services, const sync::DeviceCertificate& device, const QDateTime& at);
// Whether the head has revoked the device.
bool isDeviceRevoked(HeadServices& services, const QString& device);

// The live approval certificate of a device, checked the way the devices check them: its chain of
// approvers up to the company's root key. None for a device that does not approve.
std::optional<sync::ApprovalCertificate> liveApprovalCertificate(HeadServices& services, const QString& device);

} // namespace tarvo::testing
