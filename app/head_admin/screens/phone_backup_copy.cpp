/*
 * Builds a tile that asks the backup copy store whether this phone holds a copy and shows its date
 * with a button to share it. Each read is numbered, goes through the store and, unless a later one
 * has been shown, ends in show(), which adds or removes the button. A failed read is logged and
 * shown as no copy. The factory gives null when the link, the container or the store is missing,
 * so the tile itself can rely on having its link and store.
 */
#include "head_admin/screens/phone_backup_copy.h"

#include "core/local_dates.h"
#include "core/async.h"
#include "head_link/shell_link.h"
#include "person/kept_backup.h"
#include "head_admin/head_admin_strings.h"
#include "head_admin/screens/topic_reads.h"
#include "ui/app_button.h"
#include "ui/list_tile.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

namespace tarvo::head_admin {

Q_LOGGING_CATEGORY(lcBackupTile, "tarvo.person.backup")

namespace {

class PhoneBackupCopy final : public TopicReader {
public:
    PhoneBackupCopy(std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<person::BackupCopyStore> store)
        : TopicReader(std::move(link), QStringLiteral("head")), m_store(std::move(store))
    {
        setObjectName(QStringLiteral("head-backup-copy"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_tile = new ui::ListTile(QStringLiteral("computer"), t("head.copyTitle"), t("head.copyNone"));
        m_tile->setObjectName(QStringLiteral("head-backup-copy-tile"));
        layout->addWidget(m_tile);
    }

protected:
    void readNow() override { fireAndForget(read(), QStringLiteral("Reading the backup copy")); }

private:
    // The latest read that finished shows; an earlier one finishing later is dropped.
    [[nodiscard]] QCoro::Task<void> read()
    {
        AliveGuard alive(this);
        const int asked = ++m_reads;
        const std::shared_ptr<person::BackupCopyStore> store = m_store;
        std::optional<person::KeptBackup> kept;
        try {
            auto reading = store->kept();
            kept = co_await std::move(reading);
        } catch (const std::exception& failure) {
            qCInfo(lcBackupTile).noquote() << "The backup copy could not be read:" << failure.what();
            kept.reset();
        }
        // Reads 1 and 2 may overlap. If 2 finishes first, m_shown becomes 2 and read 1 is dropped,
        // as 1 is below 2; if 1 finishes first it is shown and then replaced by 2.
        if (!alive || asked < m_shown)
            co_return;
        m_shown = asked;
        show(kept);
    }

    void show(const std::optional<person::KeptBackup>& kept)
    {
        if (!kept) {
            m_tile->setSubtitle(t("head.copyNone"));
            m_tile->setTrailing(nullptr);
            // The pointer is cleared along with the trailing widget, so a later copy gets a new
            // button instead of being taken to have one already.
            m_save = nullptr;
            return;
        }
        const QString made = formatDateTime(kept->made);
        m_tile->setSubtitle(t("head.copyKept", {made}));
        if (!m_save) {
            m_save = new ui::AppButton(t("head.copySave"), ui::AppButtonVariant::secondary, ui::AppButtonSize::small);
            m_save->setObjectName(QStringLiteral("head-backup-copy-save"));
            connect(m_save, &ui::AppButton::clicked, this, [this] { fireAndForget(share(), QStringLiteral("Sharing the backup copy")); });
            m_tile->setTrailing(m_save);
        }
    }

    [[nodiscard]] QCoro::Task<void> share()
    {
        const std::shared_ptr<person::BackupCopyStore> store = m_store;
        // The store and the anchor are taken from the fields before the wait, and no field is used
        // after it, so this task needs no AliveGuard.
        QWidget* anchor = m_save;
        try {
            auto sharing = store->share(anchor);
            co_await std::move(sharing);
        } catch (const std::exception& failure) {
            qCInfo(lcBackupTile).noquote() << "The backup copy was not offered:" << failure.what();
        }
    }

    std::shared_ptr<person::BackupCopyStore> m_store;
    ui::ListTile* m_tile;
    ui::AppButton* m_save = nullptr;
    int m_reads = 0;
    int m_shown = 0;
};

} // namespace

QWidget* phoneBackupCopyTile(const person::SectionContext& context)
{
    if (!context.link || !context.container)
        return nullptr;
    std::shared_ptr<person::BackupCopyStore> store = context.container->read(person::tarvoConfigProvider).backupCopies;
    if (!store)
        return nullptr;
    return new PhoneBackupCopy(context.link, std::move(store));
}

} // namespace tarvo::head_admin
