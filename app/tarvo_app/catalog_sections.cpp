/*
 * Builds the catalogue and sales sections and the cashier tile of a person's page. Both sections
 * go through one helper that gives them the same service and visibility rule and wraps their page
 * in a catalogue scope, so they differ only in id, label, icon and page builder. The tile takes
 * its catalogue straight from the link.
 */
#include "tarvo_app/catalog_sections.h"

#include "catalog/catalog_strings.h"
#include "catalog/screens/catalog_page.h"
#include "catalog/screens/person_cashier.h"
#include "catalog/screens/sales_page.h"
#include "tarvo_app/catalog_link.h"
#include "tarvo_app/person_sections.h"

namespace tarvo::app {

namespace {

const QString kPosService = QStringLiteral("pos");

// A section whose page waits for the link's catalogue and reads it from its scope.
person::TarvoSection catalogueSection(QString id, QString label, QString icon, CatalogPageBuilder page)
{
    return featureSection({std::move(id), std::move(label), std::move(icon), kPosService, person::managesCompany},
                          [page = std::move(page)](SectionScope& scope) -> QWidget* {
                              // The page builder is handed over uncalled, so the scope decides
                              // when the page is made.
                              return new CatalogScope(scope.link(), scope.container(), page);
                          });
}

} // namespace

person::TarvoSection catalogSection()
{
    return catalogueSection(QStringLiteral("catalog"), catalog::tCatalog(QStringLiteral("section.catalog")),
                            QStringLiteral("inventory_2"),
                            [](Container& scope) {
                                // The picker is passed as a function, so no file dialog opens
                                // while the page is being built.
                                return new catalog::CatalogPage(scope, [] { return pickCatalogFile(); });
                            });
}

person::TarvoSection salesSection()
{
    return catalogueSection(QStringLiteral("sales"), catalog::tCatalog(QStringLiteral("section.sales")),
                            QStringLiteral("bar_chart"), [](Container& scope) { return new catalog::SalesPage(scope); });
}

people::PersonTile cashierTile(std::shared_ptr<head_link::ShellLink> link)
{
    // The lambda shares ownership of the link, which must not be null, and looks up the catalogue
    // anew for each person shown.
    return [link](const people::Person& shown) -> QWidget* {
        return new catalog::PersonCashier(catalogOf(*link), shown.id, shown.name, shown.branch, shown.active);
    };
}

} // namespace tarvo::app
