#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarvo::testing {

class HeadServices;
struct HeadRequest;

// Each feature of the test head adds its calls and commands here, one function per feature in
// its own file of this folder, registered once in services.cpp.
void addHeadInfoServices(HeadServices& services);
// The company's people, their roles and phones ("people.").
void addPeopleServices(HeadServices& services);
// The terms due, the current documents, acceptances and who accepted.
void addTermsServices(HeadServices& services);
// Notices since a cursor, push registration and the owner's switch of wake-ups.
void addNoticeServices(HeadServices& services);
// Adds a notice for every device and pushes "notices"; its id.
qint64 addNotice(HeadServices& services, const QString& title, const QString& body,
                 std::optional<QString> section = std::nullopt, std::optional<QString> page = std::nullopt);
// Makes the head add a notice shortly after a device's first catch-up (for trying by hand).
void greetNewDevices(HeadServices& services);
// The latest backup, read a chunk at a time, and which device keeps which.
void addBackupServices(HeadServices& services);
// Where the head keeps its backup files.
QString backupFolder(const HeadServices& services);
// Makes the file `name` in the backup folder the latest backup, made at `at`; its record.
Json setLatestBackup(HeadServices& services, const QString& name, const QDateTime& at);
// How long attendance and leavers' data are kept: status, preview and setting.
void addRetentionServices(HeadServices& services);
void addApprovalServices(HeadServices& services);
// The back office's console ("console.fetch"): a few pages for the embedded browser.
void addConsoleServices(HeadServices& services);
// One-time codes for signing in to the back office in a browser ("browser.offer").
void addBrowserServices(HeadServices& services);
// The head page's: status, devices, enrolment offers, revoking, backups, relay, company secret,
// root jobs and the report access log.
void addHeadAdminServices(HeadServices& services);
// Branch heads' asks and the owner's certification of them.
void addHeadsServices(HeadServices& services);
// The head's own updates and the owner's signed decisions.
void addUpdateServices(HeadServices& services);
// The owner's catalogue, stock, cashiers and sales report ("pos."), kept in the head's replica.
void addCatalogServices(HeadServices& services);

// Leave types, balances, requests and holidays ("leave.").
void addLeaveServices(HeadServices& services);
// Expense claims and their stored receipt photos ("expense.", "files.put").
void addExpenseServices(HeadServices& services);
// Company news: posts with their audiences, expiry, pins and read receipts ("announcements.").
void addAnnouncementServices(HeadServices& services);
// Punches from phones and kiosks, the board, kiosk PINs, work locations and policy, requests,
// the report and its export ("attendance.").
void addAttendanceServices(HeadServices& services);

// The people area's record of a person ({"id", "name", "branch", "roles", "active", ...}); null
// for a person the company does not list.
const Json* personRecord(HeadServices& services, const QString& person);
// The person a call comes from: its certificate's person, else its device.
QString callerPerson(const HeadRequest& request);
// Saves a feature's state and tells every device with a session that the feature's topic (its
// name) has changed.
void saveAndPublish(HeadServices& services, const QString& feature);
// Decides the record of `list` in a feature's state that waits for the approval request
// `approval` ({"id", ...}): its "status" becomes "approved" or "rejected", and the change is
// published.
void applyApprovalOutcome(HeadServices& services, const QString& feature, const char* list, const Json& approval,
                          bool approved);
// The next id of a feature's records, "<prefix>-<n>", counting from the state's "next" (from 1).
QString numberedId(Json& state, const QString& prefix);
// Everyone the company lists, as the people area keeps them.
Json peopleRecords(HeadServices& services);
// The branches: id to name.
Json branchRecords(HeadServices& services);
// Lists a person and their branch ({"id", "name", "branch", "roles"}) unless the company lists them
// already (a head serving a company with more people than the seeded one).
void listPerson(HeadServices& services, const Json& person, const QString& branchName);

// Every feature above, in one call.
void addAllServices(HeadServices& services);

} // namespace tarvo::testing
