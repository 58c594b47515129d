#pragma once

// The fixed ASCII texts put before signed canonical JSON, used as key-derivation info and
// as join identities. The head program and the release tooling use the same texts, so they
// are part of the wire protocol: never change one without a new protocol version.

#include <array>
#include <string_view>

namespace tarvo::sync::labels {

inline constexpr char snapshot[] = "tarvo/snapshot/v1";
inline constexpr char approvalCertificate[] = "tarvo/approval-certificate/v1";
// Session pre-shared key derivation from the company secret.
inline constexpr char sessionPsk[] = "tarvo/session-psk/v1";
inline constexpr char pskId[] = "tarvo/psk-id/v1";
inline constexpr char relayRendezvous[] = "tarvo/relay-rendezvous/v1";
inline constexpr char sessionResponderBox[] = "tarvo/session/responder-box/v1";
inline constexpr char sessionInitiatorBox[] = "tarvo/session/initiator-box/v1";
inline constexpr char sessionResponderSignature[] = "tarvo/session/responder-signature/v1";
inline constexpr char sessionInitiatorSignature[] = "tarvo/session/initiator-signature/v1";
inline constexpr char sessionInitiatorToResponder[] = "tarvo/session/initiator-to-responder/v1";
inline constexpr char sessionResponderToInitiator[] = "tarvo/session/responder-to-initiator/v1";
inline constexpr char command[] = "tarvo/command/v1";
inline constexpr char enrolmentHead[] = "tarvo/enrolment/head/v1";
inline constexpr char enrolmentDevice[] = "tarvo/enrolment/device/v1";
// The owner's proof of presence when a head is certified.
inline constexpr char headCertification[] = "tarvo/head-certification/v1";
// Short-code join: the join point and key salt.
inline constexpr char join[] = "tarvo/join/v1";
// Short-code join identities (SPAKE2 A and B) and the offer key.
inline constexpr char joinDevice[] = "tarvo/join/device/v1";
inline constexpr char joinHead[] = "tarvo/join/head/v1";
inline constexpr char joinOffer[] = "tarvo/join/offer/v1";
inline constexpr char updatesRelease[] = "tarvo/updates/release/v1";
inline constexpr char updatesApproval[] = "tarvo/updates/approval/v1";
inline constexpr char updatesAutomatic[] = "tarvo/updates/automatic/v1";
inline constexpr char approvalsDecision[] = "tarvo/approvals/decision/v1";

// Every label, so a check can see that no two share a text.
inline constexpr std::array<std::string_view, 23> all = {
    snapshot, approvalCertificate, sessionPsk, pskId, relayRendezvous,
    sessionResponderBox, sessionInitiatorBox, sessionResponderSignature, sessionInitiatorSignature,
    sessionInitiatorToResponder, sessionResponderToInitiator, command, enrolmentHead, enrolmentDevice,
    headCertification, join, joinDevice, joinHead, joinOffer,
    updatesRelease, updatesApproval, updatesAutomatic, approvalsDecision,
};

} // namespace tarvo::sync::labels
