/*
 * Turns failures of catalogue work into sentences in the current language and shows them in a
 * snackbar. Faults in a file are mapped by their kind; other failures arrive as exception
 * pointers, matched first by type and then by what person_ui::describeHeadFailure reads from them.
 * showAdminError joins the two steps, text and message, and does nothing without a widget to show
 * them on.
 */
#include "catalog/screens/catalog_failures.h"

#include "catalog/catalog_file.h"
#include "catalog/catalog_records.h"
#include "catalog/catalog_log.h"
#include "catalog/catalog_strings.h"
#include "person_ui/feature_policies.h"
#include "ui/snackbar.h"


namespace tarvo::catalog {

QString catalogFileFaultText(const CatalogFileError& error)
{
    using Fault = CatalogFileError::Fault;
    const QString product = QString::number(error.product());
    switch (error.fault()) {
    case Fault::notUtf8:
        return tCatalog(QStringLiteral("file.notUtf8"));
    case Fault::notJson:
        return tCatalog(QStringLiteral("file.notJson"));
    case Fault::notVersion1:
        return tCatalog(QStringLiteral("file.notVersion1"));
    case Fault::notAList:
        return tCatalog(QStringLiteral("file.notAList"), {error.key()});
    case Fault::notAnObject:
        return tCatalog(QStringLiteral("file.notAnObject"), {product});
    case Fault::missing:
        return tCatalog(QStringLiteral("file.missing"), {product, error.key()});
    case Fault::notText:
        return tCatalog(QStringLiteral("file.notText"), {product, error.key()});
    case Fault::notInteger:
        return tCatalog(QStringLiteral("file.notInteger"), {product, error.key()});
    case Fault::notBoolean:
        return tCatalog(QStringLiteral("file.notBoolean"), {product, error.key()});
    case Fault::twice:
        return tCatalog(QStringLiteral("file.twice"), {error.key()});
    }
    // Reached only by a fault value that has no case above; the error's own message then stands
    // in, without a translation.
    return error.message();
}

QString catalogFailureText(std::exception_ptr failure)
{
    // Rethrowing is how the stored exception's type is found, so `failure` must not be null. The
    // empty catch-all lets every other type go on to the reading below.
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
        // These two codes mean the same to the user as an unreachable head, so they share its
        // text.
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
    // The raw text goes to the log alone; the user sees the message made from it.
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
