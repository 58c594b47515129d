#pragma once

#include "sync/data/changes.h"
#include "sync/data/scope.h"
#include "terms/terms_document.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tarvo::terms {

// Acceptances given on a till: one event row each, replicated in the branch's kiosk scope so
// that every till of the branch and the head see it.
inline constexpr char kTillAcceptedTable[] = "terms_till_accepted";
// What the head records of each person of a branch: the versions they accepted.
inline constexpr char kTermsPeopleTable[] = "terms_people";

// The write that records one acceptance on a till, in the kiosk scope of `branchId`: an insert
// of terms_till_accepted row "<deviceId>:<acceptanceId>" with person_id, device_id, version,
// language (its name) and at (`at` in UTC as ISO-8601 text). The caller hands both to its
// replica in one write; a fresh acceptance id makes each acceptance a row of its own.
// ArgumentError for an empty branch, device, person or acceptance id, or an invalid time.
std::pair<sync::SyncScope, sync::LocalWrite> tillAcceptanceWrite(const QDateTime& at, const QString& branchId,
                                                                 const QString& deviceId, TermsLanguage language,
                                                                 const QString& personId,
                                                                 const QString& acceptanceId,
                                                                 const QString& version);

// The id of a person's terms_people row in a branch: "<branchId>:<personId>".
QString termsPeopleRow(const QString& branchId, const QString& personId);

// The accepted versions held in a terms_people "versions" cell, in their order and each once:
// the text elements of a JSON list. A value that is not text, text that is not JSON and JSON
// that is not a list give none; elements that are not text are dropped.
QStringList decodeVersions(const sync::SyncValue& value);
// The same for a cell read as text; nothing (SQL NULL) gives none.
QStringList decodeVersions(const std::optional<QString>& value);

} // namespace tarvo::terms
