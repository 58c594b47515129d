#include "person/screens/shell_pages.h"

#include "person/screens/approval_rights_tiles.h"
#include "person/screens/owner_keys_page.h"
#include "person/screens/owner_settings.h"
#include "person/screens/phone_backup_copy.h"

namespace tarvo::person {

void BackOfficeRequest::raise(const QString& path)
{
    m_value = Value{m_value ? m_value->n + 1 : 1, path};
    emit changed();
}

ShellPages personShellPages()
{
    ShellPages pages;
    pages.ownerKeys = [](Container& container) -> QWidget* { return new OwnerKeysPage(container); };
    pages.phoneTiles.append(PhoneTile{PhoneTileSlot::askToApprove,
                                      [](const SectionContext& context) -> QWidget* { return new AskToApproveTile(context); }});
    pages.phoneTiles.append(PhoneTile{PhoneTileSlot::branchHeads,
                                      [](const SectionContext& context) -> QWidget* { return new BranchHeadsCard(context); }});
    pages.phoneTiles.append(PhoneTile{PhoneTileSlot::wakeUps, wakeUpsTile});
    pages.phoneTiles.append(PhoneTile{PhoneTileSlot::retention, retentionTile});
    pages.headBackupCopy = phoneBackupCopyTile;
    return pages;
}

const Provider<ShellPages> shellPagesProvider(QStringLiteral("shellPages"),
                                              [](Container&) { return std::make_shared<ShellPages>(personShellPages()); });

} // namespace tarvo::person
