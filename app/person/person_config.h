#pragma once

#include "core/badge_count.h"
#include "core/container.h"
#include "core/json.h"
#include "device_keys/key_stores.h"
#include "head_link/head_vault.h"
#include "head_link/shell_link.h"
#include "head_link/shell_state.h"
#include "sync/identity/certificates.h"
#include "updates/device_version.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tarvo::person {

// One notice of the head as the notifier shows it. `page` is a back-office path beginning "/head/";
// `section` is a section id or another routing word.
struct NoticeRecord {
    QString body;
    qint64 id = 0;
    std::optional<QString> page;
    std::optional<QString> section;
    QString title;
    bool operator==(const NoticeRecord&) const = default;
};

// What a tap on a shown notice hands back: its page when it has one, else its section.
std::optional<QString> tapPayloadOf(const NoticeRecord& notice);

// Desktop notifications and push wake-ups, as the composition offers them.
class TarvoNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The token with which the head may wake this device; none where push is not available.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> pushToken() = 0;
    // Hands every notice to the system's notifications, in list order.
    [[nodiscard]] virtual QCoro::Task<void> show(QList<NoticeRecord> notices) = 0;
    // Emits again the taps that came before anyone listened (the notification that launched the
    // app comes first). Call it once connected to tapped.
    virtual void deliverPendingTaps() {}

signals:
    // A push wake-up.
    void woke();
    // A notification was tapped; its payload (see tapPayloadOf), none for a notice without one.
    void tapped(const std::optional<QString>& payload);
};

// The record of the company backup copy kept on this device: the backup's file name as the head
// names it, when the head made it, its length and its SHA-256 (lower-case hexadecimal).
struct KeptBackup {
    QString name;
    QDateTime made;
    qint64 size = 0;
    QString sha256;
    bool operator==(const KeptBackup&) const = default;

    // {"name", "made" (ISO-8601 UTC), "size", "sha256"}.
    Json toJson() const;
    // All four keys with these types and "made" a valid ISO-8601 time; anything else is a
    // FormatError (a missing key or a value of another type the JSON reads' error).
    static KeptBackup fromJson(const Json& json);
};

// A new backup copy on its way to the store, written as it arrives: to the copy's name with
// ".part" added until commit() puts it in place. Dropped without commit, it takes its part file
// with it.
class BackupCopyDraft {
public:
    virtual ~BackupCopyDraft() = default;
    // Writes the next bytes; fails with the disk's error.
    virtual void append(const QByteArray& bytes) = 0;
    // Flushes the copy to the disk and puts it in place, then its record, each replacing the one
    // before; then removes every other file of the store.
    virtual void commit(const KeptBackup& record) = 0;
};

// Where an owner's device keeps the company backup copy (the composition's store).
class BackupCopyStore {
public:
    virtual ~BackupCopyStore() = default;
    // The record of the kept copy; none when there is no copy or its file is gone.
    [[nodiscard]] virtual QCoro::Task<std::optional<KeptBackup>> kept() = 0;
    // Starts writing a new copy named `name`, which must be a plain file name (FormatError
    // otherwise, before anything is written). The kept copy stays until the draft's commit.
    virtual std::unique_ptr<BackupCopyDraft> begin(const QString& name) = 0;
    // Offers the kept copy's file to the system, near `anchor`.
    [[nodiscard]] virtual QCoro::Task<void> share(QWidget* anchor) = 0;
    // Deletes every kept copy and its record.
    [[nodiscard]] virtual QCoro::Task<void> clear() = 0;
};

// Join codes that arrive while the app runs (join links opened from outside).
class JoinCodeFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void deliver(const QString& code) { emit received(code); }
signals:
    void received(const QString& code);
};

// The observable count behind a section's unread badge; none while it is not known.
using UnreadCount = BadgeCount;

// What a section's page is built with.
struct SectionContext {
    std::shared_ptr<head_link::ShellLink> link;
    // The device's own certificate (the first of its chain).
    sync::DeviceCertificate certificate;
    std::shared_ptr<const head_link::ShellState> phone;
    // The app's dependency scope, for the page's controllers.
    Container* container = nullptr;
};

// Builds a section's page; the shell owns it. The page is built once per build of the sections
// and kept while the section list stays the same.
using SectionPageFactory = std::function<QWidget*(const SectionContext&)>;
// Whether a device with this certificate may see a section.
using SectionVisibility = std::function<bool(const sync::DeviceCertificate&)>;

// Every device may see the section (the default).
bool everyone(const sync::DeviceCertificate& certificate);

// One feature section of the home screen: its stable id (notification taps find their page by
// it), its label in the language chosen at start, its icon (a Material icon name), who may see
// it, how its page is built, the source of its unread badge and the head service it needs.
struct TarvoSection {
    QString id;
    QString label;
    QString icon;
    SectionVisibility canSee = everyone;
    SectionPageFactory builder;
    // The badge's count for a link; the count belongs to the link's side (the shell only
    // watches it). Absent: no badge.
    std::function<UnreadCount*(head_link::ShellLink& link)> unreadOn;
    // The head service the section needs; absent: shown whatever the head serves.
    std::optional<QString> feature;

    // Whether the section shows for this certificate and these served services.
    bool shownFor(const sync::DeviceCertificate& certificate, const std::optional<QSet<QString>>& serves) const;
};

// Turns this device into a till with a staff enrolment code and starts the app again in till
// mode (the composition's hook); fails with the enrolment's error.
using BecomeTill = std::function<QCoro::Task<void>(QString code)>;

// The person app's configuration: one value for the life of the app, made by the composition.
struct TarvoConfig {
    // This device's hardware approval keys; none where the platform keeps none.
    std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeys;
    std::shared_ptr<const device_keys::DeviceKeyStore> deviceKeys;
    // Sent with an owner enrolment, prepared owner keys and a member join by short code.
    QString ownerLabel;
    // The join code the app was opened with, and those that arrive while it runs.
    std::optional<QString> joinCode;
    std::shared_ptr<JoinCodeFeed> joinCodes;
    QList<TarvoSection> sections;
    // The port of enrolled head addresses written without one.
    quint16 headPort = 7474;
    std::shared_ptr<TarvoNotifier> notifier;
    BecomeTill becomeTill;
    // The relay through which short join codes meet the head.
    std::optional<QUrl> joinRelay;
    std::optional<updates::DeviceVersion> app;
    // Whether the embedded browser runtime is present.
    bool webViewOk = false;
    std::shared_ptr<BackupCopyStore> backupCopies;
    // Whether the current network connection is unmetered.
    std::function<QCoro::Task<bool>()> onUnmetered;
};

// The configuration; reading it fails until the composition overrides it.
extern const Provider<TarvoConfig> tarvoConfigProvider;
// The secret store of the person app; reading it fails until the composition overrides it.
extern const Provider<head_link::HeadVault> tarvoVaultProvider;

} // namespace tarvo::person
