/*
 * Replaces the device's backup copy with the head's latest one, making the cheap checks first: the
 * age of the kept copy, the network, then the announced digest and size. Only after these does it
 * open a draft in the store, and each chunk is appended, hashed and counted together so that the
 * commit can depend on both length and digest. keepingBackups binds the rules into a callable for
 * the controller, which goes through keepQuietly.
 */
#include "person/kept_backup.h"

#include "core/base64.h"
#include "core/error.h"
#include "core/iso_time.h"
#include "core/json.h"
#include "person/tarvo_controller.h"

#include <QCryptographicHash>

namespace tarvo::person {

namespace {

const QString kDamaged = QStringLiteral("The backup arrived damaged");

// Drops the bool result so that the task fits a caller expecting none. Only the result is dropped:
// an exception still reaches whoever awaits the task.
QCoro::Task<void> keepQuietly(std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<BackupCopyStore> store,
                              std::function<QCoro::Task<bool>()> onUnmetered, KeptBackupRules rules)
{
    auto keeping = keepLatestBackup(std::move(link), std::move(store), std::move(onUnmetered), rules);
    co_await std::move(keeping);
}

} // namespace

Json KeptBackup::toJson() const
{
    // These four keys are the ones fromJson reads; a key renamed on one side alone would lose that
    // value on reading.
    return Json{{"name", name}, {"made", toIsoUtc(made)}, {"size", size}, {"sha256", sha256}};
}

KeptBackup KeptBackup::fromJson(const Json& json)
{
    KeptBackup record;
    record.name = json::getString(json, "name");
    record.made = parseIso(json::getString(json, "made"));
    record.size = json::getInt(json, "size");
    record.sha256 = json::getString(json, "sha256");
    return record;
}

QCoro::Task<bool> keepLatestBackup(std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<BackupCopyStore> store,
                                   std::function<QCoro::Task<bool>()> onUnmetered, KeptBackupRules rules)
{
    // A null clock in the rules means the system clock.
    const Clock* clock = rules.clock ? rules.clock : &Clock::system();
    auto reading = store->kept();
    const std::optional<KeptBackup> kept = co_await std::move(reading);
    // The age counts from when the head made the backup, not from the download. With the 24-hour
    // rule, a backup made 23 hours ago (82,800,000 ms, below 86,400,000) ends the run; at exactly
    // 24 hours it goes on. A time in the future gives a negative age and also counts as young.
    if (kept && kept->made.msecsTo(clock->now()) < rules.maxAge.count())
        co_return false;
    auto asking = onUnmetered();
    const bool unmetered = co_await std::move(asking);
    if (!unmetered)
        co_return false;

    auto calling = link->call(QStringLiteral("backup.latest"));
    const Json latest = co_await std::move(calling);
    const QString name = json::getString(latest, "name");
    const QString sha256 = json::getString(latest, "sha256");
    // The kept record is not touched here, so its age stays past the limit and the next run asks
    // the head again.
    if (kept && kept->sha256 == sha256)
        co_return false;
    const qint64 size = json::getInt(latest, "size");
    // Both size checks come before the draft is opened, so a refused announcement writes nothing
    // to the store.
    if (size < 0)
        throw FormatError(kDamaged);
    if (size > rules.maxBytes)
        throw FormatError(QStringLiteral("The backup (%1 bytes) is larger than this device keeps (%2 bytes)")
                              .arg(size)
                              .arg(rules.maxBytes));
    const QDateTime made = parseIso(json::getString(latest, "at"));

    // Written as it arrives; the draft takes its part file with it when anything below fails.
    std::unique_ptr<BackupCopyDraft> draft = store->begin(name);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    // For a size of 10 and chunks of 4, 4 and 2 bytes, the offsets asked for are 0, 4 and 8. Empty
    // data ends the loop early and then fails the length check below. A size of 0 asks for no
    // chunk, and the digest must be that of empty input.
    while (received < size) {
        auto chunking = link->call(QStringLiteral("backup.read"), Json{{"name", name}, {"offset", received}});
        const Json chunk = co_await std::move(chunking);
        const QString data = json::getString(chunk, "data");
        if (data.isEmpty())
            break;
        const QByteArray bytes = base64::decode(data);
        // Checked before the append, so the draft never grows past the announced size.
        if (bytes.size() > size - received)
            throw FormatError(kDamaged);
        draft->append(bytes);
        hash.addData(bytes);
        received += bytes.size();
    }
    // toHex gives lower-case digits and the comparison is exact, so the head has to announce its
    // digest in lower case.
    const QString digest = QString::fromLatin1(hash.result().toHex());
    if (received != size || digest != sha256)
        throw FormatError(kDamaged);

    // The copy is committed and the draft released before the head is told, so a failure of that
    // last call does not undo the new copy.
    draft->commit(KeptBackup{name, made, size, digest});
    draft.reset();
    auto telling = link->call(QStringLiteral("backup.kept"), Json{{"name", name}, {"sha256", sha256}});
    co_await std::move(telling);
    co_return true;
}

KeepLatestBackup keepingBackups(KeptBackupRules rules)
{
    // The rules are captured by value, but their clock is a plain pointer and has to outlive the
    // returned callable.
    return [rules](std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<BackupCopyStore> store,
                   std::function<QCoro::Task<bool>()> onUnmetered) {
        return keepQuietly(std::move(link), std::move(store), std::move(onUnmetered), rules);
    };
}

} // namespace tarvo::person
