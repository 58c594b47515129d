/*
 * Gives a form dialog its Cancel and Save buttons, added in that order, and wires them to the
 * caller's functions.
 */
#include "catalog/screens/dialog_overlay.h"

#include "catalog/catalog_strings.h"
#include "ui/app_button.h"

namespace tarvo::catalog {

std::pair<ui::AppButton*, ui::AppButton*> addCancelAndSave(ui::FormDialog* dialog, const QString& prefix,
                                                           std::function<void()> cancel, std::function<void()> save)
{
    ui::AppButton* cancelButton = dialog->addAction(tCatalog(QStringLiteral("common.cancel")), ui::AppButtonVariant::ghost);
    // The prefix keeps the names apart between dialogs: "person" gives "person-cancel" and
    // "person-save".
    cancelButton->setObjectName(prefix + QStringLiteral("-cancel"));
    ui::AppButton* saveButton = dialog->addAction(tCatalog(QStringLiteral("common.save")), ui::AppButtonVariant::primary);
    saveButton->setObjectName(prefix + QStringLiteral("-save"));
    // With the dialog as context, the callbacks are disconnected when it is destroyed.
    QObject::connect(cancelButton, &ui::AppButton::clicked, dialog, std::move(cancel));
    QObject::connect(saveButton, &ui::AppButton::clicked, dialog, std::move(save));
    return {cancelButton, saveButton};
}

} // namespace tarvo::catalog
