#pragma once

#include "person/person_config.h"

class QWidget;

namespace tarvo::head_admin {

// The head page's row of this phone's copy of the company backup ("head-backup-copy"): whether the
// phone holds one and from when (in the phone's local time), with "Save a copy" offering the file
// to the system. It reads the store when first shown and again on every notice of the topic
// "head" (every reconnection brings one); a failed read counts as no copy. Null when the
// configuration has no backup copy store.
QWidget* phoneBackupCopyTile(const person::SectionContext& context);

} // namespace tarvo::head_admin
