#pragma once

#include "core/json.h"

namespace tarvo::testing {

class HeadServices;

// The head's own updates as the update card shows them ("update.status") and the owner's decisions
// on them. Approvals and automatic updates are taken only with the owner's signature by a live
// approval key over the update labels' bytes of the very body the head offered. The state lives in
// the document "updates": the head's "version", "available", "canInstall", "feedStale",
// "automatic", "paused", "quiet", the offered "release" (without its bodies to sign, which the
// head composes), "last", the release "feed" that "update.check" offers, and the "decisions" taken.

// The release the head offers (replacing any), as its status shows it. Publishes "update".
void offerRelease(HeadServices& services, Json release);
// The decisions the head has taken, each {"kind", "body", "by"}, in order.
Json takenDecisions(HeadServices& services);

} // namespace tarvo::testing
