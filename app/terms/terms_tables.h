#pragma once

#include "sync/data/manifest.h"

#include <QString>

// The tables of the terms on a till: what the head records of each person of a branch, and the
// acceptances given on a till (both replicated in the branch's kiosk scope). The till's schema
// and manifest take them from here.
namespace tarvo::terms {

// The CREATE TABLE statements of terms_people and terms_till_accepted, each "IF NOT EXISTS",
// joined by ";".
const QString& termsSchema();
// terms_people: kiosk-level records the head alone writes; terms_till_accepted: kiosk-level
// events that staff devices write, each only its own rows.
const sync::SyncManifest& termsManifest();

} // namespace tarvo::terms
