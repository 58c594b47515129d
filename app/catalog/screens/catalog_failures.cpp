#include "catalog/screens/catalog_failures.h"

#include "catalog/catalog_records.h"
#include "catalog/catalog_log.h"
#include "catalog/catalog_strings.h"
#include "person_ui/feature_policies.h"
#include "ui/snackbar.h"


namespace tarvo::catalog {

QString catalogFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApprovalPending&) {
        return tCatalog(QStringLiteral("error.pending"));
    } catch (const CatalogAlreadyImported&) {
        return tCatalog(QStringLiteral("import.already"));
    } catch (...) {
    }
    const ui::ActionFailure read = person_ui::describeHeadFailure(failure);
    switch (read.kind) {
    case ui::ActionFailure::Kind::call:
        if (read.code == QLatin1String("closed") || read.code == QLatin1String("failed"))
            return tCatalog(QStringLiteral("common.notReached"));
        if (read.code == QLatin1String("forbidden"))
            return tCatalog(QStringLiteral("error.forbidden"), {read.message});
        return read.message;
    case ui::ActionFailure::Kind::unreachable:
        return tCatalog(QStringLiteral("common.notReached"));
    case ui::ActionFailure::Kind::other:
        break;
    }
    qCWarning(lcCatalog).noquote() << "Catalogue action failed:" << read.text;
    return tCatalog(QStringLiteral("error.other"), {read.message});
}

void showAdminError(QWidget* context, std::exception_ptr failure)
{
    if (!context)
        return;
    showCatalogMessage(context, catalogFailureText(failure));
}

void showCatalogMessage(QWidget* context, const QString& message)
{
    if (context)
        ui::showSnackbar(context, message);
}

} // namespace tarvo::catalog
