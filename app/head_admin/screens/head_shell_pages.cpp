#include "head_admin/screens/head_shell_pages.h"

#include "head_admin/screens/approval_rights_tiles.h"
#include "head_admin/screens/owner_keys_page.h"
#include "head_admin/screens/owner_settings.h"
#include "head_admin/screens/phone_backup_copy.h"

namespace tarvo::person {

ShellPages withHeadPages(ShellPages pages)
{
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

} // namespace tarvo::person
