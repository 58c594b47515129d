/*
 * Adds factories to the shell's page set and hands the set back; no widget is built here, because
 * each factory runs when it is called with a container or a section context.
 */
#include "head_admin/screens/head_shell_pages.h"

#include "head_admin/screens/approval_rights_tiles.h"
#include "head_admin/screens/owner_keys_page.h"
#include "head_admin/screens/owner_settings.h"
#include "head_admin/screens/phone_backup_copy.h"

namespace tarvo::head_admin {

person::ShellPages withHeadPages(person::ShellPages pages)
{
    pages.ownerKeys = [](Container& container) -> QWidget* { return new OwnerKeysPage(container); };
    pages.phoneTiles.append(person::PhoneTile{person::PhoneTileSlot::askToApprove,
                                      [](const person::SectionContext& context) -> QWidget* { return new AskToApproveTile(context); }});
    pages.phoneTiles.append(person::PhoneTile{person::PhoneTileSlot::branchHeads,
                                      [](const person::SectionContext& context) -> QWidget* { return new BranchHeadsCard(context); }});
    // Both factories return null for a context without a link, so whoever runs them has to accept
    // a tile that is not there.
    pages.phoneTiles.append(person::PhoneTile{person::PhoneTileSlot::wakeUps, wakeUpsTile});
    pages.phoneTiles.append(person::PhoneTile{person::PhoneTileSlot::retention, retentionTile});
    pages.headBackupCopy = phoneBackupCopyTile;
    return pages;
}

} // namespace tarvo::head_admin
