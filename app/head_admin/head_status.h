#pragma once

#include "core/json.h"
#include "head_admin/head_backend.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarvo::head_admin {

// What the head page reads of its head, "head.status" and "head.devices". These are the head's
// answers and so outside input. What the page acts on is read strictly: the status as a map, the
// devices as a list of maps, and each branch's and device's id as text; a wrong shape fails the
// read naming the field. What the page only shows is read leniently: a key that is missing or
// holds another type counts as not set, never as a failure.

// A branch of the company ("branches" of the status); "id" is required.
struct HeadBranch {
    QString id;
    std::optional<QString> name;

    static HeadBranch fromJson(const Json& map);
    bool operator==(const HeadBranch&) const = default;
};

// The enrol buttons of a branch: a till for it, and on the HQ head a branch head for it.
QString tillForText(const HeadBranch& branch);
QString headForText(const HeadBranch& branch);

// The head's status ("head.status").
struct HeadStatus {
    QString company;
    bool hq = false;                   // the HQ head (exactly true), else a branch head
    std::optional<QString> relay;
    QList<HeadBranch> branches;
    bool pending = false;              // changes wait for the owner ("pending" is a list, not empty)
    std::optional<QString> lastBackup; // "last" of "backup" (ISO-8601)
    bool moving = false;               // a move of the head is announced ("moving" is present)
    // The head's own security checks ("checks"); each warns only when it holds exactly that.
    bool runsAsRoot = false;
    bool dataNotEncrypted = false;
    bool vaultNotSealed = false;

    static HeadStatus fromJson(const Json& answer);
    bool operator==(const HeadStatus&) const = default;
};

// A device enrolled with the head (an element of "head.devices"); "id" is required.
struct HeadDevice {
    QString id;
    QString role;                  // "owner", "admin", "staff", "head", "member", or another
    std::optional<QString> branch; // the branch it belongs to, by id
    bool revoked = false;          // exactly true
    std::optional<QString> lastSeen;

    static HeadDevice fromJson(const Json& map);
    bool operator==(const HeadDevice&) const = default;
};

struct HeadOverview {
    HeadStatus status;
    QList<HeadDevice> devices;
    bool operator==(const HeadOverview&) const = default;
};

// Loads the overview through the head's port, the status first; a wrong shape fails the load
// (TypeError naming the field), and call failures pass on.
[[nodiscard]] QCoro::Task<HeadOverview> loadHeadOverview(std::shared_ptr<HeadBackend> head);

// What "retention.preview" says the chosen retention would delete: people, rows, requests, and
// open items kept back. None unless the answer is a map with all four as integers.
struct RetentionPreview {
    qint64 people = 0;
    qint64 rows = 0;
    qint64 requests = 0;
    qint64 open = 0;

    static std::optional<RetentionPreview> fromJson(const Json& answer);
    bool operator==(const RetentionPreview&) const = default;
};

// The time text of an ISO-8601 text as the head sent it: its first 16 characters with every "T"
// replaced by a blank ("2025-01-05 14:03"); a shorter text whole.
QString headTimeText(const QString& iso);
// A device as people know it: "This PC" for `ownDevice`, else what it is by its role ("Till",
// "Owner's device"...) and, when the entry names a branch of `status`, that branch's name.
QString headDeviceName(const HeadDevice& device, const HeadStatus& status, const QString& ownDevice);
// A device row's icon by the device's role.
QString headDeviceIcon(const HeadDevice& device);
// A device row's subtitle: "revoked" when revoked, "last seen " and the time of lastSeen when it
// is a text, and its short id, joined by " · ".
QString headDeviceSubtitle(const HeadDevice& device);
// The security warnings of the status's checks, in their order.
QStringList headWarnings(const HeadStatus& status);
// The last backup's row: "Last backup " and its time, or that there is none yet.
QString headLastBackupText(const HeadStatus& status);
// The owner devices another owner may declare lost: role owner, not revoked, not `ownDevice`.
QStringList otherOwnerPhones(const QList<HeadDevice>& devices, const QString& ownDevice);
// Whether an enrolment code is one for a head (it gets no join link).
bool isHeadEnrolmentCode(const QString& code);

// What a head command's answer tells the page: a new enrolment code, and the message line.
struct HeadCommandAnswer {
    std::optional<QString> code;
    std::optional<QString> message;
};
HeadCommandAnswer readHeadCommandAnswer(const Json& answer);

} // namespace tarvo::head_admin
