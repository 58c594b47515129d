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

// What the head page reads of its head: "head.status" (a map) and "head.devices" (a list of
// maps), one after the other.
struct HeadOverview {
    Json status;
    QList<Json> devices;
    bool operator==(const HeadOverview&) const = default;
};

// Loads the overview through the head's port. FormatError when the status is no map or the
// devices are not a list of maps; call failures pass on.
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
QString headDeviceName(const Json& device, const Json& status, const QString& ownDevice);
// A device row's subtitle: "revoked" when revoked, "last seen " and the time of lastSeen when it
// is a text, and its short id, joined by " · ".
QString headDeviceSubtitle(const Json& device);
// The security warnings of the status's checks, in their order.
QStringList headWarnings(const Json& status);
// The owner devices another owner may declare lost: role owner, not revoked, not `ownDevice`.
QStringList otherOwnerPhones(const QList<Json>& devices, const QString& ownDevice);
// Whether an enrolment code is one for a head (it gets no join link).
bool isHeadEnrolmentCode(const QString& code);

// What a head command's answer tells the page: a new enrolment code, and the message line.
struct HeadCommandAnswer {
    std::optional<QString> code;
    std::optional<QString> message;
};
HeadCommandAnswer readHeadCommandAnswer(const Json& answer);

} // namespace tarvo::head_admin
